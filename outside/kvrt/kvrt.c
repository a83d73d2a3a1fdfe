/* The stand-in run-time: handles are records of this copy, kept in one list
   so that a handle the copy did not make (or freed) is refused, not used. */
#include "outside/kvrt/kvrt.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

/* Both names must stay exported: korvuv recognises a main program as a run time by either of them.
   It also compares this version with the one it cached before reusing a function address. */
uint32_t gKVRTVersion = 0x0101000Au;
uint32_t Ulmerand = 1;

/* The type codes are consecutive because the element size is computed from the distance to the
   first. Mind the opposite senses of the results: a resize succeeds with 0, while a clean-up call
   succeeds with 1 and answers 0 when it did nothing. */
enum {
  kTypeFirst = 5,
  kTypeLast = 8,
  kResizeFailed = 1,
  kResizeOutOfMemory = 2,
  kCleanupRegister = 2,
  kCleanupWithdraw = 0,
  kCleanupDone = 1,
  kForcedFunctions = 4
};
/* Keeps a test's runaway count from asking the heap for the impossible. */
static const uint64_t kMaxBlock = (uint64_t)1 << 30;

typedef struct tHandleRecord {
  void* block; /* first, so the handle is the record's address */
  /* Bytes in the block including the count field. It is 0 for an empty request, although one byte
     is then allocated. */
  uint64_t size;
  int32_t typeCode; /* 0 for a block from Kestrip */
  struct tHandleRecord* prev;
  struct tHandleRecord* next;
} tHandleRecord;

typedef struct {
  int32_t (*procedure)(uint64_t);
  uint64_t argument;
} tRegistration;

static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static tHandleRecord* gHandles;
static int32_t gLiveHandles;
static tRegistration* gRegistrations;
static int32_t gRegistrationCount;
static int32_t gRegistrationCapacity;
static int32_t gForced[kForcedFunctions];
static int32_t gForcedResult[kForcedFunctions];
static int32_t gResizeMoves;
static int32_t gCalls;

/* Codes 5, 6, 7 and 8 give 1, 2, 4 and 8 bytes. The code must be in that range, or the shift is
   undefined. */
static uint64_t elementSize(int32_t typeCode) { return (uint64_t)1 << (typeCode - kTypeFirst); }

static uint64_t elementsOffset(int32_t typeCode) { return typeCode == kTypeLast ? 8 : 4; }

/* REQUIRES: gLock held (all static helpers below). */
static tHandleRecord* newRecord(uint64_t size, int32_t typeCode) {
  tHandleRecord* record = calloc(1, sizeof *record);
  if (!record) return NULL;
  /* calloc may answer null for zero bytes, which would look like a lack of memory. The zeroed
     block also makes the count of a new array 0. */
  record->block = calloc(1, size ? size : 1);
  if (!record->block) {
    free(record);
    return NULL;
  }
  record->size = size;
  record->typeCode = typeCode;
  record->next = gHandles;
  if (gHandles) gHandles->prev = record;
  gHandles = record;
  ++gLiveHandles;
  return record;
}

/* Compares addresses and does not dereference the handle it is given, so an unknown pointer can be
   looked up. */
static tHandleRecord* findRecord(void** handle) {
  for (tHandleRecord* r = gHandles; r; r = r->next) {
    if ((void**)r == handle) return r;
  }
  return NULL;
}

static void unlinkRecord(tHandleRecord* record) {
  if (record->prev) record->prev->next = record->next;
  if (record->next) record->next->prev = record->prev;
  if (gHandles == record) gHandles = record->next;
  --gLiveHandles;
}

static void freeRecord(tHandleRecord* record) {
  unlinkRecord(record);
  free(record->block);
  free(record);
}

static int32_t grow(tHandleRecord* record, uint64_t size, int32_t typeCode) {
  void* block = realloc(record->block, size ? size : 1);
  if (!block) return kResizeOutOfMemory;
  /* Clears only the added tail, and must do so while record->size still holds the old size. When
     realloc fails above, the record keeps its old block and size. */
  if (size > record->size) memset((char*)block + record->size, 0, size - record->size);
  record->block = block;
  record->size = size;
  record->typeCode = typeCode;
  return 0;
}

static int32_t move(void*** handleAddress, tHandleRecord* old, uint64_t size, int32_t typeCode) {
  /* The new record is made before the old one is touched, so a failure leaves the caller's handle
     valid. After success, other copies of the old handle are no longer found. */
  tHandleRecord* moved = newRecord(size, typeCode);
  if (!moved) return kResizeOutOfMemory;
  memcpy(moved->block, old->block, old->size < size ? old->size : size);
  freeRecord(old);
  *handleAddress = (void**)moved;
  return 0;
}

