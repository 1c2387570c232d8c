#pragma once
// Thin access to the Firebird client library's C++ interface: the master interface, a status
// holder that turns errors into TFbError, and owning pointers for every interface kind.
// The library is loaded at run time, on the first use of master(): the program starts, and
// its tabs that need no database work, on a machine where it is missing.
#include "db/FbError.h"

#include <QStringList>
#include <firebird/Interface.h>
#include <memory>
#include <optional>

namespace db::fbapi {

// Names another client library file to load instead of the usual names (tests, odd installs).
inline constexpr char kClientLibraryVariable[] = "OPS_FBCLIENT_LIBRARY";
// The files tried, in order: the variable's value alone when it is set, else the usual names.
QStringList clientLibraryNames();

// The only entry into the client library: loads it on first use. Throws TDbError with a French
// explanation when it cannot be loaded (every later call tries again).
Firebird::IMaster* master();
Firebird::IUtil* util();
// The dispatcher provider, created once and kept for the life of the process.
Firebird::IProvider* provider();

// A function the client library calls before it shuts itself down (non-zero refuses); set
// before the first attach or later, it is registered once the library is loaded.
using ShutdownConfirmation = int (*)(const int reason, const int mask, void* arg);
void setShutdownConfirmation(ShutdownConfirmation confirm);

// Builds a TFbError from a status vector.
TFbError errorFromStatus(const intptr_t* errors);

// A status object for one call chain; check() throws TFbError when the last call failed.
// The client library's status is taken at first use, so that an object holding a Status can
// be made without the library (the window's statements exist before any connection).
class Status {
public:
    Status() = default;
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::CheckStatusWrapper* operator&() { return get(); }
    Firebird::CheckStatusWrapper* get();
    bool failed() const;
    void check();
    void clear();

private:
    Firebird::IStatus* status_ = nullptr;
    std::optional<Firebird::CheckStatusWrapper> wrapper_;
};

struct ReleaseDeleter {
    template <class T> void operator()(T* p) const {
        if (p)
            p->release();
    }
};
struct DisposeDeleter {
    template <class T> void operator()(T* p) const {
        if (p)
            p->dispose();
    }
};
template <class T> using Ref = std::unique_ptr<T, ReleaseDeleter>;
template <class T> using Owned = std::unique_ptr<T, DisposeDeleter>;

// Parameter-block builder (DPB, SPB, TPB) owned for one use.
using XpbBuilder = Owned<Firebird::IXpbBuilder>;
XpbBuilder newBuilder(unsigned kind, const unsigned char* buf = nullptr, unsigned len = 0);

} // namespace db::fbapi
