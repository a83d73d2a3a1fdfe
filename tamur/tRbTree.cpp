/*
 * Links, unlinks and walks the nodes of a red-black tree without knowing their keys or owning
 * their memory. A header node ties the tree together: its parent is the root, its left and right
 * are the leftmost and rightmost nodes, and the root's parent is the header. Insertion and erasure
 * first change the links, then restore equal black heights and the ban on red nodes with red
 * children by recolouring and rotating. The root is passed as a reference to header->parent, so a
 * rotation at the top updates the header too.
 */
#include "tamur/tRbTree.h"

namespace {
constexpr u8 kRed = tRbTree::kRed;
constexpr u8 kBlack = tRbTree::kBlack;

// Null children count as black leaves, so callers need no separate null test.
bool isBlack(const tRbNode* node) { return !node || node->colour == kBlack; }

// Replaces the child link of old's parent (or the root) by fresh.
void replaceChild(tRbNode* old, tRbNode* fresh, tRbNode*& root) {
  // The root must be tested first: its parent is the header, whose left and right are the extreme
  // nodes, not child links. fresh may be null, and its parent link is left to the caller.
  if (old == root)
    root = fresh;
  else if (old->parent->left == old)
    old->parent->left = fresh;
  else
    old->parent->right = fresh;
}

// A valid tree of 2^64 nodes is at most 128 levels deep; deeper means a cycle.
constexpr u32 kMaxDepth = 130;

struct tWalk {
  u64 nodes = 0;
  const char* violation = nullptr;
};

// Black height of the subtree below node (null counts as one black leaf), or
// 0 after recording a violation.
u32 checkSubtree(const tRbNode* node, const tRbNode* parent, u32 depth, tWalk& walk) {
  // A null leaf answers 1, which keeps 0 free to mean failure.
  if (!node) return 1;
  if (depth > kMaxDepth) {
    walk.violation = "tree deeper than any balanced tree";
    return 0;
  }
  ++walk.nodes;
  if (node->parent != parent) {
    walk.violation = "parent link does not point at the parent";
    return 0;
  }
  if (node->colour != kRed && node->colour != kBlack) {
    walk.violation = "colour is neither red nor black";
    return 0;
  }
  if (node->colour == kRed && !(isBlack(node->left) && isBlack(node->right))) {
    walk.violation = "red node has a red child";
    return 0;
  }
  u32 left = checkSubtree(node->left, node, depth + 1, walk);
  if (!left) return 0;
  u32 right = checkSubtree(node->right, node, depth + 1, walk);
  if (!right) return 0;
  if (left != right) {
    walk.violation = "black heights differ";
    return 0;
  }
  // A black node with two null children answers 2, a red one 1.
  return left + (node->colour == kBlack ? 1 : 0);
}
}  // namespace

// With left pointing at the header itself, begin equals end in an empty tree; the red colour is
// what isHeader tests first.
void tRbTree::initHeader(tRbNode* header) {
  header->colour = kRed;
  header->parent = nullptr;
  header->left = header;
  header->right = header;
}

bool tRbTree::isHeader(const tRbNode* node) {
  // Only the header is red with itself as its grandparent; an empty tree's
  // header has no parent at all.
  if (node->colour != kRed) return false;
  if (!node->parent) return node->left == node;
  // The root is its own grandparent too, but it is black, so the colour test above has already
  // ruled it out.
  return node->parent->parent == node;
}

void tRbTree::rotateLeft(tRbNode* node, tRbNode*& root) {
  tRbNode* pivot = node->right;
  node->right = pivot->left;
  if (pivot->left) pivot->left->parent = node;
  pivot->parent = node->parent;
  // This must come before node->parent changes, because replaceChild finds the link to update
  // through the old parent.
  replaceChild(node, pivot, root);
  pivot->left = node;
  node->parent = pivot;
}

void tRbTree::rotateRight(tRbNode* node, tRbNode*& root) {
  tRbNode* pivot = node->left;
  node->left = pivot->right;
  if (pivot->right) pivot->right->parent = node;
  pivot->parent = node->parent;
  replaceChild(node, pivot, root);
  pivot->right = node;
  node->parent = pivot;
}

