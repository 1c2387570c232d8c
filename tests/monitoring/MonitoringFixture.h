#pragma once
// Attachments of other users made by the monitoring tests: a server user made for the test, an
// attachment logged in as that user, and a statement it runs on a thread of the test.
#include "db/FbApi.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <thread>

namespace monitoringtest {

using db::TFbError;
namespace fbapi = db::fbapi;
using testsupport::TScratchDb;

constexpr long long kCancelled = 335544794; // operation was cancelled
constexpr long long kConnectionShutdown = 335544856;
const QString kFullName = QStringLiteral("Camille Testeur");
// Runs for minutes unless cancelled.
const QString kLongStatement =
    QStringLiteral("execute block as declare i bigint = 0; begin while (i < 4000000000) do i = i + 1; end");

inline QString randomPassword() {
    return QString::number(QRandomGenerator::system()->generate64(), 36).left(12);
}

// Ids of the site users made for this process (the server's users are shared by every test).
inline int knownUserId() {
    return 700000 + int(QCoreApplication::applicationPid() % 100000) * 2;
}
inline int unknownUserId() {
    return knownUserId() + 1;
}

// A server user made for the test and dropped afterwards.
struct TTempUser {
    const TScratchDb& db;
    QString name, password = randomPassword();
    TTempUser(const TScratchDb& d, int id) : db(d), name(QStringLiteral("USER_%1").arg(id)) {
        db.exec(QStringLiteral("create or alter user %1 password '%2'").arg(name, password));
    }
    ~TTempUser() {
        try {
            db.exec(QStringLiteral("drop user %1").arg(name));
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        }
    }
};

// The site's user and workstation tables: one workstation elsewhere, the known user listed.
inline QStringList siteTables() {
    return {QStringLiteral("create table station (id_station integer not null primary key, "
                           "nomstation varchar(30), adresseip varchar(50))"),
            QStringLiteral("create table securite (id_securite integer not null primary key, "
                           "utilisateur varchar(30), nomcomplet varchar(80))"),
            QStringLiteral("insert into station values (1, 'ACCUEIL', '10.0.0.11')"),
            QStringLiteral("insert into securite values (%1, 'ctesteur', '%2')")
                .arg(knownUserId())
                .arg(kFullName)};
}

// Rolls back and detaches, freeing the client's side also when the connection is gone.
inline void releaseAttachment(Firebird::IAttachment* att, Firebird::ITransaction* tr) {
    fbapi::Status st;
    if (tr) {
        tr->rollback(&st);
        if (st.failed())
            tr->release();
    }
    st.clear();
    att->detach(&st);
    if (st.failed())
        att->release();
}

// One BIGINT value of a singleton select in that transaction; throws TFbError on failure.
inline qint64 queryIntIn(Firebird::IAttachment* att, Firebird::ITransaction* tr, const QString& sql) {
    fbapi::Status st;
    const QByteArray text = sql.toLatin1();
    Firebird::IStatement* stmt =
        att->prepare(&st, tr, 0, text.constData(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    fbapi::Ref<Firebird::IMessageMetadata> meta(stmt->getOutputMetadata(&st));
    QByteArray buf(int(meta->getMessageLength(&st)), '\0');
    stmt->execute(&st, tr, nullptr, nullptr, meta.get(), buf.data());
    const bool failed = st.failed();
    fbapi::Status st2;
    stmt->free(&st2);
    if (failed)
        st.check();
    return *reinterpret_cast<const qint64*>(buf.constData() + meta->getOffset(&st, 0));
}

// An attachment to the scratch database logged in as the user, through the client library.
inline Firebird::IAttachment* attachAs(const TScratchDb& s, const TTempUser& u) {
    fbapi::Status st;
    fbapi::XpbBuilder b = fbapi::newBuilder(Firebird::IXpbBuilder::DPB);
    b->insertString(&st, isc_dpb_user_name, u.name.toLatin1().constData());
    b->insertString(&st, isc_dpb_password, u.password.toLatin1().constData());
    b->insertString(&st, isc_dpb_lc_ctype, "ISO8859_1");
    const QByteArray name = s.connectionString().toUtf8();
    Firebird::IAttachment* att =
        fbapi::provider()->attachDatabase(&st, name.constData(), b->getBufferLength(&st), b->getBuffer(&st));
    st.check();
    return att;
}

// Another attachment to the scratch database, logged in as another user, through the client
// library directly so that a thread of the test can run a statement in it.
class TOtherAttachment {
public:
    TOtherAttachment(const TScratchDb& s, const TTempUser& u) : att_(attachAs(s, u)) {
        fbapi::Status st;
        tr_ = att_->startTransaction(&st, 0, nullptr);
        st.check();
        id_ = queryInt(QStringLiteral("select cast(current_connection as bigint) from rdb$database"));
    }
    ~TOtherAttachment() { releaseAttachment(att_, tr_); }
    qint64 id() const { return id_; }

    // Runs a statement without output; the first error code, 0 on success.
    long long exec(const QString& sql) {
        try {
            fbapi::Status st;
            const QByteArray text = sql.toLatin1();
            att_->execute(&st, tr_, 0, text.constData(), 3, nullptr, nullptr, nullptr, nullptr);
            st.check();
            return 0;
        } catch (const TFbError& e) {
            return e.errorCode();
        }
    }
    // One BIGINT value; throws TFbError on failure.
    qint64 queryInt(const QString& sql) { return queryIntIn(att_, tr_, sql); }

private:
    Firebird::IAttachment* att_ = nullptr;
    Firebird::ITransaction* tr_ = nullptr;
    qint64 id_ = 0;
};

// The long statement running in a thread of the test; cancelled as SYSDBA and joined at the
// end whatever happened.
class TRunningStatement {
public:
    TRunningStatement(const TScratchDb& s, TOtherAttachment& other, const QString& sql = kLongStatement)
        : db_(s), other_(other) {
        thread_ = std::thread([this, sql] {
            result_ = other_.exec(sql);
            done_ = true;
        });
    }
    ~TRunningStatement() {
        if (!done_)
            db_.exec(
                QStringLiteral("delete from mon$statements where mon$attachment_id = %1").arg(other_.id()));
        thread_.join();
    }
    bool done() const { return done_; }
    long long waitResult() {
        QElapsedTimer t;
        t.start();
        while (!done_ && t.elapsed() < 15000)
            QTest::qWait(20);
        return done_ ? result_.load() : -1;
    }

private:
    const TScratchDb& db_;
    TOtherAttachment& other_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<long long> result_{0};
};

} // namespace monitoringtest
