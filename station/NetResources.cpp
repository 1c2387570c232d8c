#include "station/NetResources.h"

#include <libsmbclient.h>

namespace station {

bool EnumNetContainer(TNetBrowser& browser, int resourceType, const TNetResource* parent,
                      std::vector<TNetResource>& entries) {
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
    if (!EnumNetContainer(browser, resourceType, parent, entries))
        return;
    for (const TNetResource& entry : entries) {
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

} // namespace

struct TSmbNetBrowser::Context {
    SMBCCTX* ctx = nullptr;
    ~Context() {
        if (ctx)
            smbc_free_context(ctx, 1);
    }
};

TSmbNetBrowser::TSmbNetBrowser() : context_(std::make_unique<Context>()) {
    SMBCCTX* ctx = smbc_new_context();
    if (!ctx)
        return;
    smbc_setFunctionAuthDataWithContext(ctx, anonymousAuth);
    smbc_setTimeout(ctx, 5000);
    smbc_setOptionUseKerberos(ctx, 0);
    if (!smbc_init_context(ctx)) {
        smbc_free_context(ctx, 0);
        return;
    }
    context_->ctx = ctx;
}

TSmbNetBrowser::~TSmbNetBrowser() = default;

bool TSmbNetBrowser::readContainer(int resourceType, const TNetResource* parent,
                                   std::vector<TNetResource>& entries) {
    SMBCCTX* ctx = context_->ctx;
    if (!ctx)
        return false;
    const QByteArray url = parent ? parent->locator.toUtf8() : QByteArrayLiteral("smb://");
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url.constData());
    if (!dir)
        return false;
    const QString parentName = parent ? parent->remoteName : QString();
    while (const smbc_dirent* d = smbc_getFunctionReaddir(ctx)(ctx, dir)) {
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
            r.remoteName = parentName + QLatin1Char('\\') + name;
            break;
        }
        entries.push_back(r);
    }
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    return !entries.empty();
}

std::unique_ptr<TNetBrowser> MakeNetBrowser() {
    return std::make_unique<TSmbNetBrowser>();
}

} // namespace station
