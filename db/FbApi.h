#pragma once
// Thin access to the Firebird client library's C++ interface: the master interface, a status
// holder that turns errors into TFbError, and owning pointers for every interface kind.
#include "db/FbError.h"

#include <firebird/Interface.h>
#include <memory>

namespace db::fbapi {

Firebird::IMaster* master();
Firebird::IUtil* util();
// The dispatcher provider, created once and kept for the life of the process.
Firebird::IProvider* provider();

// Builds a TFbError from a status vector.
TFbError errorFromStatus(const intptr_t* errors);

// A status object for one call chain; check() throws TFbError when the last call failed.
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
    Firebird::CheckStatusWrapper* get() { return &wrapper_; }
    bool failed() const;
    void check();
    void clear() { wrapper_.init(); }

private:
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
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
