// Linked into the test programs of the thread sanitizer tree only.
//
// QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child runs on its parent's
// memory, the parent thread suspended, until it execs. This clang's sanitizer intercepts clone()
// and re-initialises its per-thread state in the child, which with CLONE_VM is the parent
// thread's own: its internal check fails and the test program dies at a random QProcess start.
// Such a child is passed straight to the C library's clone, as glibc's posix_spawn does with its
// own: it runs on the suspended parent thread's state. Every other clone goes through the
// sanitizer's interceptor as before.
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, pid_t* parentTid,
                                   void* tls, pid_t* childTid);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list ap;
    va_start(ap, arg);
    pid_t* parentTid = va_arg(ap, pid_t*);
    void* tls = va_arg(ap, void*);
    pid_t* childTid = va_arg(ap, pid_t*);
    va_end(ap);
    if ((flags & (CLONE_VM | CLONE_VFORK)) != (CLONE_VM | CLONE_VFORK))
        return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
    using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto real = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
