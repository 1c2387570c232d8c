#include "db/FbApi.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <atomic>
#include <mutex>

namespace db::fbapi {

namespace {

// The three entry points the program uses; everything else goes through the master interface.
struct TClientEntries {
    decltype(&Firebird::fb_get_master_interface) getMaster = nullptr;
    decltype(&fb_interpret) interpret = nullptr;
    decltype(&fb_sqlstate) sqlState = nullptr;
};

std::mutex loadMutex;
ShutdownConfirmation confirmation = nullptr; // under loadMutex
bool confirmationRegistered = false;         // under loadMutex
QLibrary* loadedLibrary = nullptr;           // under loadMutex
TClientEntries entries;                      // written once, under loadMutex, before `loaded` is set
std::atomic<Firebird::IMaster*> loaded;      // null until the library is in

QString loadFailure(const QStringList& tried, const QStringList& reasons) {
    return QStringLiteral("La bibliothèque cliente Firebird ne peut pas être chargée (%1). La connexion à la "
                          "base de données est impossible ; installez le client Firebird (fbclient).\n%2")
        .arg(tried.join(QStringLiteral(", ")), reasons.join(QLatin1Char('\n')));
}

// Registers the shutdown confirmation with the loaded library (loadMutex held).
void registerConfirmation() {
    if (!confirmation || confirmationRegistered || !loadedLibrary)
        return;
    using Register = ISC_STATUS (*)(ISC_STATUS*, FB_SHUTDOWN_CALLBACK, const int, void*);
    auto reg = reinterpret_cast<Register>(loadedLibrary->resolve("fb_shutdown_callback"));
    if (!reg)
        return;
    ISC_STATUS_ARRAY status = {};
    reg(status, confirmation, fb_shut_confirmation, nullptr);
    confirmationRegistered = true;
}

Firebird::IMaster* load() {
    std::lock_guard<std::mutex> lock(loadMutex);
    if (Firebird::IMaster* m = loaded.load())
        return m;
    const QStringList names = clientLibraryNames();
    QStringList reasons;
    for (const QString& name : names) {
        // Kept loaded for the life of the process: the interfaces handed out live in it.
        QLibrary lib(name);
        if (!lib.load()) {
            const QFileInfo file(name);
            reasons << (file.isAbsolute() && !file.exists()
                            ? QStringLiteral("%1 : fichier introuvable.").arg(name)
                            : lib.errorString());
            continue;
        }
        TClientEntries e;
        e.getMaster = reinterpret_cast<decltype(e.getMaster)>(lib.resolve("fb_get_master_interface"));
        e.interpret = reinterpret_cast<decltype(e.interpret)>(lib.resolve("fb_interpret"));
        e.sqlState = reinterpret_cast<decltype(e.sqlState)>(lib.resolve("fb_sqlstate"));
        Firebird::IMaster* m = e.getMaster ? e.getMaster() : nullptr;
        if (!m || !e.interpret || !e.sqlState) {
            reasons << QStringLiteral(
                           "%1 : ce n'est pas une bibliothèque cliente Firebird 3 ou plus récente.")
                           .arg(lib.fileName());
            continue;
        }
        entries = e;
        loadedLibrary = new QLibrary(lib.fileName()); // already in: this only keeps a handle
        registerConfirmation();
        loaded.store(m);
        return m;
    }
    throw TDbError(loadFailure(names, reasons));
}

} // namespace

QStringList clientLibraryNames() {
    const QString chosen = qEnvironmentVariable(kClientLibraryVariable);
    if (!chosen.isEmpty())
        return {chosen};
#if defined(Q_OS_WIN)
    return {QStringLiteral("fbclient.dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("libfbclient.dylib")};
#else
    return {QStringLiteral("libfbclient.so.2"), QStringLiteral("libfbclient.so")};
#endif
}

void setShutdownConfirmation(ShutdownConfirmation confirm) {
    std::lock_guard<std::mutex> lock(loadMutex);
    confirmation = confirm;
    registerConfirmation();
}

Firebird::IMaster* master() {
    if (Firebird::IMaster* m = loaded.load(std::memory_order_acquire))
        return m;
    return load();
}

Firebird::IUtil* util() {
    static Firebird::IUtil* u = master()->getUtilInterface();
    return u;
}

Firebird::IProvider* provider() {
    // Kept for the life of the process: releasing it at exit would race the library's own
    // shutdown, and there is only ever one.
    static Firebird::IProvider* p = master()->getDispatcher();
    return p;
}

TFbError errorFromStatus(const intptr_t* errors) {
    std::vector<long long> codes;
    for (const intptr_t* p = errors; *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        if (kind == isc_arg_gds)
            codes.push_back(static_cast<long long>(*p));
        if (kind == isc_arg_cstring)
            p += 2;
        else
            ++p;
    }
    // Each message as the client library renders it, starting with a capital letter and
    // ending with a period, one per line.
    QStringList lines;
    const ISC_STATUS* pv = reinterpret_cast<const ISC_STATUS*>(errors);
    char buf[1024];
    master(); // a status vector exists only once the library is in
    while (entries.interpret(buf, sizeof buf, &pv) > 0) {
        QString line = QString::fromLocal8Bit(buf).trimmed();
        if (line.startsWith(QLatin1Char('-')))
            line.remove(0, 1);
        if (line.isEmpty())
            continue;
        line[0] = line[0].toUpper();
        if (!line.endsWith(QLatin1Char('.')))
            line += QLatin1Char('.');
        lines << line;
    }
    char state[6] = {0};
    entries.sqlState(state, reinterpret_cast<const ISC_STATUS*>(errors));
    return TFbError(lines.join(QLatin1Char('\n')), std::move(codes), QString::fromLatin1(state, 5));
}

Status::~Status() {
    if (status_)
        status_->dispose();
}

Firebird::CheckStatusWrapper* Status::get() {
    if (!wrapper_) {
        status_ = master()->getStatus();
        wrapper_.emplace(status_);
    }
    return &*wrapper_;
}

bool Status::failed() const {
    return wrapper_ && (const_cast<Firebird::CheckStatusWrapper&>(*wrapper_).getState() &
                        Firebird::IStatus::STATE_ERRORS) != 0;
}

void Status::check() {
    if (failed()) {
        TFbError e = errorFromStatus(wrapper_->getErrors());
        wrapper_->init();
        throw e;
    }
}

void Status::clear() {
    if (wrapper_)
        wrapper_->init();
}

XpbBuilder newBuilder(unsigned kind, const unsigned char* buf, unsigned len) {
    Status st;
    XpbBuilder b(util()->getXpbBuilder(&st, kind, buf, len));
    st.check();
    return b;
}

} // namespace db::fbapi
