#pragma once
// A result set whose rows are fetched into memory: current row, columns by name, local sort,
// detail sets that follow a master's current row, and optional insert/update/delete/re-read
// statements run in a chosen transaction.
#include "db/Values.h"

#include <QObject>
#include <QVector>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace db {

class TDatabase;
class TTransaction;
class TQuery;
struct TColumnKeys;

class TDataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Row = QVector<QVariant>;

    TDataset(TDatabase* db, TTransaction* tr, QObject* parent = nullptr);
    ~TDataset() override;

    TDatabase* database() const { return db_; }
    TTransaction* transaction() const { return tr_; }
    void setTransaction(TTransaction* tr);

    QString selectSQL() const { return selectSQL_; }
    void setSelectSQL(const QString& sql);
    // Editing statements; ':NAME' takes the row's value, ':OLD_NAME' the value as read.
    // An insert with RETURNING merges the returned columns into the new row.
    void setInsertSQL(const QString& sql) { insertSQL_ = sql; }
    void setUpdateSQL(const QString& sql) { updateSQL_ = sql; }
    void setDeleteSQL(const QString& sql) { deleteSQL_ = sql; }
    void setRefreshSQL(const QString& sql) { refreshSQL_ = sql; }
    void setUpdateTransaction(TTransaction* tr) { updateTr_ = tr; }
    // After every insert, update or delete written, commit the update transaction retaining its
    // context, so that other attachments see the change at once.
    void setCommitAfterWrite(bool on) { commitAfterWrite_ = on; }
    bool canInsert() const { return !insertSQL_.isEmpty(); }
    bool canModify() const { return !updateSQL_.isEmpty(); }
    bool canDelete() const { return !deleteSQL_.isEmpty(); }

    // A select parameter given by name.
    void setParam(const QString& name, const QVariant& value);
    // Detail set: parameter paramName takes master's masterField of its current row, and the
    // set is read again whenever the master's current row changes.
    void setMaster(TDataset* master, const QString& masterField, const QString& paramName);

    // Opens the set (starting its transaction when not active) and fetches a first batch.
    void open();
    void close();
    // Shows rows read elsewhere (another attachment, a recorded snapshot): open, every row
    // fetched, no cursor; the first row current. Unlike open(), the set does not close when its
    // transaction ends, since the rows do not come from it.
    void load(QVector<TColumn> columns, std::vector<Row> rows);
    // Tells the listeners the whole state again (after a job changed the set with its signals
    // blocked): opened() or closed(), then currentChanged().
    void announce();
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }

    int fieldCount() const { return columns_.size(); }
    const QVector<TColumn>& columns() const { return columns_; }
    QString fieldName(int col) const { return columns_.at(col).name; }
    int fieldIndex(const QString& name) const; // -1 when none
    // Throws TDbError "Field 'NAME' not found" when none.
    int fieldIndexOrThrow(const QString& name) const;

    int rowCount() const { return int(order_.size()); }
    bool allFetched() const { return allFetched_; }
    // Fetches up to n more rows; returns how many came.
    int fetchMore(int n);
    void fetchAll();
    // The rest of the set read by a job on another thread, without touching the rows the window
    // shows: lendRest (window's thread) gives the job shared copies of the rows shown and marks
    // the cursor as the job's (fetching() is true, fetchMore refuses) until appendFetched, on the
    // window's thread, adds what was read, or endFetch when the job ended without it.
    // fetchRemaining reads the cursor (progress gets the count every 1024 rows and stops the read
    // by returning false) and, when it reached the end, prepares every column's sort keys over
    // the rows shown and the new ones; appendFetched keeps them if the rows did not change
    // meanwhile.
    struct TShown {
        std::vector<Row> rows;
        quint64 generation = 0;
    };
    TShown lendRest();
    struct TFetched {
        std::vector<Row> rows;
        bool complete = false; // the cursor reached its end
        std::map<int, std::shared_ptr<const TColumnKeys>> keys;
        quint64 generation = 0; // of the rows shown the keys were prepared with
    };
    TFetched fetchRemaining(const std::function<bool(qint64)>& progress, const TShown& shown);
    void appendFetched(TFetched&& fetched);
    void endFetch() { fetching_.store(false); }
    // True from lendRest to appendFetched or endFetch: nothing else may read the cursor then.
    bool fetching() const { return fetching_.load(); }
    // Prepares every column's sort keys now (folding and ranking a text column's values is most
    // of a first sort; a number column's keys take a few milliseconds per 100,000 rows), so that
    // the first click of any title sorts prepared keys only: for a job that read the rows whole,
    // while the set is lent to it. The keys take 16 bytes per row and column.
    void prepareSortKeys();
    // Row r in the current order.
    const Row& row(int r) const { return rows_[size_t(order_[size_t(r)])]; }
    QVariant value(int r, int col) const { return row(r).at(col); }

    int currentRow() const { return current_; }
    void setCurrentRow(int r);
    // Value of a column in the current row; null when no row is current.
    QVariant currentValue(int col) const;
    QVariant currentValue(const QString& name) const;

    // Posts a pending edit, fetches the rest, reorders the rows stably by one column
    // (nulls first ascending; texts in the collation of db/DatasetSort.h) and keeps the current
    // row current. The column's keys are prepared at its first sort and kept until the rows change.
    void sortLocal(int col, bool ascending);

    // Editing of the current row.
    void append();
    void edit();
    void setCurrentValue(int col, const QVariant& v);
    void post();
    // The row being inserted was written by other code: the values the database gave it (by
    // column name) are merged into it and it is shown as posted. Nothing is written or committed.
    void insertWritten(const std::vector<std::pair<QString, QVariant>>& returned);
    void cancel();
    void deleteCurrent();
    // Reads the current row again through the re-read statement.
    void refreshCurrent();

signals:
    void opened();
    void closed();
    void rowsFetched(int first, int last);
    void reordered();
    // Rows and order replaced as a whole (same columns, same state).
    void reloaded();
    void currentChanged(int row);
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    void stateChanged();

private:
    void requireActive() const;
    void runWrite(const QString& sql, const Row& values, const Row& oldValues, Row* returned);
    void masterMoved();
    void removeRow(int r); // from memory only
    void commitWritten();
    // Any change of the rows or their values: the prepared sort keys no longer hold.
    void rowsChanged() {
        sortKeys_.clear();
        ++generation_;
    }

    TDatabase* db_;
    TTransaction* tr_;
    TTransaction* updateTr_ = nullptr;
    bool commitAfterWrite_ = false;
    QString selectSQL_, insertSQL_, updateSQL_, deleteSQL_, refreshSQL_;
    std::vector<std::pair<QString, QVariant>> params_;
    TDataset* master_ = nullptr;
    QString masterField_, masterParam_;
    QVariant masterKey_; // the master value the rows were read for
    std::unique_ptr<TQuery> query_;
    QVector<TColumn> columns_;
    std::vector<Row> rows_;  // in fetch order
    std::vector<int> order_; // view order -> index in rows_
    bool allFetched_ = true;
    int current_ = -1;
    State state_ = State::Inactive;
    Row editOld_;
    QMetaObject::Connection trEnding_;
    std::atomic<bool> fetching_{false};
    // Sort keys by column, prepared at a column's first sort and kept for the next ones.
    std::map<int, std::shared_ptr<const TColumnKeys>> sortKeys_;
    quint64 generation_ = 0; // bumped by every change of the rows
};

} // namespace db
