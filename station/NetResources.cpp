/*
 * Lists network resources through a TNetBrowser, with an SMB implementation over libsmbclient.
 * GetNetResourceNames walks depth first from the root. At each level EnumNetContainer asks the
 * browser for one container's entries. Each entry whose display type matches is recorded, and each
 * container entry is walked in turn. TSmbNetBrowser resolves the library's functions once per
 * process and makes one anonymous context in its constructor. Its readContainer maps each
 * workgroup, server and share to a TNetResource, whose locator is the URL the next level is opened
 * with. A failed library load, context or directory gives an empty level, not an error.
 */
#include "station/NetResources.h"

#include <QLibrary>
#include <libsmbclient.h>
#include <mutex>
#include <type_traits>

namespace station {

bool EnumNetContainer(TNetBrowser& browser, int resourceType, const TNetResource* parent,
                      std::vector<TNetResource>& entries) {
    // Cleared at the start and again on failure, so a false result leaves entries empty even if
    // the browser filled some before failing.
    entries.clear();
    if (browser.readContainer(resourceType, parent, entries) && !entries.empty())
        return true;
    entries.clear();
    return false;
}

namespace {

void walk(TNetBrowser& browser, int resourceType, int displayType, const TNetResource* parent,
          QStringList& lines) {
    std::vector<TNetResource> entries;
    // A container that cannot be read or is empty ends this branch silently.
    if (!EnumNetContainer(browser, resourceType, parent, entries))
        return;
    for (const TNetResource& entry : entries) {
        // displayType 0 keeps every entry; otherwise only that type is listed, yet containers of
        // other types are still walked into.
        if (displayType == 0 || displayType == entry.displayType)
            lines << entry.remoteName;
        if (entry.usage & RESOURCEUSAGE_CONTAINER)
            walk(browser, resourceType, displayType, &entry, lines);
    }
}

} // namespace

void GetNetResourceNames(TNetBrowser& browser, int resourceType, int displayType, QStringList& lines) {
    walk(browser, resourceType, displayType, nullptr, lines);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Anonymous access: the buffers stay empty, libsmbclient then logs on as guest.
void anonymousAuth(SMBCCTX*, const char*, const char*, char*, int, char*, int, char*, int) {}

// Workgroups and servers pass whatever resourceType asks for, since the walk must go through them
// to reach shares.
bool typeWanted(unsigned type, int resourceType) {
    switch (type) {
    case SMBC_FILE_SHARE:
        return resourceType == RESOURCETYPE_ANY || resourceType == RESOURCETYPE_DISK;
    case SMBC_PRINTER_SHARE:
        return resourceType == RESOURCETYPE_ANY || resourceType == RESOURCETYPE_PRINT;
    case SMBC_WORKGROUP:
    case SMBC_SERVER:
        return true;
    default:
        return false; // IPC and communication shares, files
    }
}

// The SMB client library is loaded when the first walk runs, not at start: it brings in about
// a hundred shared libraries that the first frame of the window would otherwise wait for.
struct TSmbEntries {
    decltype(&smbc_new_context) newContext = nullptr;
    decltype(&smbc_free_context) freeContext = nullptr;
    decltype(&smbc_init_context) initContext = nullptr;
    decltype(&smbc_setFunctionAuthDataWithContext) setAuth = nullptr;
    decltype(&smbc_setTimeout) setTimeout = nullptr;
    decltype(&smbc_setOptionUseKerberos) setKerberos = nullptr;
    decltype(&smbc_getFunctionOpendir) opendir = nullptr;
    decltype(&smbc_getFunctionReaddir) readdir = nullptr;
    decltype(&smbc_getFunctionClosedir) closedir = nullptr;
    // The entries are usable only when every symbol has resolved; a library missing any one counts
    // as not loaded.
    bool complete() const {
        return newContext && freeContext && initContext && setAuth && setTimeout && setKerberos && opendir &&
               readdir && closedir;
    }
};

// Null when the library cannot be loaded: the walk then finds nothing, as on any failure.
const TSmbEntries* smbEntries() {
    // call_once runs the load once even if browsers are made on several threads; a failed load is
    // not retried.
    static std::once_flag once;
    static TSmbEntries entries;
    static bool ok = false;
    std::call_once(once, [] {
        // Kept loaded for the life of the process: contexts may outlive one walk.
        QLibrary lib(QStringLiteral("smbclient"), 0);
        if (!lib.load())
            return;
        // Casts each resolved address to the exact type of the field it fills, taken from the
        // library's declaration; an unresolved name leaves the field null.
        const auto get = [&lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
        };
        get(entries.newContext, "smbc_new_context");
        get(entries.freeContext, "smbc_free_context");
        get(entries.initContext, "smbc_init_context");
        get(entries.setAuth, "smbc_setFunctionAuthDataWithContext");
        get(entries.setTimeout, "smbc_setTimeout");
        get(entries.setKerberos, "smbc_setOptionUseKerberos");
        get(entries.opendir, "smbc_getFunctionOpendir");
        get(entries.readdir, "smbc_getFunctionReaddir");
        get(entries.closedir, "smbc_getFunctionClosedir");
        ok = entries.complete();
    });
    return ok ? &entries : nullptr;
}

} // namespace

struct TSmbNetBrowser::Context {
    const TSmbEntries* smb = nullptr;
    SMBCCTX* ctx = nullptr;
    // Only a context the constructor fully set up is stored here; passing 1 asks the library to
    // close its connections even if they are in use.
    ~Context() {
        if (ctx)
            smb->freeContext(ctx, 1);
    }
};

// On any failure context_ keeps a null ctx, and readContainer then reports nothing.
TSmbNetBrowser::TSmbNetBrowser() : context_(std::make_unique<Context>()) {
    const TSmbEntries* smb = smbEntries();
    if (!smb)
        return;
    SMBCCTX* ctx = smb->newContext();
    if (!ctx)
        return;
    smb->setAuth(ctx, anonymousAuth);
    // Five seconds, as the library counts this timeout in milliseconds.
    smb->setTimeout(ctx, 5000);
    smb->setKerberos(ctx, 0);
    // A context that fails to initialise is freed here and never stored, so the destructor does
    // not free it again.
    if (!smb->initContext(ctx)) {
        smb->freeContext(ctx, 0);
        return;
    }
    context_->smb = smb;
    context_->ctx = ctx;
}

TSmbNetBrowser::~TSmbNetBrowser() = default;

bool TSmbNetBrowser::readContainer(int resourceType, const TNetResource* parent,
                                   std::vector<TNetResource>& entries) {
    SMBCCTX* ctx = context_->ctx;
    if (!ctx)
        return false;
    const TSmbEntries* smb = context_->smb;
    const QByteArray url = parent ? parent->locator.toUtf8() : QByteArrayLiteral("smb://");
    // The context's opendir and readdir are fetched from the context on each call.
    SMBCFILE* dir = smb->opendir(ctx)(ctx, url.constData());
    if (!dir)
        return false;
    const QString parentName = parent ? parent->remoteName : QString();
    while (const smbc_dirent* d = smb->readdir(ctx)(ctx, dir)) {
        if (!typeWanted(d->smbc_type, resourceType))
            continue;
        const QString name = QString::fromUtf8(d->name);
        if (name.isEmpty())
            continue;
        TNetResource r;
        switch (d->smbc_type) {
        case SMBC_WORKGROUP:
            r.displayType = RESOURCEDISPLAYTYPE_DOMAIN;
            r.usage = RESOURCEUSAGE_CONTAINER;
            r.remoteName = name;
            r.locator = QStringLiteral("smb://") + name;
            break;
        case SMBC_SERVER:
            r.displayType = RESOURCEDISPLAYTYPE_SERVER;
            r.usage = RESOURCEUSAGE_CONTAINER;
            r.remoteName = QStringLiteral("\\\\") + name;
            r.locator = QStringLiteral("smb://") + name;
            break;
        default: // a share: listed, never opened
            r.displayType = RESOURCEDISPLAYTYPE_SHARE;
            r.usage = RESOURCEUSAGE_CONNECTABLE;
            // A share's name is built from its parent's remoteName; it gets no locator and is not
            // a container, so it is never walked.
            r.remoteName = parentName + QLatin1Char('\\') + name;
            break;
        }
        entries.push_back(r);
    }
    smb->closedir(ctx)(ctx, dir);
    // Empty when every entry was filtered out, which EnumNetContainer also treats as failure.
    return !entries.empty();
}

std::unique_ptr<TNetBrowser> MakeNetBrowser() {
    return std::make_unique<TSmbNetBrowser>();
}

} // namespace station
