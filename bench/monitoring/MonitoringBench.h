/*
 * Shared helpers for the monitoring benches, built on the client library and the app's own
 * database classes. attach() opens a raw attachment with the parameter buffer from adminDpb().
 * THolder uses it to keep one attachment busy with an open cursor for as long as the object lives.
 * TBenchShell gives a window the database and transactions it asks its shell for, opened on the
 * scratch database with the same admin credentials.
 */
#pragma once
// What the monitoring benches share: attachments holding an open statement, and the window's
// database objects over a scratch database.
#include "db/FbApi.h"
#include "db/Global_FIB.h"
#include "tests/support/TestSupport.h"
#include "widgets/AppShell.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace monitoringbench {

using namespace db;

// Sorts its own copy and takes the upper middle for even sizes: {1, 2, 3, 4} gives 3; an empty
// list gives 0.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The buffer carries user, password and the ISO8859_1 character set. Its bytes are copied into the
// returned array, so nothing depends on the builder afterwards.
inline QByteArray adminDpb() {
    const TAdminSettings a = testsupport::admin();
    fbapi::Status st;
    fbapi::XpbBuilder b = fbapi::newBuilder(Firebird::IXpbBuilder::DPB);
    b->insertString(&st, isc_dpb_user_name, a.userName.toUtf8().constData());
    b->insertString(&st, isc_dpb_password, a.password.toUtf8().constData());
    b->insertString(&st, isc_dpb_lc_ctype, "ISO8859_1");
    return QByteArray(reinterpret_cast<const char*>(b->getBuffer(&st)), int(b->getBufferLength(&st)));
}

// The status is checked before the pointer is returned; the caller owns the attachment and
// detaches it.
inline Firebird::IAttachment* attach(const QString& cs) {
    const QByteArray dpb = adminDpb(), name = cs.toUtf8();
    fbapi::Status st;
    Firebird::IAttachment* att = fbapi::provider()->attachDatabase(
        &st, name.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
    st.check();
    return att;
}

// An attachment holding a statement: its cursor is open on a row of a system table.
struct THolder {
    Firebird::IAttachment* att;
    Firebird::ITransaction* tr;
    Firebird::IStatement* stmt;
    Firebird::IResultSet* rs;
    QByteArray buf;

    // The cursor is opened and one row fetched, then left open, so the attachment keeps an active
    // statement until destruction; the buffer is sized from the output metadata first because
    // fetchNext writes a whole message into it.
    explicit THolder(const QString& cs) : att(attach(cs)) {
        fbapi::Status st;
        tr = att->startTransaction(&st, 0, nullptr);
        stmt = att->prepare(&st, tr, 0, "select rdb$type_name, rdb$field_name from rdb$types", 3,
                            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        st.check();
        fbapi::Ref<Firebird::IMessageMetadata> meta(stmt->getOutputMetadata(&st));
        buf.resize(int(meta->getMessageLength(&st)));
        rs = stmt->openCursor(&st, tr, nullptr, nullptr, meta.get(), 0);
        rs->fetchNext(&st, buf.data());
        st.check();
    }
    // Teardown goes in reverse of construction: cursor, statement, transaction, attachment. The
    // status is never checked, so every step runs whatever the earlier ones report.
    ~THolder() {
        fbapi::Status st;
        rs->close(&st);
        stmt->free(&st);
        tr->rollback(&st);
        att->detach(&st);
    }
};

class TBenchShell final : public TAppShell {
public:
    TDatabase db;
    TTransaction read{&db, TTransaction::paramSet(true, true)};
    TTransaction write{&db, TTransaction::paramSet(false, true)};
    TAdminSettings admin = testsupport::admin();
    // Only the read transaction is started here; the write transaction is left for whatever code
    // asks for it.
    explicit TBenchShell(const QString& cs) {
        db.setDatabaseName(cs);
        db.params() = {QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + admin.userName,
                       QStringLiteral("password=") + admin.password};
        db.open();
        read.start();
    }
    ~TBenchShell() override { db.close(); }
    TDatabase& IBDatabase() override { return db; }
    TTransaction& IBTransaction() override { return read; }
    TTransaction& IBTRWrite() override { return write; }
    const TAdminSettings& adminSettings() const override { return admin; }
    QString databaseNameShown() const override { return db.databaseName(); }
    // Throws if called, so a bench that reaches the server location fails loudly.
    TServerLocation& serverLocation() override { throw std::logic_error("not used"); }
};

// The site's tables with one workstation (the loopback address) and one user.
inline QStringList siteTables() {
    return {QStringLiteral("create table station (id_station integer not null primary key, nomstation "
                           "varchar(30), adresseip varchar(50))"),
            QStringLiteral("create table securite (id_securite integer not null primary key, utilisateur "
                           "varchar(30), nomcomplet varchar(80))"),
            QStringLiteral("insert into station values (1, 'ENTREPOT', '127.0.0.1')"),
            QStringLiteral("insert into securite values (1, 'mdupuis', 'Marie Dupuis')")};
}

} // namespace monitoringbench