void tRbTree::insertAndRebalance(tRbNode* node, tRbNode* parent, bool asLeft, tRbNode* header) {
  node->parent = parent;
  node->left = nullptr;
  node->right = nullptr;
  // A red node adds nothing to any black height, so only a red parent can need repair.
  node->colour = kRed;
  if (parent == header) {
    header->parent = node;
    header->left = node;
    header->right = node;
  } else if (asLeft) {
    parent->left = node;
    // A new smallest node can only hang to the left of the old smallest, so one comparison keeps
    // header->left right.
    if (parent == header->left) header->left = node;
  } else {
    parent->right = node;
    if (parent == header->right) header->right = node;
  }
  insertRebalance(node, header->parent);
}

void tRbTree::insertRebalance(tRbNode* node, tRbNode*& root) {
  node->colour = kRed;
  while (node != root && node->parent->colour == kRed) {
    // A red parent is never the root, so the grandparent is a real node.
    tRbNode* parent = node->parent;
    tRbNode* grand = parent->parent;
    if (parent == grand->left) {
      tRbNode* uncle = grand->right;
      // With a red uncle, recolouring keeps the black heights and moves the possible red-red pair
      // two levels up, to grand.
      if (!isBlack(uncle)) {
        parent->colour = kBlack;
        uncle->colour = kBlack;
        grand->colour = kRed;
        node = grand;
        continue;
      }
      // An inner child is first turned into an outer one. With grand 30, parent 10 and node 20,
      // this rotation puts 20 above 10; the one at grand then leaves 20 on top, black, with red
      // children 10 and 30.
      if (node == parent->right) {
        node = parent;
        rotateLeft(node, root);
        parent = node->parent;
      }
      parent->colour = kBlack;
      grand->colour = kRed;
      rotateRight(grand, root);
    } else {
      tRbNode* uncle = grand->left;
      if (!isBlack(uncle)) {
        parent->colour = kBlack;
        uncle->colour = kBlack;
        grand->colour = kRed;
        node = grand;
        continue;
      }
      if (node == parent->left) {
        node = parent;
        rotateRight(node, root);
        parent = node->parent;
      }
      parent->colour = kBlack;
      grand->colour = kRed;
      rotateLeft(grand, root);
    }
  }
  // Recolouring may have turned the root red; blackening it adds one to every path alike.
  root->colour = kBlack;
}

// Only unlinks node; the caller still has to destroy it, and must take its successor beforehand.
void tRbTree::eraseAndRebalance(tRbNode* node, tRbNode* header) {
  tRbNode*& root = header->parent;
  tRbNode* child;        // takes the place of the node that leaves its position
  tRbNode* childParent;  // child's parent afterwards (child may be null)
  u8 removedColour;

  if (node->left && node->right) {
    // Two children: the successor moves into node's place and takes its colour,
    // so the colour that leaves the tree is the successor's.
    tRbNode* next = minimum(node->right);
    // next is the smallest node of the right subtree, so it has no left child and only its right
    // child needs a new place.
    child = next->right;
    removedColour = next->colour;
    // When next is node's own right child it keeps its right subtree and becomes child's parent
    // itself. Otherwise next is lifted out first: erasing 20 with children 10 and 30, where 30 has
    // left child 25, hangs 25's right child under 30 and puts 25 in place of 20.
    if (next == node->right) {
      childParent = next;
    } else {
      childParent = next->parent;
      if (child) child->parent = childParent;
      childParent->left = child;
      next->right = node->right;
      node->right->parent = next;
    }
    next->left = node->left;
    node->left->parent = next;
    replaceChild(node, next, root);
    next->parent = node->parent;
    next->colour = node->colour;
    // node had two children, so it was neither the leftmost nor the rightmost.
  } else {
    child = node->left ? node->left : node->right;
    childParent = node->parent;
    removedColour = node->colour;
    if (child) child->parent = childParent;
    replaceChild(node, child, root);
    // The leftmost node has no left child, so the new leftmost is the smallest node below its
    // right child or, without one, its parent.
    if (header->left == node) header->left = child ? minimum(child) : childParent;
    if (header->right == node) header->right = child ? maximum(child) : childParent;
  }
  if (!root) {
    initHeader(header);
    return;
  }
  // Losing a red node changes no black height.
  if (removedColour == kRed) return;

  // One black is missing on the paths through child.
  while (child != root && isBlack(child)) {
    // child may be null, so its side is read from the parent's link. The sibling is never null,
    // because its side still has one black more than child's.
    if (child == childParent->left) {
      tRbNode* sibling = childParent->right;
      // A red sibling is rotated above childParent; its former child, which must be black, becomes
      // the new sibling for the cases below.
      if (sibling->colour == kRed) {
        sibling->colour = kBlack;
        childParent->colour = kRed;
        rotateLeft(childParent, root);
        sibling = childParent->right;
      }
      // Reddening the sibling takes one black from its side too, so the shortage moves up to
      // childParent. If that node is red, the loop ends and the last line blackens it.
      if (isBlack(sibling->left) && isBlack(sibling->right)) {
        sibling->colour = kRed;
        child = childParent;
        childParent = childParent->parent;
        continue;
      }
      // Only the near nephew is red; rotating it up gives the sibling a red far child, which the
      // final step needs.
      if (isBlack(sibling->right)) {
        sibling->left->colour = kBlack;
        sibling->colour = kRed;
        rotateRight(sibling, root);
        sibling = childParent->right;
      }
      // The rotation puts the sibling in childParent's place and colour. childParent, now black,
      // supplies the missing black on child's side, and the blackened far nephew replaces the one
      // the sibling gave.
      sibling->colour = childParent->colour;
      childParent->colour = kBlack;
      sibling->right->colour = kBlack;
      rotateLeft(childParent, root);
      break;
    } else {
      // Mirror image of the branch above, with left and right exchanged.
      tRbNode* sibling = childParent->left;
      if (sibling->colour == kRed) {
        sibling->colour = kBlack;
        childParent->colour = kRed;
        rotateRight(childParent, root);
        sibling = childParent->left;
      }
      if (isBlack(sibling->left) && isBlack(sibling->right)) {
        sibling->colour = kRed;
        child = childParent;
        childParent = childParent->parent;
        continue;
      }
      if (isBlack(sibling->left)) {
        sibling->right->colour = kBlack;
        sibling->colour = kRed;
        rotateLeft(sibling, root);
        sibling = childParent->left;
      }
      sibling->colour = childParent->colour;
      childParent->colour = kBlack;
      sibling->left->colour = kBlack;
      rotateRight(childParent, root);
      break;
    }
  }
  // A red child makes up for the missing black by turning black. After a break child may still be
  // null.
  if (child) child->colour = kBlack;
}

