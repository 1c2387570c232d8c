/*
 * Holds a result set's rows in memory and tracks a current row over them. Rows sit in rows_ in
 * fetch order, while order_ maps each view position to an index in rows_, so current_ and every
 * row number in signals are view positions. open() runs the select in its transaction and keeps a
 * live cursor that fetchMore, fetchAll or a job on another thread (lendRest, fetchRemaining, then
 * appendFetched or endFetch) drains. Editing goes append/edit, setCurrentValue, then post or
 * cancel, with runWrite binding the row's values to the editing statements. Every change to the
 * rows calls rowsChanged, which drops cached sort keys and bumps generation_, so keys prepared
 * elsewhere can be checked for staleness.
 */
#include "db/Dataset.h"

#include "db/Database.h"
#include "db/DatasetSort.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QScopeGuard>
#include <algorithm>
#include <numeric>

namespace db {

namespace {
// Rows that open() reads at once, counting the row already current after execution; appendFetched
// also compares against it to choose between one reload and a rowsFetched range.
constexpr int kFirstBatch = 256;
} // namespace

// A direct connection, so the cursor is released inside aboutToClose, before the database commits
// its transactions and detaches.
TDataset::TDataset(TDatabase* db, TTransaction* tr, QObject* parent) : QObject(parent), db_(db), tr_(tr) {
    if (db_)
        connect(db_, &TDatabase::aboutToClose, this, &TDataset::close, Qt::DirectConnection);
}

TDataset::~TDataset() {
    query_.reset();
}

// Closing first drops any cursor opened in the old transaction; the set stays closed until open()
// is called again.
void TDataset::setTransaction(TTransaction* tr) {
    close();
    tr_ = tr;
}

// Closes the set; the new text takes effect at the next open().
void TDataset::setSelectSQL(const QString& sql) {
    close();
    selectSQL_ = sql;
}

// Names match case-insensitively, so setting "id" after "ID" replaces the value rather than adding
// a second entry; values are bound at the next open().
void TDataset::setParam(const QString& name, const QVariant& value) {
    for (auto& p : params_)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    params_.emplace_back(name, value);
}

void TDataset::setMaster(TDataset* master, const QString& masterField, const QString& paramName) {
    // Removes every connection from the old master to this set, so only the new master drives it;
    // a null master makes the set independent again.
    if (master_)
        disconnect(master_, nullptr, this, nullptr);
    master_ = master;
    masterField_ = masterField;
    masterParam_ = paramName;
    if (master_) {
        connect(master_, &TDataset::currentChanged, this, &TDataset::masterMoved, Qt::DirectConnection);
        connect(master_, &TDataset::closed, this, &TDataset::close, Qt::DirectConnection);
    }
}

void TDataset::masterMoved() {
    if (!active())
        return;
    // The same master row announced again (a grid given back after a job) is not a move: no
    // new read on the window's thread.
    if (master_ && master_->currentValue(masterField_) == masterKey_)
        return;
    close();
    open();
}

// Browse, Edit and Insert all count as active.
void TDataset::requireActive() const {
    if (state_ == State::Inactive)
        throw TDbError(QStringLiteral("Opération impossible : le jeu de données est fermé."));
}

void TDataset::open() {
    if (active())
        return;
    if (!tr_)
        throw TDbError(QStringLiteral("Aucune transaction pour le jeu de données."));
    // The cursor lives in this transaction, and the ending connection made below closes the set
    // when the transaction commits or rolls back.
    tr_->start();
    auto q = std::make_unique<TQuery>(db_, tr_, selectSQL_);
    for (const auto& p : params_)
        q->setParam(p.first, p.second);
    if (master_) {
        masterKey_ = master_->currentValue(masterField_);
        q->setParam(masterParam_, masterKey_);
    }
    // Any throw before this point leaves the set inactive, with no members changed, because the
    // query is still a local object.
    q->execQuery();
    columns_ = q->columns();
    rowsChanged();
    rows_.clear();
    order_.clear();
    query_ = std::move(q);
    allFetched_ = false;
    state_ = State::Browse;
    // Only open() makes this connection; load() makes none, so a loaded set survives the end of
    // its transaction.
    trEnding_ = connect(tr_, &TTransaction::ending, this, &TDataset::close, Qt::DirectConnection);
    // The first row is current after execution; keep it and fetch a first batch.
    if (query_->eof()) {
        allFetched_ = true;
        query_.reset();
    } else {
        rows_.push_back(query_->currentRow());
        order_.push_back(0);
        // One row is already taken, so with kFirstBatch 256 at most 255 more are read, for a first
        // batch of 256.
        fetchMore(kFirstBatch - 1);
    }
    current_ = rows_.empty() ? -1 : 0;
    emit opened();
    emit currentChanged(current_);
}

void TDataset::close() {
    if (state_ == State::Inactive)
        return;
    // Breaks the ending connection so that a later ending of this transaction cannot close a set
    // that load() has filled in the meantime.
    disconnect(trEnding_);
    query_.reset();
    rowsChanged();
    rows_.clear();
    order_.clear();
    editOld_.clear();
    // Marking everything fetched makes fetchMore return 0 and lets the fetchAll loop end on a
    // closed set.
    allFetched_ = true;
    current_ = -1;
    state_ = State::Inactive;
    emit closed();
    emit currentChanged(-1);
}

void TDataset::load(QVector<TColumn> columns, std::vector<Row> rows) {
    close();
    columns_ = std::move(columns);
    rowsChanged();
    rows_ = std::move(rows);
    // Identity order: view position i is row i.
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    allFetched_ = true;
    state_ = State::Browse;
    current_ = rows_.empty() ? -1 : 0;
    emit opened();
    emit currentChanged(current_);
}

void TDataset::announce() {
    if (active())
        emit opened();
    else
        emit closed();
    emit currentChanged(current_);
}

int TDataset::fieldIndex(const QString& name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TDataset::fieldIndexOrThrow(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0)
        throw TDbError(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

// Signal positions are view positions counted from the current row count: with 256 rows shown, n =
// 4096 and 1000 rows left, it emits rowsFetched(256, 1255) and releases the cursor at its end.
int TDataset::fetchMore(int n) {
    if (allFetched_ || !query_ || n <= 0)
        return 0;
    if (fetching_.load())
        throw TDbError(QStringLiteral("Les lignes restantes sont en cours de lecture."));
    const int first = rowCount();
    int got = 0;
    while (got < n) {
        if (!query_->next()) {
            allFetched_ = true;
            query_.reset();
            break;
        }
        rows_.push_back(query_->currentRow());
        order_.push_back(int(rows_.size()) - 1);
        ++got;
    }
    if (got > 0) {
        rowsChanged();
        emit rowsFetched(first, first + got - 1);
    }
    return got;
}

// Takes the cursor from the window's thread until appendFetched or endFetch; the copy of rows_ is
// in fetch order, the order that sort keys index.
TDataset::TShown TDataset::lendRest() {
    fetching_.store(true);
    return {rows_, generation_};
}

// Runs on the job's thread and uses only query_ and columns_, not rows_. When progress returns
// false, the rows read so far come back with complete still false and no keys.
TDataset::TFetched TDataset::fetchRemaining(const std::function<bool(qint64)>& progress,
                                            const TShown& shown) {
    TFetched out;
    if (allFetched_ || !query_)
        return out;
    while (true) {
        if (!query_->next()) {
            out.complete = true;
            break;
        }
        out.rows.push_back(query_->currentRow());
        if (out.rows.size() % 1024 == 0 && progress && !progress(qint64(out.rows.size())))
            return out;
    }
    // The keys are made over the rows as they will stand once appended: the shown ones (copies
    // lent by the window's thread, never the set's own vector) then the new ones.
    std::vector<Row> all;
    all.reserve(shown.rows.size() + out.rows.size());
    all.insert(all.end(), shown.rows.begin(), shown.rows.end());
    all.insert(all.end(), out.rows.begin(), out.rows.end());
    for (int c = 0; c < int(columns_.size()); ++c) {
        if (progress && !progress(qint64(out.rows.size())))
            return out;
        // Keys index the combined vector, shown rows first and then new ones, which matches rows_
        // once appendFetched has appended them.
        out.keys[c] = db::prepareSortKeys(all, c);
    }
    out.generation = shown.generation;
    return out;
}

void TDataset::appendFetched(TFetched&& fetched) {
    // Releases the cursor even when the set was closed meanwhile; in that case the fetched rows
    // are dropped.
    endFetch();
    if (!active())
        return;
    const int first = rowCount();
    const int got = int(fetched.rows.size());
    // Keys hold only if the set's rows did not change since lendRest: an edit, a reopen or a
    // fetchMore would each have bumped generation_ past the value the job saw.
    const bool keysHold = fetched.complete && !fetched.keys.empty() && fetched.generation == generation_;
    // Must come before the keys are stored below, because it clears sortKeys_.
    rowsChanged();
    rows_.reserve(rows_.size() + fetched.rows.size());
    order_.reserve(order_.size() + fetched.rows.size());
    for (Row& r : fetched.rows) {
        rows_.push_back(std::move(r));
        order_.push_back(int(rows_.size()) - 1);
    }
    if (fetched.complete) {
        allFetched_ = true;
        query_.reset();
    }
    if (keysHold)
        sortKeys_ = std::move(fetched.keys);
    // Many rows at once: one reload costs the views less than announcing each new row (a view
    // told of 100,000 inserted rows paused the window for tens of milliseconds).
    if (got > kFirstBatch) {
        emit reloaded();
        emit currentChanged(current_);
    } else if (got > 0) {
        emit rowsFetched(first, first + got - 1);
    }
}

// Rebuilds only the keys that are missing or were built for a different number of rows, so keys
// kept from appendFetched are reused.
void TDataset::prepareSortKeys() {
    for (int c = 0; c < int(columns_.size()); ++c) {
        std::shared_ptr<const TColumnKeys>& keys = sortKeys_[c];
        if (!keys || sortKeyRows(*keys) != rows_.size())
            keys = db::prepareSortKeys(rows_, c);
    }
}

void TDataset::fetchAll() {
    // Each batch ends the loop at the cursor's end; it throws while the cursor is lent, through
    // fetchMore.
    while (!allFetched_)
        fetchMore(4096);
}

void TDataset::setCurrentRow(int r) {
    // -1 is accepted and leaves no row current.
    if (r < -1 || r >= rowCount())
        return;
    if (r == current_)
        return;
    // A pending edit is written before moving; if the write throws, the current row stays where it
    // was.
    if (state_ == State::Edit || state_ == State::Insert)
        post();
    current_ = r;
    emit currentChanged(current_);
}

QVariant TDataset::currentValue(int col) const {
    if (current_ < 0 || col < 0 || col >= columns_.size())
        return {};
    return row(current_).at(col);
}

// A closed set gives null, but an open set throws for a name it lacks.
QVariant TDataset::currentValue(const QString& name) const {
    if (!active())
        return {};
    return currentValue(fieldIndexOrThrow(name));
}

void TDataset::sortLocal(int col, bool ascending) {
    requireActive();
    if (col < 0 || col >= columns_.size())
        throw TDbError(QStringLiteral("Colonne %1 inexistante").arg(col));
    if (state_ == State::Edit || state_ == State::Insert)
        post();
    // The sort covers every row, so the rest of the set is read first.
    fetchAll();
    // Saves the rows_ index of the current row: if current_ is 2 and order_[2] is 7, and row 7
    // sorts to position 0, then current_ becomes 0.
    const int currentRowIndex = current_ >= 0 ? order_[size_t(current_)] : -1;
    std::shared_ptr<const TColumnKeys>& keys = sortKeys_[col];
    if (!keys || sortKeyRows(*keys) != rows_.size())
        keys = db::prepareSortKeys(rows_, col);
    sortOrder(order_, rows_, *keys, ascending);
    if (currentRowIndex >= 0)
        current_ = int(std::find(order_.begin(), order_.end(), currentRowIndex) - order_.begin());
    emit reordered();
    emit currentChanged(current_);
}

void TDataset::append() {
    requireActive();
    if (!canInsert())
        throw TDbError(QStringLiteral("Ce jeu de données ne permet pas l'ajout."));
    if (state_ == State::Edit || state_ == State::Insert)
        post();
    rowsChanged();
    // The new row holds null values and goes at the end of the view order, whatever the current
    // sort.
    rows_.push_back(Row(columns_.size()));
    order_.push_back(int(rows_.size()) - 1);
    current_ = rowCount() - 1;
    state_ = State::Insert;
    emit rowInserted(current_);
    emit currentChanged(current_);
    emit stateChanged();
}

void TDataset::edit() {
    requireActive();
    if (state_ != State::Browse)
        return;
    if (current_ < 0)
        throw TDbError(QStringLiteral("Aucune ligne courante."));
    if (!canModify())
        throw TDbError(QStringLiteral("Ce jeu de données ne permet pas la modification."));
    // The row as read, used for ':OLD_' parameters and restored by cancel().
    editOld_ = row(current_);
    state_ = State::Edit;
    emit stateChanged();
}

void TDataset::setCurrentValue(int col, const QVariant& v) {
    requireActive();
    // Enters edit mode on the first change, which throws when there is no current row or no update
    // statement; a row in Insert state stays in Insert.
    if (state_ == State::Browse)
        edit();
    if (col < 0 || col >= columns_.size())
        throw TDbError(QStringLiteral("Colonne %1 inexistante").arg(col));
    rowsChanged();
    rows_[size_t(order_[size_t(current_)])][col] = v;
    emit rowChanged(current_);
}

void TDataset::runWrite(const QString& sql, const Row& values, const Row& oldValues, Row* returned) {
    // Writes go through the update transaction when one is set, otherwise through the read
    // transaction.
    TTransaction* tr = updateTr_ ? updateTr_ : tr_;
    tr->start();
    TQuery q(db_, tr, sql);
    const QStringList names = q.paramNames();
    for (int i = 0; i < names.size(); ++i) {
        QString field = names[i];
        const Row* src = &values;
        // ":OLD_ID" takes column ID from oldValues; an empty source row, as for an insert, binds
        // null. An unknown column throws before anything runs.
        if (field.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive)) {
            field = field.mid(4);
            src = &oldValues;
        }
        const int col = fieldIndexOrThrow(field);
        q.setParam(i, src->isEmpty() ? QVariant() : src->at(col));
    }
    q.execQuery();
    // Returned columns are merged by name; any without a matching column are skipped.
    if (returned && !q.eof()) {
        const auto& cols = q.columns();
        for (int i = 0; i < cols.size(); ++i) {
            const int col = fieldIndex(cols[i].name);
            if (col >= 0)
                (*returned)[col] = q.value(i);
        }
    }
}

void TDataset::post() {
    if (state_ == State::Insert) {
        rowsChanged();
        Row& r = rows_[size_t(order_[size_t(current_)])];
        // The insert works on a copy, so a failed write leaves the row and the Insert state as
        // they were.
        Row copy = r;
        runWrite(insertSQL_, copy, {}, &copy);
        r = copy;
    } else if (state_ == State::Edit) {
        runWrite(updateSQL_, row(current_), editOld_, nullptr);
    } else {
        return;
    }
    state_ = State::Browse;
    editOld_.clear();
    emit rowChanged(current_);
    emit stateChanged();
    commitWritten();
}

void TDataset::insertWritten(const std::vector<std::pair<QString, QVariant>>& returned) {
    if (state_ != State::Insert)
        throw TDbError(QStringLiteral("Aucune ligne en cours d'ajout."));
    // Throws, as row() would be out of range, only if the state check above had not guarded it;
    // here the row being inserted is the current one.
    Row& r = rows_[size_t(order_[size_t(current_)])];
    for (const auto& [name, value] : returned) {
        const int col = fieldIndex(name);
        if (col >= 0)
            r[col] = value;
    }
    state_ = State::Browse;
    emit rowChanged(current_);
    emit stateChanged();
}

void TDataset::commitWritten() {
    // After the row is in browse state: a failed commit leaves the change pending in the
    // transaction, and posting the row again would write it twice.
    TTransaction* tr = updateTr_ ? updateTr_ : tr_;
    if (commitAfterWrite_ && tr && tr->active())
        tr->commitRetaining();
}

void TDataset::removeRow(int r) {
    // Erasing from rows_ shifts later indices down: order_ [2,0,1] with view position 1 (index 0)
    // removed becomes [2,1], then [1,0].
    const int idx = order_[size_t(r)];
    order_.erase(order_.begin() + r);
    rowsChanged();
    rows_.erase(rows_.begin() + idx);
    for (int& o : order_)
        if (o > idx)
            --o;
}

void TDataset::cancel() {
    if (state_ == State::Insert) {
        const int r = current_;
        removeRow(r);
        state_ = State::Browse;
        // The next row takes the removed row's place, or the new last row does: removing position
        // 5 of 6 leaves current_ at 4, and an empty set leaves -1.
        current_ = std::min(r, rowCount() - 1);
        emit rowRemoved(r);
        emit currentChanged(current_);
        emit stateChanged();
    } else if (state_ == State::Edit) {
        rowsChanged();
        rows_[size_t(order_[size_t(current_)])] = editOld_;
        editOld_.clear();
        state_ = State::Browse;
        emit rowChanged(current_);
        emit stateChanged();
    }
}

void TDataset::deleteCurrent() {
    requireActive();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (current_ < 0)
        throw TDbError(QStringLiteral("Aucune ligne courante."));
    if (!canDelete())
        throw TDbError(QStringLiteral("Ce jeu de données ne permet pas la suppression."));
    // Dropping a pending edit makes both the plain and the ':OLD_' parameters of the delete take
    // the row as read.
    if (state_ == State::Edit)
        cancel();
    runWrite(deleteSQL_, row(current_), row(current_), nullptr);
    const int r = current_;
    // The row leaves memory only after the delete ran; a failed write throws first and keeps the
    // row.
    removeRow(r);
    current_ = std::min(r, rowCount() - 1);
    emit rowRemoved(r);
    emit currentChanged(current_);
    commitWritten();
}

void TDataset::refreshCurrent() {
    requireActive();
    if (current_ < 0 || refreshSQL_.isEmpty() || state_ != State::Browse)
        return;
    // Re-reads in the read transaction, even when an update transaction is set.
    TTransaction* tr = tr_;
    tr->start();
    TQuery q(db_, tr, refreshSQL_);
    const QStringList names = q.paramNames();
    const Row& cur = row(current_);
    for (int i = 0; i < names.size(); ++i) {
        QString field = names[i];
        // ':OLD_' and plain names both take the current row's value.
        if (field.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive))
            field = field.mid(4);
        q.setParam(i, cur.at(fieldIndexOrThrow(field)));
    }
    q.execQuery();
    // With no answer row, the row in memory is left unchanged.
    if (q.eof())
        return;
    rowsChanged();
    Row& r = rows_[size_t(order_[size_t(current_)])];
    const auto& cols = q.columns();
    for (int i = 0; i < cols.size(); ++i) {
        const int col = fieldIndex(cols[i].name);
        if (col >= 0)
            r[col] = q.value(i);
    }
    emit rowChanged(current_);
}

} // namespace db
