#include "TaVelSrv/broker/tIndexBroker.h"

#include <atomic>
#include <cstring>
#include <new>

#include "taorda/quarks/tMemory.h"

namespace {

// The parts of a name split at every ':' not preceded by a backslash; the
// parent check needs at most the first three, and whether there are more.
struct tNameParts {
  const char* begin[3];
  u64 length[3];
  u32 count;  // 4 stands for "more than three"
};

// An escaped colon stays in its part together with the backslash: a:b\:c:d gives a, b\:c and d
// with a count of 3. The pointers lead into name's own text, so the parts are usable only while
// name lives unchanged.
tNameParts splitName(const tString& name) {
  tNameParts parts = {};
  const char* text = name.cStr();
  u64 size = name.size();
  u64 start = 0;
  for (u64 i = 0; i <= size; ++i) {
    bool separator = i < size && text[i] == ':' && !(i > 0 && text[i - 1] == '\\');
    // The round with i equal to size closes the last part, so an empty name counts as one part of
    // length 0.
    if (i < size && !separator) continue;
    if (parts.count < 3) {
      parts.begin[parts.count] = text + start;
      parts.length[parts.count] = i - start;
    }
    if (parts.count < 4) ++parts.count;
    start = i + 1;
  }
  return parts;
}

bool samePart(const tNameParts& a, const tNameParts& b, int i) {
  return a.length[i] == b.length[i] && memcmp(a.begin[i], b.begin[i], a.length[i]) == 0;
}

}  // namespace

bool tByteWiseLess::operator()(const tString& a, const tString& b) const {
  u64 n = a.size() < b.size() ? a.size() : b.size();
  int c = n ? memcmp(a.cStr(), b.cStr(), n) : 0;
  return c < 0 || (c == 0 && a.size() < b.size());
}

bool tKeptNameLess::operator()(const tKeptName& a, const tKeptName& b) const {
  // An index can pass from one name to another over time; the name as second key gives each such
  // pair its own entry.
  if (a.index != b.index) return a.index < b.index;
  return tByteWiseLess()(a.name, b.name);
}

void tIndexBroker::initialize(tStatus& status) {
  lock_.initialize(status);
  // The maps report a failed allocation only through their flags, so these become a status before
  // the free range is added.
  if (names_.allocFailed || keptNames_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  if (status.isError()) return;
  freeRanges_.pushBack(tIndexRange{0, kHighestIndex});
  freeRanges_.checkAllocation(status);
}

tIndexBroker::~tIndexBroker() { lock_.destroy(); }

u32 tIndexBroker::getResourceIndex(const tString& name, tStatus& status) {
  if (status.isError()) return 0;
  tNameMap::iterator known = names_.find(name);
  if (known != names_.end()) {
    ++known->value.references;
    return known->value.index;
  }
  if (freeRanges_.empty()) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return 0;
  }
  // The ranges ascend, so the first one starts with the lowest free index: with 3 to 3 and 7 to
  // 500000 free, the next two new names get 3 and then 7.
  tIndexRange& first = freeRanges_[0];
  u32 index = first.low;
  tNameMap::tInsertResult added = names_.insert(name, tBrokerSlot{index, 1});
  if (!added.inserted) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return 0;
  }
  // Taken only once the name is recorded, so a failed insert loses no index.
  if (first.low == first.high) {
    freeRanges_.erase(0);
  } else {
    ++first.low;
  }
  return index;
}

void tIndexBroker::releaseResourceIndex(const tString& name, tStatus& status) {
  if (status.isError()) return;
  tNameMap::iterator known = names_.find(name);
  if (known == names_.end()) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  if (--known->value.references > 0) return;
  // The index is read from the slot here, so the entry may be erased only afterwards.
  giveBack(known->value.index, status);
  names_.erase(known);
}

// Walks up the ranges to the first one that touches index or lies above it. The index must not be
// in a free range already.
void tIndexBroker::giveBack(u32 index, tStatus& status) {
  u64 n = freeRanges_.size();
  for (u64 i = 0; i < n; ++i) {
    tIndexRange& range = freeRanges_[i];
    // A range ending just below index would have matched one round earlier, so growing downwards
    // leaves no two ranges touching.
    if (index + 1 == range.low) {
      range.low = index;
      return;
    }
    if (range.high + 1 == index) {
      range.high = index;
      // Filling a gap of one index joins both sides: with 5 to 9 and 11 to 20 free, giving back 10
      // leaves 5 to 20.
      if (i + 1 < n && freeRanges_[i + 1].low == index + 1) {
        range.high = freeRanges_[i + 1].high;
        freeRanges_.erase(i + 1);
      }
      return;
    }
    if (index < range.low) {
      freeRanges_.insert(i, tIndexRange{index, index});
      freeRanges_.checkAllocation(status);
      return;
    }
  }
  freeRanges_.pushBack(tIndexRange{index, index});
  freeRanges_.checkAllocation(status);
}

// The result points at the map's own key and is good only until that name is released, which is
// why both callers copy it.
const tString* tIndexBroker::nameOf(u32 index) const {
  for (tNameMap::const_iterator it = names_.begin(); it != names_.end(); ++it) {
    if (it->value.index == index) return &it->key;
  }
  return nullptr;
}

void tIndexBroker::getResourceName(i32 index, tString& out, tStatus& status) {
  if (status.isError()) return;
  // A negative index is turned away before the cast, which would make a large positive number of
  // it.
  const tString* name = index >= 0 ? nameOf(static_cast<u32>(index)) : nullptr;
  if (!name) {
    // An unknown index empties out, whereas a status that already held an error leaves out as it
    // was.
    out.erase(0, out.size());
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  out = *name;
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

const char* tIndexBroker::keptResourceName(i32 index, tStatus& status) {
  if (status.isError()) return nullptr;
  const tString* name = index >= 0 ? nameOf(static_cast<u32>(index)) : nullptr;
  if (!name) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return nullptr;
  }
  tKeptName key{static_cast<u32>(index), *name};
  if (key.name.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  // The map's nodes never move and are freed only with the broker.
  tKeptNames::tInsertResult kept = keptNames_.insert(key, 0);
  // A pair kept before yields its existing node, so repeated calls return the same pointer. The
  // key is copied again into a new node, and that copy can fail on its own.
  if (!kept.node || kept.node->key.name.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return nullptr;
  }
  return kept.node->key.name.cStr();
}

// Looks for another name in use with the same first two parts. If index holds s:d:r, then s:d and
// s:d:q both count as sharing the parent, while s:e:r does not.
i32 tIndexBroker::checkParent(u32 index) {
  const tString* name = nameOf(index);
  if (!name) return kStatusInternal;
  tNameParts own = splitName(*name);
  if (own.count != 3 || own.length[0] == 0 || own.length[1] == 0 || own.length[2] == 0) {
    return kStatusInternal;
  }
  for (tNameMap::const_iterator it = names_.begin(); it != names_.end(); ++it) {
    if (it->value.index == index) continue;
    tNameParts other = splitName(it->key);
    if (other.count >= 2 && samePart(own, other, 0) && samePart(own, other, 1)) {
      return kStatusParentShared;
    }
  }
  return kStatusParentNotShared;
}
