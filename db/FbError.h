#pragma once
// Errors out of the database layer. A server error carries its status vector: the first
// error code, the SQLSTATE and the text the client library renders for every message.
#include <QString>
#include <stdexcept>
#include <vector>

namespace db {

// Any error of the database layer that does not come from the server
// (unknown parameter name, closed dataset, missing field, ...).
class TDbError : public std::runtime_error {
public:
    explicit TDbError(const QString& message);
    QString message() const { return message_; }
    // The name of the error's kind, as shown in connection failure texts.
    virtual QString kindName() const { return QStringLiteral("TDbError"); }

private:
    QString message_;
};

// An error reported by the server or the client library, with its status vector.
class TFbError : public TDbError {
public:
    TFbError(const QString& text, std::vector<long long> codes, QString sqlState);
    // First error code of the status vector (for example 335544344), 0 when none.
    long long errorCode() const { return codes_.empty() ? 0 : codes_.front(); }
    // Every gds code of the status vector, in order.
    const std::vector<long long>& errorCodes() const { return codes_; }
    bool hasCode(long long code) const;
    // The attachment is gone: network read/write failures, "connection shutdown", a database shut
    // down. The connection must be attached again before it can be used.
    bool connectionLost() const;
    QString sqlState() const { return sqlState_; }
    QString kindName() const override { return QStringLiteral("TFbError"); }

private:
    std::vector<long long> codes_;
    QString sqlState_;
};

} // namespace db
