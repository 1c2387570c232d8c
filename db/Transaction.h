#pragma once
// A transaction with a fixed list of parameter items. A commit or rollback that ends it
// closes every result set reading through it.
#include "db/FbApi.h"

#include <QObject>
#include <QStringList>

namespace db {

class TDatabase;

class TTransaction : public QObject {
    Q_OBJECT
public:
    TTransaction(TDatabase* db, QStringList params, QObject* parent = nullptr);
    ~TTransaction() override; // rolls back when still active

    // The four parameter sets: read/write, wait/nowait.
    static QStringList paramSet(bool readOnly, bool noWait);

    TDatabase* database() const { return db_; }
    const QStringList& params() const { return params_; }
    bool active() const { return tr_ != nullptr; }
    Firebird::ITransaction* handle() const;

    // Starts the transaction; nothing happens when it is active already.
    void start();
    // These four throw TDbError "Transaction is not active" when it is not.
    void commit();
    void commitRetaining();
    void rollback();
    void rollbackRetaining();

    // Executes a statement without result set in this (active) transaction.
    void executeImmediate(const QString& sql);

signals:
    // Emitted before a commit or rollback ends the transaction: readers close then.
    void ending();
    void ended();

private:
    friend class TDatabase;
    void endOnClose(); // commit at connection close
    void finish(bool commit);

    TDatabase* db_;
    QStringList params_;
    Firebird::ITransaction* tr_ = nullptr;
};

QByteArray buildTpb(const QStringList& params);

} // namespace db
