// Ordered map with unique keys, kept as a red-black tree, with a sticky
// allocation-failure flag in place of reporting.
#pragma once

#include <new>
#include <type_traits>

#include "tamur/tRbTree.h"
#include "tamur/tVector.h"  // elementAllocFailed
#include "taorda/quarks/tMemory.h"

template <class Key, class Value>
struct tMapNode : tRbNode {
  tMapNode(const Key& k, const Value& v) : tRbNode{}, key(k), value(v) {}
  Key key;
  Value value;
};

// Walks the nodes in key order; the end is the header (null for a map whose
// header could not be allocated, where begin is null too).
template <class NodeT>
class tMapIterator {
 public:
  tMapIterator() : node_(nullptr) {}
  explicit tMapIterator(const tRbNode* node) : node_(const_cast<tRbNode*>(node)) {}
  // iterator converts to const_iterator, not the other way round
  template <class Other,
            class = typename std::enable_if<std::is_convertible<Other*, NodeT*>::value>::type>
  tMapIterator(const tMapIterator<Other>& other) : node_(other.rbNode()) {}

  NodeT& operator*() const { return *static_cast<NodeT*>(node_); }
  NodeT* operator->() const { return static_cast<NodeT*>(node_); }
  tMapIterator& operator++() {
    node_ = tRbTree::successor(node_);
    return *this;
  }
  tMapIterator operator++(int) {
    tMapIterator old(*this);
    ++*this;
    return old;
  }
  tMapIterator& operator--() {
    node_ = tRbTree::predecessor(node_);
    return *this;
  }
  bool operator==(const tMapIterator& other) const { return node_ == other.node_; }
  bool operator!=(const tMapIterator& other) const { return node_ != other.node_; }

  tRbNode* rbNode() const { return node_; }

 private:
  tRbNode* node_;
};

// Less is a comparer struct: bool operator()(const Key&, const Key&) const.
template <class Key, class Value, class Less>
class tMap {
 public:
  typedef tMapNode<Key, Value> Node;
  typedef tMapIterator<Node> iterator;
  typedef tMapIterator<const Node> const_iterator;

  // node is null only when the insertion failed for want of memory; then
  // inserted is false too and allocFailed is set.
  struct tInsertResult {
    Node* node;
    bool inserted;
  };

  tMap() : allocFailed(0), header_(nullptr), count_(0) {
    // The header has a node's size, though only its links are ever used.
    void* memory = allocateMemoryFlagged(&allocFailed, sizeof(Node));
    if (!memory) return;
    header_ = new (memory) tRbNode{};
    tRbTree::initHeader(header_);
  }
  ~tMap() {
    clear();
    void* memory = header_;
    freeOwnedBuffer(&memory);
  }
  tMap(const tMap&) = delete;
  tMap& operator=(const tMap&) = delete;

  u64 count() const { return count_; }
  bool empty() const { return count_ == 0; }

  iterator begin() { return iterator(header_ ? header_->left : nullptr); }
  iterator end() { return iterator(header_); }
  const_iterator begin() const { return const_iterator(header_ ? header_->left : nullptr); }
  const_iterator end() const { return const_iterator(header_); }

  // A key equal to a present one (neither orders below the other) leaves the
  // map as it is and answers the present node with inserted false.
  [[nodiscard]] tInsertResult insert(const Key& key, const Value& value) {
    if (!header_) return {nullptr, false};
    tRbNode* parent = header_;
    bool goLeft = true;
    for (tRbNode* at = header_->parent; at;) {
      parent = at;
      goLeft = less_(key, asNode(at)->key);
      at = goLeft ? at->left : at->right;
    }
    // Only the node just before the new position can hold an equal key.
    tRbNode* before = parent;
    bool hasBefore = true;
    if (goLeft) {
      if (parent == header_->left)
        hasBefore = false;
      else
        before = tRbTree::predecessor(parent);
    }
    if (hasBefore && !less_(asNode(before)->key, key)) return {asNode(before), false};

    Node* fresh = makeNode(key, value);
    if (!fresh) return {nullptr, false};
    tRbTree::insertAndRebalance(fresh, parent, goLeft || parent == header_, header_);
    ++count_;
    return {fresh, true};
  }

  // Lower bound, then the equality check.
  iterator find(const Key& key) { return iterator(findNode(key)); }
  const_iterator find(const Key& key) const { return const_iterator(findNode(key)); }

  // Answers the node after the erased one.
  iterator erase(iterator position) {
    tRbNode* node = position.rbNode();
    if (!node || node == header_) return end();
    tRbNode* next = tRbTree::successor(node);
    tRbTree::eraseAndRebalance(node, header_);
    destroyNode(asNode(node));
    --count_;
    return iterator(next);
  }

  void clear() {
    if (!header_ || count_ == 0) return;
    eraseSubtree(header_->parent);
    tRbTree::initHeader(header_);
    count_ = 0;
  }

  // Null when the tree keeps the red-black rules, its header links, its count
  // and a strictly ascending key order; else what is broken. For tests.
  const char* findViolation() const {
    const char* violation = tRbTree::findViolation(header_, count_);
    if (violation || !header_) return violation;
    const_iterator previous = begin();
    for (const_iterator it = begin(); it != end(); ++it) {
      if (it != previous && !less_(previous->key, it->key)) return "keys out of order";
      previous = it;
    }
    return nullptr;
  }

  const tRbNode* header() const { return header_; }

  u8 allocFailed;

 private:
  static Node* asNode(tRbNode* node) { return static_cast<Node*>(node); }

  tRbNode* findNode(const Key& key) const {
    if (!header_) return nullptr;
    tRbNode* bound = header_;
    for (tRbNode* at = header_->parent; at;) {
      if (less_(asNode(at)->key, key)) {
        at = at->right;
      } else {
        bound = at;
        at = at->left;
      }
    }
    if (bound == header_ || less_(key, asNode(bound)->key)) return header_;
    return bound;
  }

  // A node whose key or value copy came out unusable is not linked: a key
  // without its text would sit out of order.
  Node* makeNode(const Key& key, const Value& value) {
    void* memory = allocateMemoryFlagged(&allocFailed, sizeof(Node));
    if (!memory) return nullptr;
    Node* node = new (memory) Node(key, value);
    if (elementAllocFailed(node->key) || elementAllocFailed(node->value)) {
      destroyNode(node);
      allocFailed = 1;
      return nullptr;
    }
    return node;
  }

  static void destroyNode(Node* node) {
    node->~Node();
    void* memory = node;
    freeOwnedBuffer(&memory);
  }

  // Recursion follows right children only; the left spine is a loop, so the
  // depth stays within the tree's height.
  static void eraseSubtree(tRbNode* node) {
    while (node) {
      eraseSubtree(node->right);
      tRbNode* left = node->left;
      destroyNode(asNode(node));
      node = left;
    }
  }

  tRbNode* header_;
  u64 count_;
  Less less_;
};
