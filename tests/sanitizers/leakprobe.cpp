// The leak detector's own check: an attachment that is never detached, with a transaction never
// ended and statement handles never freed, the way a handle forgotten by the console would look
// (the database layer's objects made with new and never deleted). Run under the project's
// suppressions, LeakSanitizer must report it: ctest expects this program to fail. With --clean it
// releases everything and must end clean: a report then can only come from the libraries' own
// memory at the end of the process, which the suppressions must cover.
// The client library's own objects (its attachment, statement and transaction interfaces) live in
// its memory pools, which the leak detector does not see, and its shutdown at exit releases them:
// a forgotten handle shows through the objects of ours that hold it.
// Any fault of the set-up itself ends with status 0, so the expected failure is never faked.
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

constexpr int kStatements = 200;

// Opens an attachment, a transaction and kStatements prepared statements through the database
// layer; forgets them unless `clean`.
void useHandles(const QString& connectionString, bool clean) {
    const db::TAdminSettings a = testsupport::admin();
    auto database = std::make_unique<db::TDatabase>();
    database->setDatabaseName(connectionString);
    database->params() = {QStringLiteral("user_name=") + a.userName,
                          QStringLiteral("password=") + a.password};
    database->open();
    auto transaction =
        std::make_unique<db::TTransaction>(database.get(), QStringList{QStringLiteral("read")});
    transaction->start();
    std::vector<std::unique_ptr<db::TQuery>> statements;
    for (int i = 0; i < kStatements; ++i) {
        statements.push_back(std::make_unique<db::TQuery>(
            database.get(), transaction.get(), QStringLiteral("select rdb$relation_id from rdb$database")));
        statements.back()->prepare();
    }
    std::printf("sonde : rattachement ouvert, %d requêtes préparées, %s\n", kStatements,
                clean ? "tout est rendu" : "rien n'est rendu");
    std::fflush(stdout);
    if (clean) {
        statements.clear();
        transaction->commit();
        transaction.reset();
        database->close();
        return;
    }
    // The forgotten handles: nothing of ours points at them any more.
    for (auto& s : statements)
        (void)s.release();
    (void)transaction.release();
    (void)database.release();
}

} // namespace

int main(int argc, char** argv) {
    const bool clean = argc > 1 && std::strcmp(argv[1], "--clean") == 0;
    try {
        testsupport::TScratchDb db(QStringLiteral("leakprobe.fdb"));
        useHandles(db.connectionString(), clean);
        // The server side of a forgotten attachment is ended from another one, so that the scratch
        // database can be dropped; the client's memory for it stays lost.
        db.exec(QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection"));
    } catch (const std::exception& e) {
        std::printf("sonde : la mise en place a échoué : %s\n", e.what());
        return clean ? 1 : 0; // never the failure the leaky run is expected to end with
    }
    return 0;
}
