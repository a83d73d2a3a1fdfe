#include "tamur/tAliasRecord.h"

#include <cstring>
#include <utility>

namespace {
// Ranges this short are left to the final insertion sort.
constexpr i64 kInsertionRange = 16;

bool nameLess(const tString& a, const tString& b) { return stricmpAscii(a.cStr(), b.cStr()) < 0; }

bool recordLess(const tAliasRecord& a, const tAliasRecord& b) {
  return nameLess(a.resourceName, b.resourceName);
}

bool sameBytes(const tString& a, const tString& b) {
  return a.size() == b.size() && (a.size() == 0 || memcmp(a.data(), b.data(), a.size()) == 0);
}

// Moving a record swaps its strings' buffers, so no step below allocates.
void swapRecords(tAliasRecord& a, tAliasRecord& b) { std::swap(a, b); }

const tString& medianName(const tAliasRecord& a, const tAliasRecord& b, const tAliasRecord& c) {
  if (recordLess(a, b)) {
    if (recordLess(b, c)) return b.resourceName;
    return recordLess(a, c) ? c.resourceName : a.resourceName;
  }
  if (recordLess(a, c)) return a.resourceName;
  return recordLess(b, c) ? c.resourceName : b.resourceName;
}

// No bounds checks: the pivot is the median of three records of the range, so
// each scan meets a record that stops it before leaving the range.
tAliasRecord* unguardedPartition(tAliasRecord* first, tAliasRecord* last, const tString& pivot) {
  for (;;) {
    while (nameLess(first->resourceName, pivot)) ++first;
    --last;
    while (nameLess(pivot, last->resourceName)) --last;
    if (!(first < last)) return first;
    swapRecords(*first, *last);
    ++first;
  }
}

void siftDown(tAliasRecord* base, i64 hole, i64 n) {
  for (;;) {
    i64 child = 2 * hole + 1;
    if (child >= n) return;
    if (child + 1 < n && recordLess(base[child], base[child + 1])) ++child;
    if (!recordLess(base[hole], base[child])) return;
    swapRecords(base[hole], base[child]);
    hole = child;
  }
}

void heapSort(tAliasRecord* first, tAliasRecord* last) {
  i64 n = last - first;
  for (i64 i = n / 2 - 1; i >= 0; --i) siftDown(first, i, n);
  for (i64 end = n - 1; end > 0; --end) {
    swapRecords(first[0], first[end]);
    siftDown(first, 0, end);
  }
}

void introsortLoop(tAliasRecord* first, tAliasRecord* last, i64 depthLimit) {
  while (last - first > kInsertionRange) {
    if (depthLimit == 0) {
      heapSort(first, last);
      return;
    }
    --depthLimit;
    tString pivot(medianName(*first, first[(last - first) / 2], *(last - 1)));
    // A pivot without its text is no record of the range and would let the
    // unguarded scans run off its ends.
    if (!pivot.hasBuffer()) {
      heapSort(first, last);
      return;
    }
    tAliasRecord* cut = unguardedPartition(first, last, pivot);
    introsortLoop(cut, last, depthLimit);
    last = cut;
  }
}

// The caller guarantees a record no larger than *at somewhere before it.
void unguardedLinearInsert(tAliasRecord* at) {
  tAliasRecord moving(std::move(*at));
  for (; recordLess(moving, *(at - 1)); --at) *at = std::move(*(at - 1));
  *at = std::move(moving);
}

void guardedInsertionSort(tAliasRecord* first, tAliasRecord* last) {
  for (tAliasRecord* next = first + 1; next < last; ++next) {
    tAliasRecord moving(std::move(*next));
    tAliasRecord* at = next;
    for (; at != first && recordLess(moving, *(at - 1)); --at) *at = std::move(*(at - 1));
    *at = std::move(moving);
  }
}

i64 floorLog2(i64 n) {
  i64 log = 0;
  while (n > 1) {
    n >>= 1;
    ++log;
  }
  return log;
}
}  // namespace

void sortAliasRecords(tAliasRecord* first, tAliasRecord* last) {
  i64 n = last - first;
  if (n <= 1) return;
  introsortLoop(first, last, 2 * floorLog2(n));
  if (n > kInsertionRange) {
    // The partitions leave the smallest record among the first 16, which stops
    // every later unguarded insertion.
    guardedInsertionSort(first, first + kInsertionRange);
    for (tAliasRecord* at = first + kInsertionRange; at < last; ++at) unguardedLinearInsert(at);
  } else {
    guardedInsertionSort(first, last);
  }
}

void diffAliasRecords(const tVector<tAliasRecord>& oldRecords,
                      const tVector<tAliasRecord>& newRecords, tVector<tString>& out,
                      tStatus& status) {
  if (status.isError()) return;
  const tAliasRecord* oldAt = oldRecords.begin();
  const tAliasRecord* newAt = newRecords.begin();
  const tAliasRecord* oldEnd = oldRecords.end();
  const tAliasRecord* newEnd = newRecords.end();
  while (oldAt != oldEnd && newAt != newEnd) {
    i32 order = stricmpAscii(oldAt->resourceName.cStr(), newAt->resourceName.cStr());
    if (order < 0) {
      out.pushBack((oldAt++)->resourceName);
    } else if (order > 0) {
      out.pushBack((newAt++)->resourceName);
    } else {
      // A change of case in the alias is a change; one in the name is not.
      if (!sameBytes(oldAt->alias, newAt->alias)) out.pushBack(newAt->resourceName);
      ++oldAt;
      ++newAt;
    }
  }
  for (; oldAt != oldEnd; ++oldAt) out.pushBack(oldAt->resourceName);
  for (; newAt != newEnd; ++newAt) out.pushBack(newAt->resourceName);
  // The names' copies can fail as well as the vector's growth.
  out.checkAllocation(status);
}
