#pragma once
// What the repair tab says before and after a step about the file it works on: an empty or
// unusable working copy refused with the reason, where the copy goes by default, a failed tool
// explained in French before its own text, and the restore's temporary and final names.
#include "maintenance/RepairCommands.h"

#include <QString>

// Refusal (French) when the working copy named in the field cannot be what step works on;
// empty when the step may go on. A file that does not exist yet is no reason: the tool says so
// (a path of this computer must be whole, in a directory that exists).
QString repairTargetRefusal(TRepairStep step, const QString& copyField);

// The copy proposed when the field is empty: in the user's data directory, never beside the
// live database.
QString proposedCopyPath(const QString& dataDirectory);

// The box after a tool that failed: a French line saying what failed and, when the tool's text
// tells, why; then the tool's last lines as it printed them.
QString toolFailureText(TRepairStep step, int exitStatus, const QString& toolOutput);

// A restore writes a new file under a temporary name: the name it takes once checked.
QString restoreFinalPath(const TRepairPaths& paths);
