#pragma once
// A statement bound to a connection and a transaction: prepare, execute with parameters,
// fetch, plan, record counts. Parameters are '?' markers or ':name' markers.
#include "db/Values.h"

#include <QElapsedTimer>
#include <QObject>

namespace db {

class TDatabase;
class TTransaction;

struct TRecordCounts {
    qint64 selected = 0, inserted = 0, updated = 0, deleted = 0;
};
// Parses an isc_info_sql_records answer.
TRecordCounts parseRecordCounts(const QByteArray& answer);
// The row count the bench uses: by statement type (isc_info_sql_stmt_*), the sum otherwise.
qint64 rowCountForType(const TRecordCounts& c, unsigned stmtType);

// Replaces ':name' markers outside quotes and comments by '?'; returns the names in order.
QString translateNamedParams(const QString& sql, QStringList* names);

class TQuery : public QObject {
    Q_OBJECT
public:
    TQuery(TDatabase* db, TTransaction* tr, const QString& sql, QObject* owner = nullptr);
    ~TQuery() override;

    TDatabase* database() const { return db_; }
    TTransaction* transaction() const { return tr_; }
    void setTransaction(TTransaction* tr);
    QString sql() const { return sql_; }
    void setSQL(const QString& sql);
    // With false the text goes to the server exactly as written: ':name' stays (a PSQL variable
    // in EXECUTE BLOCK, or an error the server reports) instead of becoming a '?' marker.
    void setNamedParams(bool on);

    void prepare();
    bool prepared() const { return stmt_ != nullptr; }
    unsigned statementType(); // isc_info_sql_stmt_* (1 select, 2 insert, ...)
    bool isSelect();

    int paramCount();
    QStringList paramNames() const { return paramNames_; }
    void setParam(int index, const QVariant& value);
    // Sets every parameter with that name (case-insensitive); throws when none has it.
    void setParam(const QString& name, const QVariant& value);
    void clearParams();

    // Executes the statement. A select opens its cursor and fetches the first row.
    // The call time covers execution and first fetch (preparation excluded).
    void execQuery();
    qint64 callTimeMs() const { return callTimeMs_; }

    bool open() const { return rs_ != nullptr; }
    bool eof() const { return eof_; }
    // Moves to the next row; false at the end (the cursor stays open until close()).
    bool next();
    void close();

    int fieldCount();
    const QVector<TColumn>& columns();
    int fieldIndex(const QString& name); // -1 when none
    QVariant value(int col) const;
    QVariant fieldByName(const QString& name);
    QVector<QVariant> currentRow() const;

    // The server's plan (legacy form), empty when the statement has none.
    QString plan();
    TRecordCounts recordCounts();

private:
    void ensureTransaction() const;
    void freeStatement();

    TDatabase* db_;
    TTransaction* tr_;
    QString sql_;
    QString translated_;
    bool namedParams_ = true;
    QStringList paramNames_;
    QVector<QVariant> params_;
    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IResultSet* rs_ = nullptr;
    fbapi::Ref<Firebird::IMessageMetadata> outMeta_;
    TRowDecoder decoder_;
    QByteArray rowBuf_;
    bool eof_ = true;
    qint64 callTimeMs_ = 0;
    unsigned stmtType_ = 0;
    fbapi::Status fetchStatus_; // reused by next(): one per row would cost a round of allocations
};

} // namespace db
