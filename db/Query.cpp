/*
 * Wraps one Firebird statement bound to a database and a transaction. setSQL translates ':name'
 * markers to '?' once. prepare() runs lazily from every accessor. execQuery() either opens a
 * cursor and fetches the first row, or executes and keeps any single returned row, into rowBuf_,
 * where value() and currentRow() decode it. Cursor and statement are released by close() and
 * freeStatement(), which run directly from the transaction's ending and the database's
 * aboutToClose signals, so neither handle is kept past those signals. parseRecordCounts and
 * rowCountForType read the server's record-count answer.
 */
#include "db/Query.h"

#include "db/Database.h"
#include "db/Transaction.h"

namespace db {

namespace {
// Little-endian integer of len bytes, as info answers encode numbers: the bytes 0x10 0x02 give
// 0x0210, that is 528.
qint64 vax(const unsigned char* p, int len) {
    qint64 v = 0;
    for (int i = 0; i < len; ++i)
        v |= qint64(p[i]) << (8 * i);
    return v;
}
} // namespace

// Expected layout: isc_info_sql_records, its two-byte length, then items of a tag byte, a two-byte
// length and a value, up to isc_info_end. Parsing stops at the first truncated item and keeps the
// counts read so far; counts never seen stay 0.
TRecordCounts parseRecordCounts(const QByteArray& answer) {
    TRecordCounts c;
    const auto* p = reinterpret_cast<const unsigned char*>(answer.constData());
    const auto* end = p + answer.size();
    // An empty answer or one starting with another tag yields all zeros.
    if (p >= end || *p != isc_info_sql_records || end - p < 3)
        return c;
    // Skips the block's tag and length; each inner item is bounds-checked on its own.
    p += 3; // item and its length
    while (p < end && *p != isc_info_end) {
        const int item = *p++;
        if (end - p < 2)
            break;
        const int len = int(vax(p, 2));
        p += 2;
        // A length running past the buffer ends parsing instead of reading beyond it.
        if (end - p < len)
            break;
        const qint64 v = vax(p, len);
        p += len;
        switch (item) {
        case isc_info_req_select_count:
            c.selected = v;
            break;
        case isc_info_req_insert_count:
            c.inserted = v;
            break;
        case isc_info_req_update_count:
            c.updated = v;
            break;
        case isc_info_req_delete_count:
            c.deleted = v;
            break;
        // Unknown tags are stepped over by their length, so later counts are still read.
        default:
            break;
        }
    }
    return c;
}

// Typed statements return only their own count, so other counts are ignored; any other type, such
// as a procedure call, gets the sum of the four.
qint64 rowCountForType(const TRecordCounts& c, unsigned stmtType) {
    switch (stmtType) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd:
        return c.selected;
    case isc_info_sql_stmt_insert:
        return c.inserted;
    case isc_info_sql_stmt_update:
        return c.updated;
    case isc_info_sql_stmt_delete:
        return c.deleted;
    default:
        return c.selected + c.inserted + c.updated + c.deleted;
    }
}

