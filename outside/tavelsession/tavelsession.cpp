// One process-wide handle space under one mutex. All state is static and
// zero-initialised, so nothing runs at load and nothing is left to free.
#include "tavelsrv/tavelsession.h"

#include <pthread.h>

#include <cstdint>

namespace {

constexpr uint32_t kIndexCount = 65536;
constexpr uint32_t kIndexShift = TAVELSESSION_INDEX_SHIFT;
constexpr uint32_t kTagMask = TAVELSESSION_TAG_MASK;
constexpr uint32_t kFlagBits = TAVELSESSION_FLAG_BITS;
constexpr uint32_t kWordBits = 64;
constexpr uint32_t kUsedWords = kIndexCount / kWordBits;
constexpr uint32_t kFullWords = kUsedWords / kWordBits;
constexpr uint64_t kAllSet = ~uint64_t{0};

pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;

// REQUIRES: gMutex held for every variable below.
bool gInitialized;
// Bit set: the index is handed out.
uint64_t gUsed[kUsedWords];
// Bit set: the matching word of gUsed is full, so the lowest free index is
// found in two scans of at most 16 and 1 words.
uint64_t gFull[kFullWords];
// Tag of the last handle given out per index. Kept across finalize so that a
// handle from before it is not handed out again soon after the next start.
uint16_t gLastTag[kIndexCount];

class tLock {
 public:
  tLock() { pthread_mutex_lock(&gMutex); }
  ~tLock() { pthread_mutex_unlock(&gMutex); }
  tLock(const tLock&) = delete;
  tLock& operator=(const tLock&) = delete;
};

uint32_t lowestBit(uint64_t word) { return static_cast<uint32_t>(__builtin_ctzll(word)); }

bool isUsed(uint32_t index) { return (gUsed[index / kWordBits] >> (index % kWordBits)) & 1u; }

// REQUIRES: gMutex held. Returns kIndexCount when every index is used.
uint32_t takeLowestFreeIndex() {
  for (uint32_t f = 0; f < kFullWords; ++f) {
    if (gFull[f] == kAllSet) {
      continue;
    }
    const uint32_t word = f * kWordBits + lowestBit(~gFull[f]);
    const uint32_t bit = lowestBit(~gUsed[word]);
    gUsed[word] |= uint64_t{1} << bit;
    if (gUsed[word] == kAllSet) {
      gFull[f] |= uint64_t{1} << (word % kWordBits);
    }
    return word * kWordBits + bit;
  }
  return kIndexCount;
}

// REQUIRES: gMutex held.
void freeIndex(uint32_t index) {
  const uint32_t word = index / kWordBits;
  gUsed[word] &= ~(uint64_t{1} << (index % kWordBits));
  gFull[word / kWordBits] &= ~(uint64_t{1} << (word % kWordBits));
}

// Tags run 1..4095 and skip 0: 0 is the tag of a table entry that was never
// opened, and a zero handle means "no handle".
uint32_t nextTag(uint32_t tag) { return tag >= kTagMask ? 1 : tag + 1; }

}  // namespace

extern "C" {

int32_t tavelsession_initialize(void) {
  tLock lock;
  gInitialized = true;
  return TAVELSESSION_SUCCESS;
}

void tavelsession_finalize(void) {
  tLock lock;
  if (!gInitialized) {
    return;
  }
  for (uint64_t& word : gUsed) {
    word = 0;
  }
  for (uint64_t& word : gFull) {
    word = 0;
  }
  gInitialized = false;
}

int32_t tavelsession_GetSessionHandle(uint32_t* handle) {
  if (handle == nullptr) {
    return TAVELSESSION_ERROR_INVALID_ARGUMENT;
  }
  *handle = 0;
  tLock lock;
  if (!gInitialized) {
    return TAVELSESSION_ERROR_NOT_INITIALIZED;
  }
  const uint32_t index = takeLowestFreeIndex();
  if (index == kIndexCount) {
    return TAVELSESSION_ERROR_NO_FREE_HANDLE;
  }
  const uint32_t tag = nextTag(gLastTag[index]);
  gLastTag[index] = static_cast<uint16_t>(tag);
  *handle = (index << kIndexShift) | tag;
  return TAVELSESSION_SUCCESS;
}

int32_t tavelsession_ReleaseSessionHandle(uint32_t handle) {
  const uint32_t bare = handle & ~kFlagBits;
  const uint32_t index = bare >> kIndexShift;
  const uint32_t tag = bare & kTagMask;
  tLock lock;
  if (!gInitialized) {
    return TAVELSESSION_ERROR_NOT_INITIALIZED;
  }
  if (tag == 0 || !isUsed(index) || gLastTag[index] != tag) {
    return TAVELSESSION_ERROR_INVALID_HANDLE;
  }
  freeIndex(index);
  return TAVELSESSION_SUCCESS;
}

}  // extern "C"
