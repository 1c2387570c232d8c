#pragma once
// The trace reader's texts: where they are kept, and how each is found again without a copy.
#include "maintenance/BigBlocks.h"
#include "maintenance/TraceLog.h"

#include <cstdlib>
#include <memory>

namespace tracelog {

// The hash every text of the reader is looked up by.
inline size_t textHash(QByteArrayView bytes) {
    return qHash(bytes, 0x9e3779b9); // a seed: the faster of the library's hashes
}

// Texts to their index in a list of views: open addressing over slots of 8 bytes, each with
// the upper half of its text's hash, so that a probe compares bytes only when those match. The
// slots are zeroed by the system as they are first touched: room sized from a file costs
// nothing until it is used.
class TTextIndex {
public:
    // The index of bytes (hash = textHash(bytes)), or -1.
    int find(QByteArrayView bytes, size_t hash, const QByteArrayView* texts) const {
        if (!slots_)
            return -1;
        const quint32 tag = quint32(hash >> 32);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const TSlot s = slots_[i];
            if (s.idPlus1 == 0)
                return -1;
            if (s.tag == tag && texts[s.idPlus1 - 1] == bytes)
                return s.idPlus1 - 1;
        }
    }
    // id must not be in yet; texts[id] is its text (read again when the slots grow).
    void insert(size_t hash, int id, const QByteArrayView* texts) {
        if ((count_ + 1) * 2 > size_)
            rebuild(std::max<size_t>(1024, size_ * 2), texts);
        place(hash, id);
        ++count_;
    }
    // Brings the first slot of hash into the cache ahead of a find() or insert().
    void prefetch(size_t hash) const {
        if (slots_)
            __builtin_prefetch(&slots_[hash & mask_]);
    }
    // Room for n texts without growing.
    void reserve(size_t n, const QByteArrayView* texts) {
        size_t size = 1024;
        while (size < n * 2)
            size *= 2;
        if (size > size_)
            rebuild(size, texts);
    }

private:
    struct TSlot {
        quint32 tag;
        qint32 idPlus1; // 0: free
    };
    struct TFree {
        void operator()(TSlot* p) const { bigblocks::release(p); }
    };
    void place(size_t hash, int id) {
        for (size_t i = hash & mask_;; i = (i + 1) & mask_)
            if (slots_[i].idPlus1 == 0) {
                slots_[i] = {quint32(hash >> 32), id + 1};
                return;
            }
    }
    void rebuild(size_t size, const QByteArrayView* texts);
    std::unique_ptr<TSlot[], TFree> slots_;
    size_t size_ = 0, mask_ = 0, count_ = 0;
};

} // namespace tracelog
