/*
 * Gives memory to big arrays. A request of at least 1 MiB is rounded up to whole 2 MiB pages,
 * aligned on 2 MiB and then advised as huge pages where Linux offers this. A smaller request goes
 * to malloc, and release frees both kinds with free.
 */
#include "maintenance/BigBlocks.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace bigblocks {

void adviseHuge(void* p, size_t bytes) {
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    // p is rounded up and the block's end rounded down to 2 MiB, so only whole huge pages inside
    // the block are advised.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (p && end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin,
                MADV_HUGEPAGE); // advice: its failure changes nothing
#else
    Q_UNUSED(p);
    Q_UNUSED(bytes);
#endif
}

void* allocate(size_t bytes) {
    void* p = nullptr;
    if (bytes >= kHuge / 2) {
        // A request of 3 MiB becomes 4 MiB, since aligned_alloc is given a size that is a multiple
        // of the alignment.
        bytes = (bytes + kHuge - 1) & ~(kHuge - 1);
        p = std::aligned_alloc(kHuge, bytes);
        if (p)
            adviseHuge(p, bytes);
    } else {
        p = std::malloc(std::max<size_t>(bytes, 1));
    }
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release(void* p) {
    std::free(p);
}

} // namespace bigblocks