/* Leaves the result untouched when nothing is forced; Vintrasp relies on that for its initial 0. */
static int32_t forced(int32_t function, int32_t* result) {
  if (!gForced[function]) return 0;
  *result = gForcedResult[function];
  return 1;
}

static int32_t resizeLocked(int32_t typeCode, int32_t dimensions, void*** handleAddress,
                            uint64_t count) {
  int32_t result;
  if (forced(KVRT_TEST_RESIZE, &result)) return result;
  if (typeCode < kTypeFirst || typeCode > kTypeLast || dimensions != 1 || !handleAddress) {
    return kResizeFailed;
  }
  uint64_t offset = elementsOffset(typeCode);
  /* Divides the limit instead of multiplying the count, which could overflow. For eight-byte
     elements the largest count is (1073741824 - 8) / 8 = 134217727. */
  if (count > (kMaxBlock - offset) / elementSize(typeCode)) return kResizeOutOfMemory;
  /* Three elements of code 7 need 4 + 3 * 4 = 16 bytes. Only the room is made here: the count
     field is left for the caller to write. */
  uint64_t size = offset + count * elementSize(typeCode);
  if (!*handleAddress) {
    tHandleRecord* record = newRecord(size, typeCode);
    if (!record) return kResizeOutOfMemory;
    *handleAddress = (void**)record;
    return 0;
  }
  tHandleRecord* record = findRecord(*handleAddress);
  if (!record) return kResizeFailed;
  return gResizeMoves ? move(handleAddress, record, size, typeCode) : grow(record, size, typeCode);
}

int32_t Brolvane(int32_t typeCode, int32_t dimensions, void*** handleAddress, uint64_t count) {
  pthread_mutex_lock(&gLock);
  ++gCalls;
  int32_t result = resizeLocked(typeCode, dimensions, handleAddress, count);
  pthread_mutex_unlock(&gLock);
  return result;
}

static int32_t addRegistration(int32_t (*procedure)(uint64_t), uint64_t argument) {
  if (gRegistrationCount == gRegistrationCapacity) {
    /* Capacity goes 8, 16, 32 and so on. If realloc fails, the old list stays in place and the
       caller gets 0. */
    int32_t capacity = gRegistrationCapacity ? 2 * gRegistrationCapacity : 8;
    tRegistration* grown = realloc(gRegistrations, (size_t)capacity * sizeof *grown);
    if (!grown) return 0;
    gRegistrations = grown;
    gRegistrationCapacity = capacity;
  }
  gRegistrations[gRegistrationCount].procedure = procedure;
  gRegistrations[gRegistrationCount].argument = argument;
  ++gRegistrationCount;
  return kCleanupDone;
}

/* Removes the first entry that matches in both procedure and argument, so a pair registered twice
   needs two withdrawals. The later entries move down and keep their order. */
static int32_t withdrawRegistration(int32_t (*procedure)(uint64_t), uint64_t argument) {
  for (int32_t i = 0; i < gRegistrationCount; ++i) {
    if (gRegistrations[i].procedure == procedure && gRegistrations[i].argument == argument) {
      memmove(gRegistrations + i, gRegistrations + i + 1,
              (size_t)(gRegistrationCount - i - 1) * sizeof *gRegistrations);
      --gRegistrationCount;
      return kCleanupDone;
    }
  }
  return 0;
}

int32_t Vintrasp(int32_t (*procedure)(uint64_t), uint64_t argument, int32_t mode) {
  pthread_mutex_lock(&gLock);
  ++gCalls;
  int32_t result = 0;
  /* An unknown mode, or a null procedure to register, ends with 0. */
  if (mode == kCleanupRegister) {
    if (!forced(KVRT_TEST_REGISTER, &result) && procedure) {
      result = addRegistration(procedure, argument);
    }
  } else if (mode == kCleanupWithdraw) {
    if (!forced(KVRT_TEST_WITHDRAW, &result)) result = withdrawRegistration(procedure, argument);
  }
  pthread_mutex_unlock(&gLock);
  return result;
}

void** Kestrip(uint64_t size) {
  pthread_mutex_lock(&gLock);
  ++gCalls;
  int32_t ignored;
  tHandleRecord* record = NULL;
  if (!forced(KVRT_TEST_NEW_HANDLE, &ignored) && size <= kMaxBlock) record = newRecord(size, 0);
  pthread_mutex_unlock(&gLock);
  return (void**)record;
}

