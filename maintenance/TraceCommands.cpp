/*
 * Builds the fbtracemgr command lines for starting, stopping and listing trace sessions. Every
 * command goes through traceCommand, which sends it to the services manager of this machine and
 * uses the environment of the admin settings. The file also names trace output files and creates
 * them empty and owner-only, with a numbered name when one is taken. It refuses databases served
 * by another computer and brings a typed session number into range.
 */
#include "maintenance/TraceCommands.h"

#include "db/ConnectionString.h"
#include "db/FbError.h"
#include "maintenance/RepairGuards.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Arguments are "-SE", the manager name, then the action's own arguments, in that order.
TCommandLine traceCommand(QStringList args, const db::TAdminSettings& admin, const QStringList& base,
                          const QString& serverPart) {
    TCommandLine c;
    c.program = QStringLiteral("fbtracemgr");
    c.arguments = QStringList{QStringLiteral("-SE"), traceServiceManager(serverPart)} + args;
    c.environment = admin.childEnvironment(base);
    return c;
}
} // namespace

QString traceServiceManager(const QString& serverPart) {
    return localServerFor(serverPart) + QStringLiteral(":service_mgr");
}

QString remoteTraceRefusal(const QString& databaseName) {
    const db::TConnectionString c = db::parseConnectionString(databaseName.trimmed());
    // A local transport or a server part naming this computer needs no refusal; otherwise the
    // message names the host.
    if (c.isLocalTransport() || isThisComputer(c.serverPart()))
        return {};
    return QStringLiteral("La base « %1 » est servie par « %2 », un autre ordinateur : la trace passe par le "
                          "serveur de cet ordinateur, qui ne verrait rien de cette base. Lancez la trace "
                          "depuis l'ordinateur du serveur.")
        .arg(databaseName.trimmed(), c.host);
}

QString traceSessionName() {
    return QStringLiteral("Ops7310");
}

// The start time is written as 14 digits, year to second, so two starts in the same second give
// the same name.
QString traceOutputFile(const QString& programDirectory, const QDateTime& start) {
    return programDirectory + QStringLiteral("/FBTrace") + start.toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".txt");
}

// The number goes before the last dot only when that dot follows the last slash. "/d/FBTrace1.txt"
// becomes "/d/FBTrace1-2.txt", while "/d.x/file" becomes "/d.x/file-2". Up to 999 names are tried;
// any error other than EEXIST stops at once, and the message reports the last error.
QString createPrivateFile(const QString& first) {
    const qsizetype dot = first.lastIndexOf(u'.');
    const qsizetype slash = first.lastIndexOf(u'/');
    const qsizetype at = dot > slash ? dot : first.size();
    int error = 0;
    for (int n = 1; n < 1000; ++n) {
        // insert runs on a copy, so first stays unchanged for the next try and for the error
        // message.
        const QString path = n == 1 ? first : QString(first).insert(at, u'-' + QString::number(n));
        // O_EXCL: a name taken, even by a start on another thread a moment ago, is never reused.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    throw db::TDbError(QStringLiteral("Impossible de créer le fichier de trace %1 : %2")
                           .arg(first, QString::fromLocal8Bit(strerror(error))));
}

QString createTraceOutputFile(const QString& programDirectory, const QDateTime& start) {
    return createPrivateFile(traceOutputFile(programDirectory, start));
}

// " 42 " gives 42, "0" gives 1, "1234567" gives 999999, and "abc" or an empty text gives 1.
int clampSessionId(const QString& text) {
    constexpr qlonglong kMin = 1, kMax = 999999;
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok) {
        // Digits too many for a 64-bit number are still a whole number, above the range.
        const QString t = text.trimmed();
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
        if (!whole.match(t).hasMatch())
            return int(kMin);
        // "99999999999999999999" gives 999999, and the same digits with a leading minus give 1.
        return t.startsWith(u'-') ? int(kMin) : int(kMax);
    }
    return int(std::clamp(n, kMin, kMax));
}

TCommandLine traceStartCommand(const QString& configFile, const QString& outputFile,
                               const db::TAdminSettings& admin, const QStringList& base,
                               const QString& serverPart) {
    TCommandLine c = traceCommand({QStringLiteral("-START"), QStringLiteral("-NAME"), traceSessionName(),
                                   QStringLiteral("-CONFIG"), configFile},
                                  admin, base, serverPart);
    // The output file is recorded in the command itself; the start arguments do not name it.
    c.outputFile = outputFile;
    return c;
}

TCommandLine traceStopCommand(int sessionId, const db::TAdminSettings& admin, const QStringList& base,
                              const QString& serverPart) {
    // The number is written as given; callers bring it into range with clampSessionId.
    return traceCommand({QStringLiteral("-STOP"), QStringLiteral("-ID"), QString::number(sessionId)}, admin,
                        base, serverPart);
}

TCommandLine traceListCommand(const db::TAdminSettings& admin, const QStringList& base,
                              const QString& serverPart) {
    return traceCommand({QStringLiteral("-LIST")}, admin, base, serverPart);
}
