/*
 * Wraps one server transaction. The parameter names given at construction become a parameter block
 * through buildTpb each time start runs, and tr_ holds the handle from then until commit,
 * rollback, the destructor or the database's close ends it. Registering with the TDatabase lets it
 * end the transaction through endOnClose when the connection closes. ending is emitted before each
 * end so readers close first, and ended is emitted after the handle is cleared.
 */
#include "db/Transaction.h"

#include "db/Database.h"

namespace db {

namespace {
struct TpbItem {
    const char* name;
    unsigned char tag;
};
constexpr TpbItem kTpbItems[] = {
    {"consistency", isc_tpb_consistency},
    {"concurrency", isc_tpb_concurrency},
    {"shared", isc_tpb_shared},
    {"protected", isc_tpb_protected},
    {"exclusive", isc_tpb_exclusive},
    {"wait", isc_tpb_wait},
    {"nowait", isc_tpb_nowait},
    {"read", isc_tpb_read},
    {"write", isc_tpb_write},
    {"read_committed", isc_tpb_read_committed},
    {"rec_version", isc_tpb_rec_version},
    {"no_rec_version", isc_tpb_no_rec_version},
    {"no_auto_undo", isc_tpb_no_auto_undo},
};
} // namespace

QByteArray buildTpb(const QStringList& params) {
    // The block starts with the version byte, so an empty list gives a block of that byte alone.
    QByteArray tpb(1, char(isc_tpb_version3));
    for (const QString& p : params) {
        // Names are matched without case, blanks or the isc_tpb_ prefix: " ISC_TPB_Write " becomes
        // "write" and appends isc_tpb_write. A name given twice is appended twice.
        QString n = p.trimmed().toLower();
        if (n.startsWith(QLatin1String("isc_tpb_")))
            n.remove(0, 8);
        const QByteArray name = n.toLatin1();
        bool found = false;
        for (const TpbItem& i : kTpbItems)
            if (name == i.name) {
                tpb.append(char(i.tag));
                found = true;
            }
        if (!found)
            throw TDbError(QStringLiteral("Paramètre de transaction inconnu : %1").arg(p));
    }
    return tpb;
}

QStringList TTransaction::paramSet(bool readOnly, bool noWait) {
    // For example, paramSet(true, true) gives read, nowait, rec_version, read_committed.
    if (noWait)
        return {readOnly ? QStringLiteral("read") : QStringLiteral("write"), QStringLiteral("nowait"),
                QStringLiteral("rec_version"), QStringLiteral("read_committed")};
    return {readOnly ? QStringLiteral("read") : QStringLiteral("write"), QStringLiteral("wait"),
            QStringLiteral("no_rec_version"), QStringLiteral("read_committed")};
}

TTransaction::TTransaction(TDatabase* db, QStringList params, QObject* parent)
    : QObject(parent), db_(db), params_(std::move(params)) {
    if (db_)
        db_->registerTransaction(this);
}

TTransaction::~TTransaction() {
    if (tr_) {
        fbapi::Status st;
        tr_->rollback(&st);
        // A failed rollback leaves the interface to be released here.
        if (st.failed())
            tr_->release();
        tr_ = nullptr;
    }
    if (db_)
        db_->unregisterTransaction(this);
}

Firebird::ITransaction* TTransaction::handle() const {
    if (!tr_)
        throw TDbError(QStringLiteral("La transaction n'est pas active."));
    return tr_;
}

void TTransaction::start() {
    if (tr_)
        return;
    if (!db_)
        throw TDbError(QStringLiteral("La transaction n'a pas de base de données."));
    // The block is built on each start, so an unknown parameter name throws here, not in the
    // constructor.
    const QByteArray tpb = buildTpb(params_);
    fbapi::Status st;
    Firebird::ITransaction* tr = db_->attachment()->startTransaction(
        &st, unsigned(tpb.size()), reinterpret_cast<const unsigned char*>(tpb.constData()));
    st.check();
    tr_ = tr;
}

void TTransaction::finish(bool commit) {
    // Called only so that it throws when the transaction is not active.
    handle();
    // Readers close their cursors before the transaction ends under them.
    emit ending();
    fbapi::Status st;
    if (commit)
        tr_->commit(&st);
    else
        tr_->rollback(&st);
    if (st.failed()) {
        const TFbError error = fbapi::errorFromStatus(st.get()->getErrors());
        // On a lost connection there is nothing left to end: drop our handle, or the
        // transaction would stay "active" and every later start would be skipped.
        if (error.connectionLost()) {
            tr_->release();
            tr_ = nullptr;
            emit ended();
        }
        // Any other failure keeps the handle, so the transaction still counts as active and can
        // still be rolled back.
        throw error;
    }
    tr_ = nullptr;
    emit ended();
}

void TTransaction::commit() {
    finish(true);
}
void TTransaction::rollback() {
    finish(false);
}

void TTransaction::commitRetaining() {
    fbapi::Status st;
    handle()->commitRetaining(&st);
    st.check();
}

void TTransaction::rollbackRetaining() {
    fbapi::Status st;
    handle()->rollbackRetaining(&st);
    st.check();
}

void TTransaction::executeImmediate(const QString& sql) {
    // The database encodes the statement text, and its SQL dialect is passed along with it.
    const QByteArray text = db_->encodeSql(sql);
    fbapi::Status st;
    db_->attachment()->execute(&st, handle(), 0, text.constData(), unsigned(db_->sqlDialect()), nullptr,
                               nullptr, nullptr, nullptr);
    st.check();
}

void TTransaction::endOnClose() {
    if (!tr_)
        return;
    emit ending();
    fbapi::Status st;
    tr_->commit(&st);
    // A failed commit is followed by a rollback, and a failed rollback by a release. Whatever
    // happens, the handle is cleared and ended is emitted.
    if (st.failed()) {
        st.clear();
        tr_->rollback(&st);
        if (st.failed())
            tr_->release();
    }
    tr_ = nullptr;
    emit ended();
}

} // namespace db
