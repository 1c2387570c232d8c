#pragma once
// Memory for the large results of the readers (a trace of a hundred megabytes makes tens of
// megabytes of rows). Filled once from start to end, such memory costs more in page faults than
// in writing: where the kernel allows it, it is asked to back it with huge pages, one fault per
// 2 MiB instead of one per 4 KiB, and large blocks start on such a page. Room reserved and never
// touched costs no memory.
#include <QtGlobal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace bigblocks {

constexpr size_t kHuge = size_t(2) << 20;

// Advice only: the whole huge pages inside [p, p + bytes), if any; nothing on other systems.
void adviseHuge(void* p, size_t bytes);

// v.reserve(n) for a vector of the library, the whole huge pages of its room advised as above.
template <class V> void reserveAdvised(V& v, qsizetype n) {
    if (n <= v.capacity())
        return;
    v.reserve(n);
    adviseHuge(v.data(), size_t(v.capacity()) * sizeof(*v.data()));
}

// At least bytes (a multiple of kHuge when large, starting on a huge page then); throws
// std::bad_alloc. Uninitialised; freed by release().
void* allocate(size_t bytes);
void release(void* p);

// An array of plain values for a reader's rows: its room comes from allocate(), and copies
// share it (a result is not changed once read; a change to a shared array copies it first).
template <class T> class TBigArray {
    static_assert(std::is_trivially_copyable_v<T>, "moved by their bytes");

public:
    qsizetype size() const { return d_ ? d_->size : 0; }
    bool isEmpty() const { return size() == 0; }
    qsizetype capacity() const { return d_ ? d_->capacity : 0; }
    const T* constData() const { return d_ ? d_->data : nullptr; }
    const T* begin() const { return constData(); }
    const T* end() const { return constData() + size(); }
    const T& operator[](qsizetype i) const { return d_->data[i]; }
    const T& back() const { return d_->data[d_->size - 1]; }
    // A value to change in place.
    T& ref(qsizetype i) { return own(0)->data[i]; }
    void reserve(qsizetype n) {
        if (n > capacity())
            regrow(n);
    }
    void push_back(const T& v) { own(1)->data[d_->size++] = v; }
    // Grows by n values, left uninitialised; returns the first of them.
    T* grow(qsizetype n) {
        T* at = own(n)->data + d_->size;
        d_->size += n;
        return at;
    }
    void clear() { d_.reset(); }

private:
    struct TBlock {
        T* data = nullptr;
        qsizetype size = 0, capacity = 0;
        ~TBlock() { release(data); }
    };
    // The block, not shared, with room for n more.
    TBlock* own(qsizetype n) {
        if (!d_ || d_.use_count() > 1 || d_->size + n > d_->capacity)
            regrow(std::max<qsizetype>(size() + n, capacity() < 1024 ? 1024 : capacity() * 2));
        return d_.get();
    }
    void regrow(qsizetype n) {
        auto b = std::make_shared<TBlock>();
        b->data = static_cast<T*>(allocate(size_t(n) * sizeof(T)));
        b->capacity = n;
        b->size = size();
        if (b->size > 0)
            std::memcpy(static_cast<void*>(b->data), d_->data, size_t(b->size) * sizeof(T));
        d_ = std::move(b);
    }
    std::shared_ptr<TBlock> d_;
};

} // namespace bigblocks