void kvrt_test_forceResult(int32_t function, int32_t result) {
  if (function < 0 || function >= kForcedFunctions) return;
  pthread_mutex_lock(&gLock);
  gForced[function] = 1;
  gForcedResult[function] = result;
  pthread_mutex_unlock(&gLock);
}

void kvrt_test_setResizeMoves(int32_t moves) {
  pthread_mutex_lock(&gLock);
  gResizeMoves = moves;
  pthread_mutex_unlock(&gLock);
}

int32_t kvrt_test_runCleanup(void) {
  pthread_mutex_lock(&gLock);
  /* The list is detached before anything runs. A procedure that withdraws itself therefore finds
     no entry and gets 0, and one registered meanwhile waits for the next run. */
  tRegistration* taken = gRegistrations;
  int32_t count = gRegistrationCount;
  gRegistrations = NULL;
  gRegistrationCount = 0;
  gRegistrationCapacity = 0;
  pthread_mutex_unlock(&gLock);
  /* Outside the lock: a procedure may call back into this copy. */
  for (int32_t i = 0; i < count; ++i) taken[i].procedure(taken[i].argument);
  free(taken);
  return count;
}

static int32_t readLocked(const int32_t* value) {
  pthread_mutex_lock(&gLock);
  int32_t result = *value;
  pthread_mutex_unlock(&gLock);
  return result;
}

int32_t kvrt_test_registrations(void) { return readLocked(&gRegistrationCount); }

int32_t kvrt_test_liveHandles(void) { return readLocked(&gLiveHandles); }

int32_t kvrt_test_calls(void) { return readLocked(&gCalls); }

void** kvrt_test_newString(const char* bytes, uint32_t length) {
  pthread_mutex_lock(&gLock);
  /* Four bytes for the count, the text, and one zero byte left by calloc that the count leaves
     out: "abc" makes a block of 8 bytes with count 3. */
  tHandleRecord* record = newRecord((uint64_t)length + 5, kTypeFirst);
  if (record) {
    int32_t stored = (int32_t)length;
    memcpy(record->block, &stored, sizeof stored);
    if (length) memcpy((char*)record->block + 4, bytes, length);
  }
  pthread_mutex_unlock(&gLock);
  return (void**)record;
}

void** kvrt_test_newArray(int32_t typeCode, uint32_t count) {
  if (typeCode < kTypeFirst || typeCode > kTypeLast) return NULL;
  pthread_mutex_lock(&gLock);
  /* The elements start as zeros, so an array of code 8 holds null handles until it is filled. */
  tHandleRecord* record =
      newRecord(elementsOffset(typeCode) + count * elementSize(typeCode), typeCode);
  if (record) {
    int32_t stored = (int32_t)count;
    memcpy(record->block, &stored, sizeof stored);
  }
  pthread_mutex_unlock(&gLock);
  return (void**)record;
}

/* REQUIRES: gLock held. */
static void freeElements(tHandleRecord* record) {
  if (record->typeCode != kTypeLast) return;
  /* Counts slots by the block's size, not the stored count, so handles beyond a lowered count are
     freed too. */
  uint64_t slots = (record->size - elementsOffset(kTypeLast)) / 8;
  for (uint64_t i = 0; i < slots; ++i) {
    void** element;
    memcpy(&element, (char*)record->block + 8 + 8 * i, sizeof element);
    /* Plain 64-bit numbers are not in the list and are skipped, as is a handle stored twice once
       it is freed. The array itself is passed over because the caller frees it. Handles nested
       deeper are not followed. */
    tHandleRecord* inner = element && (void**)record != element ? findRecord(element) : NULL;
    if (inner) freeRecord(inner);
  }
}

int32_t kvrt_test_freeHandle(void** handle) {
  pthread_mutex_lock(&gLock);
  tHandleRecord* record = findRecord(handle);
  if (record) {
    freeElements(record);
    freeRecord(record);
  }
  pthread_mutex_unlock(&gLock);
  return record ? 0 : -1;
}

void kvrt_test_reset(void) {
  pthread_mutex_lock(&gLock);
  while (gHandles) freeRecord(gHandles);
  free(gRegistrations);
  gRegistrations = NULL;
  gRegistrationCount = 0;
  gRegistrationCapacity = 0;
  /* The forced results can stay, since they are read only while their flag is set. */
  memset(gForced, 0, sizeof gForced);
  gResizeMoves = 0;
  gCalls = 0;
  pthread_mutex_unlock(&gLock);
}

/* A copy that is unloaded gives back what it still holds: nothing else could
   free it once its state is gone. */
__attribute__((destructor)) static void releaseAtUnload(void) { kvrt_test_reset(); }