QString translateNamedParams(const QString& sql, QStringList* names) {
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar ch = sql[i];
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) { // quoted text or name
            const qsizetype start = i++;
            while (i < n) {
                if (sql[i] == ch) {
                    // A doubled quote is an escaped quote, not the end: 'it''s' stays one literal.
                    if (i + 1 < n && sql[i + 1] == ch) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out += QStringView(sql).mid(start, i - start);
        } else if (ch == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            const qsizetype start = i;
            // The newline is left for the next pass, which copies it through the default branch.
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
            out += QStringView(sql).mid(start, i - start);
        } else if (ch == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment takes the rest of the text.
            const qsizetype stop = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (ch == QLatin1Char(':') && i + 1 < n &&
                   (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            qsizetype j = i + 1;
            while (j < n &&
                   (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_') || sql[j] == QLatin1Char('$')))
                ++j;
            // names may be null when only the translated text is wanted.
            if (names)
                names->append(sql.mid(i + 1, j - i - 1));
            out += QLatin1Char('?');
            i = j;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

// tr_ starts null so setTransaction() has nothing to disconnect. The direct connection frees the
// statement inside aboutToClose itself, not later from the event queue.
TQuery::TQuery(TDatabase* db, TTransaction* tr, const QString& sql, QObject* owner)
    : QObject(owner), db_(db), tr_(nullptr) {
    setSQL(sql);
    setTransaction(tr);
    if (db_)
        connect(db_, &TDatabase::aboutToClose, this, &TQuery::freeStatement, Qt::DirectConnection);
}

TQuery::~TQuery() {
    freeStatement();
}

// The old transaction's signals are cut so its ending no longer closes this query; the open cursor
// is closed before switching, and the prepared statement is kept.
void TQuery::setTransaction(TTransaction* tr) {
    if (tr_)
        disconnect(tr_, nullptr, this, nullptr);
    close();
    tr_ = tr;
    // Direct connection: the cursor is closed synchronously while the transaction emits ending.
    if (tr_)
        connect(tr_, &TTransaction::ending, this, &TQuery::close, Qt::DirectConnection);
}

// New text drops the prepared statement and every parameter value; prepare() only ever sends
// translated_.
void TQuery::setSQL(const QString& sql) {
    freeStatement();
    sql_ = sql;
    paramNames_.clear();
    // With named markers off, paramNames_ stays empty, so setParam(name) throws for any name.
    translated_ = namedParams_ ? translateNamedParams(sql, &paramNames_) : sql;
    params_.clear();
}

void TQuery::setNamedParams(bool on) {
    if (on == namedParams_)
        return;
    // setSQL() with the same text rebuilds translated_ and paramNames_ for the new mode, and
    // clears the values too.
    namedParams_ = on;
    setSQL(sql_);
}

void TQuery::ensureTransaction() const {
    if (!tr_)
        throw TDbError(QStringLiteral("Aucune transaction pour la requête."));
    if (!tr_->active())
        throw TDbError(QStringLiteral("La transaction n'est pas active."));
}

// Idempotent: returns at once once prepared. Prepares translated_ in tr_'s transaction, encoded by
// the database and with its dialect.
void TQuery::prepare() {
    if (stmt_)
        return;
    ensureTransaction();
    const QByteArray text = db_->encodeSql(translated_);
    fbapi::Status st;
    Firebird::IStatement* stmt =
        db_->attachment()->prepare(&st, tr_->handle(), 0, text.constData(), unsigned(db_->sqlDialect()),
                                   Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    // A failed prepare throws here, before there is a statement to free.
    st.check();
    // The statement becomes ours only once everything about it is known: a half-prepared one
    // would later fetch rows into a buffer laid out for another statement.
    try {
        const unsigned type = stmt->getType(&st);
        st.check();
        fbapi::Ref<Firebird::IMessageMetadata> out(stmt->getOutputMetadata(&st));
        st.check();
        TRowDecoder decoder;
        decoder.setup(out.get());
        fbapi::Ref<Firebird::IMessageMetadata> in(stmt->getInputMetadata(&st));
        st.check();
        const unsigned n = in->getCount(&st);
        st.check();
        stmtType_ = type;
        outMeta_ = std::move(out);
        decoder_ = std::move(decoder);
        // The row buffer takes the decoder's layout for this statement's output, zero-filled.
        rowBuf_ = QByteArray(int(decoder_.bufferLength()), '\0');
        // params_ grows to the marker count but never shrinks, so values set before preparation at
        // any index are kept.
        if (params_.size() < int(n))
            params_.resize(int(n));
        stmt_ = stmt;
    } catch (...) {
        fbapi::Status st2;
        stmt->free(&st2);
        if (st2.failed())
            stmt->release();
        throw;
    }
}

unsigned TQuery::statementType() {
    prepare();
    return stmtType_;
}

bool TQuery::isSelect() {
    prepare();
    fbapi::Status st;
    // True when the statement returns rows through a cursor, the same test execQuery() uses to
    // choose between openCursor and execute.
    return (stmt_->getFlags(&st) & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
}

// Asks the server's metadata each call; params_.size() may be larger when values were set past the
// markers.
int TQuery::paramCount() {
    prepare();
    fbapi::Status st;
    fbapi::Ref<Firebird::IMessageMetadata> in(stmt_->getInputMetadata(&st));
    st.check();
    const int n = int(in->getCount(&st));
    st.check();
    return n;
}

// Indexes are 0-based marker positions; an index past params_ grows it.
void TQuery::setParam(int index, const QVariant& value) {
    if (index < 0)
        throw TDbError(QStringLiteral("Paramètre %1 inexistant").arg(index));
    if (params_.size() <= index)
        params_.resize(index + 1);
    params_[index] = value;
}

// Every marker with the name is set, so ":id ... :ID" both receive the value.
void TQuery::setParam(const QString& name, const QVariant& value) {
    bool found = false;
    for (int i = 0; i < paramNames_.size(); ++i)
        if (paramNames_[i].compare(name, Qt::CaseInsensitive) == 0) {
            setParam(i, value);
            found = true;
        }
    if (!found)
        throw TDbError(QStringLiteral("Paramètre '%1' inexistant").arg(name));
}

// Keeps the count; each value becomes a null QVariant.
void TQuery::clearParams() {
    for (QVariant& v : params_)
        v = QVariant();
}

// Re-execution closes the previous cursor first. The transaction is checked again because
// prepare() returns early on an already prepared statement without checking it.
void TQuery::execQuery() {
    close();
    prepare();
    ensureTransaction();
    // COMMIT, ROLLBACK and SET TRANSACTION would end or replace the transaction behind the back
    // of the TTransaction that owns it: transactions are driven through TTransaction only.
    if (stmtType_ == isc_info_sql_stmt_start_trans || stmtType_ == isc_info_sql_stmt_commit ||
        stmtType_ == isc_info_sql_stmt_rollback)
        throw TDbError(QStringLiteral("Les instructions de contrôle de transaction (COMMIT, ROLLBACK, SET "
                                      "TRANSACTION) ne sont pas exécutées ici."));
    fbapi::Status st;
    fbapi::Ref<Firebird::IMessageMetadata> in(stmt_->getInputMetadata(&st));
    st.check();
    TInputMessage msg;
    Firebird::IMessageMetadata* inMeta = nullptr;
    void* inBuf = nullptr;
    // With no markers, null metadata and buffer go to the server.
    if (in->getCount(&st) > 0) {
        msg = buildInputMessage(in.get(), params_, db_->attachment(), tr_->handle());
        inMeta = msg.meta.get();
        inBuf = msg.buffer.data();
    }
    QElapsedTimer timer;
    timer.start();
    if (stmt_->getFlags(&st) & Firebird::IStatement::FLAG_HAS_CURSOR) {
        Firebird::IResultSet* rs = stmt_->openCursor(&st, tr_->handle(), inMeta, inBuf, outMeta_.get(), 0);
        st.check();
        rs_ = rs;
        eof_ = false;
        // Fetching the first row here makes eof() tell right after execQuery() whether the result
        // is empty, and the timer includes that fetch.
        next();
    } else {
        const bool hasOutput = !decoder_.columns().isEmpty();
        stmt_->execute(&st, tr_->handle(), inMeta, inBuf, hasOutput ? outMeta_.get() : nullptr,
                       hasOutput ? rowBuf_.data() : nullptr);
        st.check();
        // A statement returning one row (EXECUTE PROCEDURE, RETURNING) leaves it current.
        eof_ = !hasOutput;
    }
    callTimeMs_ = timer.elapsed();
}

// Without a cursor (a non-select, or after close()) it reports the end. Any fetch result other
// than RESULT_OK ends the rows; a fetch error throws from check() with eof_ unchanged.
bool TQuery::next() {
    if (!rs_) {
        eof_ = true;
        return false;
    }
    // fetchStatus_ is reused across rows, so the previous row's state is cleared first.
    fetchStatus_.clear();
    const int rc = rs_->fetchNext(&fetchStatus_, rowBuf_.data());
    fetchStatus_.check();
    eof_ = rc != Firebird::IStatus::RESULT_OK;
    return !eof_;
}

// Does nothing without a cursor. rs_ is cleared before the server call so the query never points
// at a cursor being closed; when close() fails, release() drops the interface.
void TQuery::close() {
    if (!rs_)
        return;
    fbapi::Status st;
    Firebird::IResultSet* rs = rs_;
    rs_ = nullptr;
    eof_ = true;
    rs->close(&st);
    if (st.failed())
        rs->release();
}

// The cursor goes before its statement. Metadata, decoder and buffer are reset so the next
// prepare() rebuilds the layout; parameter values are kept.
void TQuery::freeStatement() {
    close();
    outMeta_.reset();
    decoder_ = TRowDecoder();
    rowBuf_.clear();
    if (stmt_) {
        fbapi::Status st;
        Firebird::IStatement* s = stmt_;
        stmt_ = nullptr;
        s->free(&st);
        if (st.failed())
            s->release();
    }
}

int TQuery::fieldCount() {
    return int(columns().size());
}

const QVector<TColumn>& TQuery::columns() {
    prepare();
    return decoder_.columns();
}

int TQuery::fieldIndex(const QString& name) {
    const auto& cols = columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Does not prepare: before execution, past the last row or for a bad column it returns a null
// QVariant.
QVariant TQuery::value(int col) const {
    if (eof_ || col < 0 || col >= decoder_.columns().size())
        return {};
    return decoder_.decode(reinterpret_cast<const unsigned char*>(rowBuf_.constData()), col,
                           db_->attachment(), tr_->handle());
}

QVariant TQuery::fieldByName(const QString& name) {
    const int i = fieldIndex(name);
    // Throws on an unknown name, so a missing column is never mistaken for a NULL value.
    if (i < 0)
        throw TDbError(QStringLiteral("Champ '%1' introuvable").arg(name));
    return value(i);
}

QVector<QVariant> TQuery::currentRow() const {
    // Empty at the end of the rows, not a row of nulls.
    if (eof_)
        return {};
    return decoder_.decodeRow(reinterpret_cast<const unsigned char*>(rowBuf_.constData()), db_->attachment(),
                              tr_->handle());
}

// false asks for the plan in its legacy form; a statement without one gives an empty string.
QString TQuery::plan() {
    prepare();
    fbapi::Status st;
    const char* p = stmt_->getPlan(&st, false);
    st.check();
    return p ? QString::fromUtf8(p) : QString();
}

TRecordCounts TQuery::recordCounts() {
    prepare();
    // Asks only for the record counts, which parseRecordCounts() reads from the 256-byte answer.
    const unsigned char items[] = {isc_info_sql_records, isc_info_end};
    QByteArray buf(256, '\0');
    fbapi::Status st;
    stmt_->getInfo(&st, sizeof items, items, unsigned(buf.size()),
                   reinterpret_cast<unsigned char*>(buf.data()));
    st.check();
    return parseRecordCounts(buf);
}

} // namespace db
