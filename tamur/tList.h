// Circular doubly linked list with a heap sentinel and a sticky
// allocation-failure flag. It keeps no count.
#pragma once

#include <new>
#include <type_traits>

#include "tamur/tVector.h"  // elementAllocFailed
#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"

struct tListLinks {
  tListLinks* next;
  tListLinks* prev;
};

template <class T>
struct tListNode : tListLinks {
  explicit tListNode(const T& v) : tListLinks{}, value(v) {}
  T value;
};

// The end is the sentinel (null for a list whose sentinel could not be
// allocated, where begin is null too).
template <class ValueT, class T>
class tListIterator {
 public:
  tListIterator() : links_(nullptr) {}
  explicit tListIterator(const tListLinks* links) : links_(const_cast<tListLinks*>(links)) {}
  // iterator converts to const_iterator, not the other way round
  template <class Other,
            class = typename std::enable_if<std::is_convertible<Other*, ValueT*>::value>::type>
  tListIterator(const tListIterator<Other, T>& other) : links_(other.links()) {}

  ValueT& operator*() const { return static_cast<tListNode<T>*>(links_)->value; }
  ValueT* operator->() const { return &static_cast<tListNode<T>*>(links_)->value; }
  tListIterator& operator++() {
    links_ = links_->next;
    return *this;
  }
  // Answers the current node and moves on, so the loop may erase what it got.
  tListIterator operator++(int) {
    tListIterator old(*this);
    links_ = links_->next;
    return old;
  }
  bool operator==(const tListIterator& other) const { return links_ == other.links_; }
  bool operator!=(const tListIterator& other) const { return links_ != other.links_; }

  tListLinks* links() const { return links_; }

 private:
  tListLinks* links_;
};

template <class T>
class tList {
 public:
  typedef tListNode<T> Node;
  typedef tListIterator<T, T> iterator;
  typedef tListIterator<const T, T> const_iterator;

  tList() : allocFailed(0), sentinel_(nullptr) {
    // The sentinel has a node's size, though only its links are ever used.
    void* memory = allocateMemoryFlagged(&allocFailed, sizeof(Node));
    if (!memory) return;
    sentinel_ = new (memory) tListLinks{};
    sentinel_->next = sentinel_;
    sentinel_->prev = sentinel_;
  }
  ~tList() {
    clear();
    void* memory = sentinel_;
    freeOwnedBuffer(&memory);
  }
  tList(const tList&) = delete;
  tList& operator=(const tList&) = delete;

  bool empty() const { return !sentinel_ || sentinel_->next == sentinel_; }

  iterator begin() { return iterator(sentinel_ ? sentinel_->next : nullptr); }
  iterator end() { return iterator(sentinel_); }
  const_iterator begin() const { return const_iterator(sentinel_ ? sentinel_->next : nullptr); }
  const_iterator end() const { return const_iterator(sentinel_); }

  // A failed allocation sets allocFailed and leaves the list as it was.
  void pushBack(const T& value) {
    if (!sentinel_) return;
    void* memory = allocateMemoryFlagged(&allocFailed, sizeof(Node));
    if (!memory) return;
    Node* node = new (memory) Node(value);
    node->next = sentinel_;
    node->prev = sentinel_->prev;
    sentinel_->prev->next = node;
    sentinel_->prev = node;
  }

  // Answers the node after the erased one.
  iterator erase(iterator position) {
    tListLinks* links = position.links();
    if (!links || links == sentinel_) return end();
    tListLinks* next = links->next;
    links->prev->next = next;
    next->prev = links->prev;
    destroyNode(links);
    return iterator(next);
  }

  void clear() {
    if (!sentinel_) return;
    for (tListLinks* links = sentinel_->next; links != sentinel_;) {
      tListLinks* next = links->next;
      destroyNode(links);
      links = next;
    }
    sentinel_->next = sentinel_;
    sentinel_->prev = sentinel_;
  }

  // -52000 when this list's flag or that of any value is set.
  void checkAllocation(tStatus& status) const {
    bool failed = allocFailed != 0;
    for (const_iterator it = begin(); it != end() && !failed; ++it)
      failed = elementAllocFailed(*it);
    if (failed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  }

  u8 allocFailed;

 private:
  static void destroyNode(tListLinks* links) {
    static_cast<Node*>(links)->~Node();
    void* memory = links;
    freeOwnedBuffer(&memory);
  }

  tListLinks* sentinel_;
};