tRbNode* tRbTree::minimum(tRbNode* node) {
  while (node->left) node = node->left;
  return node;
}

tRbNode* tRbTree::maximum(tRbNode* node) {
  while (node->right) node = node->right;
  return node;
}

tRbNode* tRbTree::successor(const tRbNode* node) {
  if (node->right) return minimum(node->right);
  const tRbNode* up = node->parent;
  // Climbs while node is a right child, since such parents come earlier in the order.
  while (node == up->right) {
    node = up;
    up = up->parent;
  }
  // Climbing from the rightmost node ends at the header; when the root is the
  // rightmost node the loop overshoots to the root and node is the header.
  if (node->right != up) node = up;
  return const_cast<tRbNode*>(node);
}

tRbNode* tRbTree::predecessor(const tRbNode* node) {
  // Stepping back from the end gives the last node. The leftmost node has no predecessor, so
  // tMap::insert tests for it before calling.
  if (isHeader(node)) return node->right;
  if (node->left) return maximum(node->left);
  const tRbNode* up = node->parent;
  while (node == up->left) {
    node = up;
    up = up->parent;
  }
  return const_cast<tRbNode*>(up);
}

const char* tRbTree::findViolation(const tRbNode* header, u64 count) {
  if (!header) return count ? "no header but a count" : nullptr;
  if (header->colour != kRed) return "header is not red";
  const tRbNode* root = header->parent;
  if (!root) {
    if (header->left != header || header->right != header) return "empty tree's header links";
    return count ? "count of an empty tree is not 0" : nullptr;
  }
  if (root->parent != header) return "root's parent is not the header";
  if (root->colour != kBlack) return "root is not black";
  tWalk walk;
  checkSubtree(root, header, 0, walk);
  if (walk.violation) return walk.violation;
  // minimum and maximum would loop forever on a cycle, so they run only after the depth-limited
  // walk has found none.
  if (header->left != minimum(const_cast<tRbNode*>(root))) return "header left is not leftmost";
  if (header->right != maximum(const_cast<tRbNode*>(root))) return "header right is not rightmost";
  if (walk.nodes != count) return "count differs from the number of nodes";
  return nullptr;
}
