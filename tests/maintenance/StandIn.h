#pragma once
// Stand-in tools for the maintenance tests: small shell scripts written into a directory.
#include <QFile>
#include <QString>

namespace standin {

// Writes dir/name as an executable shell script with the given body.
inline QString writeTool(const QString& dir, const QString& name, const QByteArray& body) {
    const QString path = dir + u'/' + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

// A tool that prints every argument between brackets, one per line, then its own argument
// vector as the system shows it to every local user, and the credentials it was given.
inline const QByteArray kPrintArgs = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
                                     "printf 'cmdline=%s\\n' \"$(tr '\\000' ' ' < /proc/$$/cmdline)\"\n"
                                     "printf 'env=%s/%s\\n' \"$ISC_USER\" \"$ISC_PASSWORD\"";

} // namespace standin
