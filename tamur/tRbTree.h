// Red-black tree machinery shared by the ordered maps. The tree has a header
// node: red, parent = root, left = leftmost, right = rightmost; in an empty tree
// left and right point at the header itself and parent is null.
#pragma once

#include "tavelsrv/tTypes.h"

struct tRbNode {
  u8 colour;  // kRed or kBlack
  tRbNode* parent;
  tRbNode* left;
  tRbNode* right;
};

class tRbTree {
 public:
  static constexpr u8 kRed = 0;
  static constexpr u8 kBlack = 1;

  static void initHeader(tRbNode* header);
  static bool isHeader(const tRbNode* node);

  // Both replace root when the rotated node was the root.
  static void rotateLeft(tRbNode* node, tRbNode*& root);
  static void rotateRight(tRbNode* node, tRbNode*& root);

  // Links node as the left or right child of parent (as the root when parent
  // is the header), keeps the leftmost and rightmost links and rebalances.
  static void insertAndRebalance(tRbNode* node, tRbNode* parent, bool asLeft, tRbNode* header);
  // node is red and already linked; restores the colour rules up to the root.
  static void insertRebalance(tRbNode* node, tRbNode*& root);

  // Unlinks node from the tree of header and restores the colour rules. The
  // caller destroys node afterwards.
  static void eraseAndRebalance(tRbNode* node, tRbNode* header);

  static tRbNode* minimum(tRbNode* node);
  static tRbNode* maximum(tRbNode* node);
  // In-order neighbours: the successor of the rightmost node is the header, the
  // predecessor of the header is the rightmost node.
  static tRbNode* successor(const tRbNode* node);
  static tRbNode* predecessor(const tRbNode* node);

  // Null when the tree of header keeps every structural rule (colours, black
  // height, parent, header and count); otherwise a short description of the
  // first broken rule. For tests; walks the whole tree.
  static const char* findViolation(const tRbNode* header, u64 count);
};
