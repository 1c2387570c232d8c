#pragma once
// The walk of the network's browse tree (networks, domains, servers, shares) that lists the
// names of the servers found. The tree is read through TNetBrowser so that tests can hand in a
// tree of their own: the real one (SMB, through libsmbclient) must never run in a test.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace station {

// Resource types.
inline constexpr int RESOURCETYPE_ANY = 0;
inline constexpr int RESOURCETYPE_DISK = 1;
inline constexpr int RESOURCETYPE_PRINT = 2;
// Display types.
inline constexpr int RESOURCEDISPLAYTYPE_GENERIC = 0;
inline constexpr int RESOURCEDISPLAYTYPE_DOMAIN = 1;
inline constexpr int RESOURCEDISPLAYTYPE_SERVER = 2;
inline constexpr int RESOURCEDISPLAYTYPE_SHARE = 3;
inline constexpr int RESOURCEDISPLAYTYPE_NETWORK = 6;
// Usage flags.
inline constexpr int RESOURCEUSAGE_CONNECTABLE = 1;
inline constexpr int RESOURCEUSAGE_CONTAINER = 2;

// One entry of the browse tree. A server's remote name is two backslashes and its name.
struct TNetResource {
    int displayType = RESOURCEDISPLAYTYPE_GENERIC;
    int usage = 0;
    QString remoteName;
    QString locator; // where the browser finds the entry again; opaque to the walk
};

class TNetBrowser {
public:
    virtual ~TNetBrowser() = default;
    // Reads one batch of the entries of a container (parent nullptr: the root of the network).
    // False when the container cannot be opened or read, or holds nothing.
    virtual bool readContainer(int resourceType, const TNetResource* parent,
                               std::vector<TNetResource>& entries) = 0;
};

// The entries of one container, read in one batch; false with no entries on any failure.
bool EnumNetContainer(TNetBrowser& browser, int resourceType, const TNetResource* parent,
                      std::vector<TNetResource>& entries);

// Walks the tree depth first from the root and appends to `lines` the remote names of the
// entries whose display type is `displayType` (0: every entry), in the order listed. Nothing
// is cleared, sorted or de-duplicated; failures only mean fewer names.
void GetNetResourceNames(TNetBrowser& browser, int resourceType, int displayType, QStringList& lines);

// The SMB network seen through libsmbclient, as an anonymous (guest) client: workgroups, their
// servers and the servers' shares.
class TSmbNetBrowser final : public TNetBrowser {
public:
    TSmbNetBrowser();
    ~TSmbNetBrowser() override;
    TSmbNetBrowser(const TSmbNetBrowser&) = delete;
    TSmbNetBrowser& operator=(const TSmbNetBrowser&) = delete;

    bool readContainer(int resourceType, const TNetResource* parent,
                       std::vector<TNetResource>& entries) override;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The platform's browser.
std::unique_ptr<TNetBrowser> MakeNetBrowser();

} // namespace station
