#pragma once
// The station name of this workstation: the name under which it is listed among the allowed
// stations of a lock.
//
// On Linux a "remote desktop session" is recognised from the session's environment:
//   - xrdp sets XRDP_SESSION, X2Go sets X2GO_SESSION;
//   - an SSH login with a forwarded display has SSH_CONNECTION (or SSH_CLIENT) and DISPLAY.
// The client's name is CLIENTNAME when the session provides it (terminal servers and some
// xrdp set-ups export it); otherwise, for a session reached through SSH, the client's address
// (first field of SSH_CONNECTION / SSH_CLIENT). No name lookup is made on the network.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace station {

// Kinds of session information; only the text-valued ones are served.
enum TSessionInfoKind : int {
    WTSInitialProgram = 0,
    WTSApplicationName = 1,
    WTSWorkingDirectory = 2,
    WTSOEMId = 3,
    WTSSessionId = 4,
    WTSUserName = 5,
    WTSWinStationName = 6,
    WTSDomainName = 7,
    WTSConnectState = 8,
    WTSClientBuildNumber = 9,
    WTSClientName = 10,
    WTSClientDirectory = 11,
};

// Longest station name.
inline constexpr int StationNameMaxLength = 19;

// Everything the station identity is read from. current() reads the running process; tests
// build their own so that no real session state leaks into them.
struct TStationContext {
    QStringList arguments; // program name first, as on the command line
    QString hostName;
    QProcessEnvironment environment;

    static TStationContext current();
};

// The computer's name as the station name uses it: at most 18 characters (room for 19 with the
// terminating null in the original interface).
QString ComputerName(const TStationContext& context);

bool IsRemoteSession(const TStationContext& context);
bool IsRemoteSession();

// A text item of the current remote session; empty outside one, for a kind that is not
// text-valued and for an item the session does not provide. Trimmed of blanks and control
// characters.
QString GetSessionInfoText(int kind, const TStationContext& context);
QString GetSessionInfoText(int kind);

QString GetClientName(const TStationContext& context);
QString GetClientName();

// The computer's name, or in a remote session (when useClientName) the client's name with
// "TS_" in front (when usePrefix), cut to 19 characters. The command-line parameter
// NEPASUTILISERPREFIXTS_ turns both options off.
QString GetStationName(bool useClientName, bool usePrefix, const TStationContext& context);
QString GetStationName(bool useClientName = true, bool usePrefix = true);

} // namespace station
