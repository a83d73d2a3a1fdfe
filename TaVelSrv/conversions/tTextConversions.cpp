/*
 * Cuts entries out of lists and hands texts to callers, either in a buffer they supply or in a
 * malloc'd copy. The functions do nothing useful on a status that already holds an error. The
 * growing fetch keeps each attempt's status apart from the caller's, so that a too-small answer
 * can be retried.
 */
#include "TaVelSrv/conversions/tTextConversions.h"

#include <cstring>

#include "taorda/quarks/tMemory.h"

bool getListField(const tString& list, u32 index, tString& out, tStatus& status) {
  if (status.isError()) return false;
  if (list.empty()) {
    TAVEL_SET_STATUS(status, kStatusPastEnd);
    return false;
  }
  const char* text = list.cStr();
  u64 size = list.size();
  u64 start = 0;
  // For "a;b;c" and index 1 the first separator is at 1, so start becomes 2 and the entry ends at
  // 3: "b". In "a;" index 1 is a valid empty entry, and index 2 is past the end.
  for (u32 skipped = 0; skipped < index; ++skipped) {
    const void* separator = memchr(text + start, ';', size - start);
    if (!separator) {
      TAVEL_SET_STATUS(status, kStatusPastEnd);
      return false;
    }
    start = static_cast<u64>(static_cast<const char*>(separator) - text) + 1;
  }
  const void* end = memchr(text + start, ';', size - start);
  u64 stop = end ? static_cast<u64>(static_cast<const char*>(end) - text) : size;
  out.assign(text + start, text + stop);
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  return !status.isError();
}

bool copyStringToCallerBuffer(const tString& text, char* buffer, u32 bufferSize, u32* required,
                              tStatus& status) {
  if (status.isError()) return false;
  u64 length = text.size();
  if (required) *required = checkedSizeToU32(length, status);
  // A null buffer only asks for the length: the result is false, but no too-small error is set.
  if (!buffer) return false;
  if (length < bufferSize) {
    memcpy(buffer, text.cStr(), length + 1);
    return true;
  }
  TAVEL_SET_STATUS(status, kStatusBufferTooSmall);
  return false;
}

char* toMallocCString(tString& text, tStatus& status) {
  char* copy = nullptr;
  if (!status.isError()) {
    copy = static_cast<char*>(allocateWithStatus(text.size() + 1, status));
    if (copy) memcpy(copy, text.cStr(), text.size() + 1);
  }
  // Takes the contents out of text and drops them on return, also when the copy failed, so text is
  // consumed on every path.
  tString consumed(static_cast<tString&&>(text));
  return copy;
}

char* fetchGrowingTextThrough(u32 initialCapacity, tTextFetch fetch, void* context,
                              tStatus& status) {
  if (status.isError()) return nullptr;
  u64 capacity = initialCapacity;
  for (u32 round = 0; round < kGrowingTextMaxRounds; ++round) {
    // capacity leaves out the NUL, the limit includes it.
    if (capacity + 1 > kGrowingTextMaxBytes) break;
    tStatus attempt;
    char* buffer = static_cast<char*>(allocateWithStatus(capacity + 1, attempt));
    // Preset, so a fetch that answers too small without storing a length leads to doubling: 32
    // becomes 64. A reported 50 gives capacity 50 and a buffer of 51 bytes.
    u32 needed = static_cast<u32>(capacity);
    if (buffer) {
      buffer[0] = 0;
      fetch(context, buffer, static_cast<u32>(capacity + 1), &needed, attempt);
    }
    if (attempt.code == kStatusBufferTooSmall) {
      TaVelSrv_freeString(buffer);
      // A peer that asks for no more than it had would loop for ever.
      capacity = needed > capacity ? needed : capacity * 2;
      continue;
    }
    // Only the last attempt reaches the caller's status; the too-small answers before it are
    // dropped.
    tStatus::merge(status, attempt);
    if (status.isError()) {
      TaVelSrv_freeString(buffer);
      return nullptr;
    }
    buffer[capacity] = 0;  // a fetch that forgot the NUL still gives a bounded text
    return buffer;
  }
  TAVEL_SET_STATUS(status, kStatusInternal);
  return nullptr;
}
