#pragma once
// The trace reader's texts: where they are kept, and how each is found again without a copy.
#include "maintenance/TraceLog.h"

#include <vector>

namespace tracelog {

// Texts to their index in TLog::texts: open addressing, each slot with its text's hash, so that
// a probe compares the bytes of a text only when the hashes match.
class TTextIndex {
public:
    // The index of bytes, or -1.
    int find(QByteArrayView bytes, size_t hash, const QVector<QByteArrayView>& texts) const {
        if (slots_.empty())
            return -1;
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const TSlot& s = slots_[i];
            if (s.id < 0)
                return -1;
            if (s.hash == hash && texts[s.id] == bytes)
                return s.id;
        }
    }
    // id must not be in yet.
    void insert(size_t hash, int id) {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        for (size_t i = hash & mask_;; i = (i + 1) & mask_)
            if (slots_[i].id < 0) {
                slots_[i] = {hash, id};
                ++count_;
                return;
            }
    }

private:
    struct TSlot {
        size_t hash = 0;
        int id = -1;
    };
    void grow() {
        std::vector<TSlot> old = std::move(slots_);
        slots_.assign(std::max<size_t>(1024, old.size() * 2), TSlot());
        mask_ = slots_.size() - 1;
        for (const TSlot& s : old)
            if (s.id >= 0)
                for (size_t i = s.hash & mask_;; i = (i + 1) & mask_)
                    if (slots_[i].id < 0) {
                        slots_[i] = s;
                        break;
                    }
    }
    std::vector<TSlot> slots_;
    size_t mask_ = 0, count_ = 0;
};

} // namespace tracelog
