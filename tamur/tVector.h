// Growable array of elements stored by value, with a sticky allocation-failure flag.
#pragma once

#include <new>
#include <utility>

#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"

// Elements that hold strings answer true when one of their allocations failed;
// other element types never do.
template <class T>
bool elementAllocFailed(const T&) {
  return false;
}

template <class T>
class tVector {
 public:
  tVector() : begin_(nullptr), end_(nullptr), allocFailed(0), capacityEnd_(nullptr) {}
  tVector(const tVector& other) : tVector() {
    allocFailed = other.allocFailed;
    if (other.size()) relocate(other.size(), other.begin_, other.size(), nullptr, 0);
  }
  tVector(tVector&& other) noexcept : tVector() { swap(other); }
  tVector& operator=(tVector other) noexcept {
    swap(other);
    return *this;
  }
  ~tVector() {
    clear();
    release();
  }

  u64 size() const { return static_cast<u64>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }
  u64 capacity() const { return static_cast<u64>(capacityEnd_ - begin_); }
  T* begin() { return begin_; }
  T* end() { return end_; }
  const T* begin() const { return begin_; }
  const T* end() const { return end_; }
  T& operator[](u64 i) { return begin_[i]; }
  const T& operator[](u64 i) const { return begin_[i]; }

  // Grows to size + max(size, 1); the old elements are destroyed only after the
  // new one is built, so appending an element of this vector is safe.
  void pushBack(const T& value) { insert(size(), value); }

  void insert(u64 pos, const T& value) {
    if (pos > size()) pos = size();
    if (end_ != capacityEnd_) {
      if (pos == size()) {
        new (end_) T(value);
      } else {
        T copy(value);  // value may be an element that the shift moves
        new (end_) T(std::move(*(end_ - 1)));
        for (T* p = end_ - 1; p > begin_ + pos; --p) *p = std::move(*(p - 1));
        begin_[pos] = std::move(copy);
      }
      ++end_;
      return;
    }
    u64 n = size();
    relocate(n + (n ? n : 1), begin_, pos, &value, 1);
  }

  // Room for count elements without moving them again; a failure sets allocFailed
  // and keeps the elements where they are.
  void reserve(u64 count) {
    if (count <= capacity()) return;
    if (count > ~static_cast<u64>(0) / sizeof(T)) {
      allocFailed = 1;
      return;
    }
    relocate(count, begin_, size(), nullptr, 0);
  }

  void erase(u64 pos) {
    if (pos >= size()) return;
    for (T* p = begin_ + pos; p + 1 < end_; ++p) *p = std::move(*(p + 1));
    --end_;
    end_->~T();
  }

  void clear() {
    for (T* p = begin_; p != end_; ++p) p->~T();
    end_ = begin_;
  }

  // -52000 when this vector's flag or that of any element is set.
  void checkAllocation(tStatus& status) const {
    bool failed = allocFailed != 0;
    for (const T* p = begin_; p != end_ && !failed; ++p) failed = elementAllocFailed(*p);
    if (failed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  }

  void swap(tVector& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(allocFailed, other.allocFailed);
    std::swap(capacityEnd_, other.capacityEnd_);
  }

 private:
  // Builds a new array of `count` slots holding src[0, pos), the `inserted`
  // elements, then the rest of this vector from pos; frees the old array last.
  bool relocate(u64 count, const T* src, u64 pos, const T* inserted, u64 nInserted) {
    u64 srcSize = (src == begin_) ? size() : pos;
    T* fresh = static_cast<T*>(allocateMemoryFlagged(&allocFailed, count * sizeof(T)));
    if (!fresh) return false;
    T* out = fresh;
    for (u64 i = 0; i < pos; ++i) new (out++) T(src[i]);
    for (u64 i = 0; i < nInserted; ++i) new (out++) T(inserted[i]);
    for (u64 i = pos; i < srcSize; ++i) new (out++) T(src[i]);
    clear();
    release();
    begin_ = fresh;
    end_ = out;
    capacityEnd_ = fresh + count;
    return true;
  }

  void release() {
    void* p = begin_;
    freeOwnedBuffer(&p);
    begin_ = end_ = capacityEnd_ = nullptr;
  }

  T* begin_;
  T* end_;

 public:
  u8 allocFailed;

 private:
  T* capacityEnd_;
};
