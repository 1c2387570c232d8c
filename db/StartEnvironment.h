#pragma once
// The environment the process was started with, as the kernel keeps it for /proc/<pid>/environ.
#include <QByteArray>
#include <QList>

namespace db {

// Overwrites, in the block of strings the process was started with (what /proc/<pid>/environ
// reads), every "NAME=value" entry of the given names with zero bytes. Call it once the values are
// copied and the variables unset: nothing may point at those strings any more. Returns how many
// entries were erased; 0 where the block cannot be found (not Linux). TAdminSettings::
// takeFromEnvironment calls it for ISC_USER and ISC_PASSWORD.
int eraseStartEnvironment(const QList<QByteArray>& names);

} // namespace db
