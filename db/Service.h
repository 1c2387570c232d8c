#pragma once
// The services manager: attach with user, password and role, start an action, query items,
// detach (also after an error, through the destructor).
#include "db/FbApi.h"

#include <QByteArray>
#include <QStringList>

namespace db {

class TService {
public:
    TService() = default;
    ~TService();
    TService(const TService&) = delete;
    TService& operator=(const TService&) = delete;

    // serviceName is for example "localhost:service_mgr".
    void attach(const QString& serviceName, const QString& user, const QString& password,
                const QString& role = {});
    void detach();
    bool attached() const { return svc_ != nullptr; }
    // Seconds the attach may wait for a server that never answers (0: the client's default).
    void setConnectTimeout(int seconds) { connectTimeout_ = seconds; }

    // Starts an action from a service request block built with an SPB_START builder.
    void start(const QByteArray& spb);
    // Raw query: send items (SPB send block, may be empty) and receive items.
    QByteArray query(const QByteArray& send, const QByteArray& receive, unsigned bufferSize = 32000);
    // One text item (isc_info_svc_get_env, isc_info_svc_server_version, ...).
    QString queryString(unsigned char item);
    // Every output line of the running action (isc_info_svc_line), with the one blank the
    // server puts in place of each line break removed.
    QStringList readLines();

    // Starts the header statistics action for a database path.
    void startHeaderStats(const QString& dbPath);

private:
    int connectTimeout_ = 15;
    Firebird::IService* svc_ = nullptr;
};

// Parses isc_info_svc_line answers: appends the line to *line; returns false at end of output.
bool parseSvcLine(const QByteArray& answer, QString* line);
// Drops the one trailing blank that replaces each line break in services output.
QString dropServiceLineBlank(const QString& line);

} // namespace db
