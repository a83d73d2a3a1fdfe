/*
 * Keeps a status whose code only moves from success (0) to warning (positive) to error (negative),
 * until clear resets it. Setting, merging and seeding all pass through set, which asks takesCode
 * and, for a full status, also stores component, file and line. The full fields are reached as raw
 * bytes at fixed offsets, so code here checks isFull before touching them. The writeback methods
 * carry the same ranking to and from a plain i32.
 */
#include "taorda/protons/tStatus.h"

#include <cstring>

const char kTaVelSrvComponent[] = "TaVelSrv";

namespace {

constexpr size_t kShortenedHead = 49;
constexpr size_t kShortenedTail = 49;

unsigned char* bytesOf(tStatus& status) { return reinterpret_cast<unsigned char*>(&status); }
const unsigned char* bytesOf(const tStatus& status) {
  return reinterpret_cast<const unsigned char*>(&status);
}

// The first code of a rank wins: 0 then 5 gives 5, a later 7 is refused, -52000 replaces the 5,
// and after that nothing is taken.
bool takesCode(i32 current, i32 code) {
  return (current == 0 && code != 0) || (current > 0 && code < 0);
}

// Copies at most fieldSize bytes of text into the field, zero-fills the rest
// and keeps the last byte a NUL.
void copyTextField(unsigned char* field, size_t fieldSize, const char* text) {
  size_t n = text ? strnlen(text, fieldSize) : 0;
  memcpy(field, text ? text : "", n);
  memset(field + n, 0, fieldSize - n);
  // A text that fills the whole field gives up its last byte here.
  field[fieldSize - 1] = 0;
}

void copyFileField(unsigned char* field, const char* file) {
  // Every caller hands a NUL-terminated name: a source path, or a field of an
  // outside record that merge has already copied and terminated.
  const size_t limit = tStatusFull::kFileSize - 1;
  // A null file counts as length 0 and takes the short path, so the copies below never see null.
  size_t length = file ? strlen(file) : 0;
  if (length <= limit) {
    copyTextField(field, tStatusFull::kFileSize, file);
    return;
  }
  // Keeps both ends of a long path: of 120 bytes, 0-48 and 71-119 survive around the dots.
  memcpy(field, file, kShortenedHead);
  memcpy(field + kShortenedHead, "..", 2);
  memcpy(field + kShortenedHead + 2, file + length - kShortenedTail, kShortenedTail);
  field[limit] = 0;
}

void storeFullFields(tStatus& status, const char* component, const char* file, u32 line) {
  unsigned char* bytes = bytesOf(status);
  copyTextField(bytes + tStatusFull::kComponentOffset, tStatusFull::kComponentSize, component);
  copyFileField(bytes + tStatusFull::kFileOffset, file);
  memcpy(bytes + tStatusFull::kLineOffset, &line, sizeof line);
  // Zeroing the first extra word is enough to empty the list, since merge stops copying at a zero
  // word.
  memset(bytes + tStatusFull::kExtraOffset, 0, sizeof(u64));
}

}  // namespace

bool tStatus::set(tStatus& status, i32 code, const char* component, const char* file, u32 line) {
  if (!takesCode(status.code, code)) return false;
  status.code = code;
  if (status.isFull()) storeFullFields(status, component, file, line);
  return true;
}

bool tStatus::merge(tStatus& dest, const tStatus& src) {
  // A full source may come from outside: its texts are read within their fields.
  char component[tStatusFull::kComponentSize + 1] = {0};
  // The spare zeroed byte terminates a source field that has no NUL of its own.
  char file[tStatusFull::kFileSize + 1] = {0};
  u32 line = 0;
  if (src.isFull()) {
    const unsigned char* bytes = bytesOf(src);
    memcpy(component, bytes + tStatusFull::kComponentOffset, tStatusFull::kComponentSize);
    memcpy(file, bytes + tStatusFull::kFileOffset, tStatusFull::kFileSize);
    memcpy(&line, bytes + tStatusFull::kLineOffset, sizeof line);
  }
  if (!set(dest, src.code, component, file, line)) return false;
  if (src.isFull() && dest.isFull()) {
    const unsigned char* from = bytesOf(src) + tStatusFull::kExtraOffset;
    unsigned char* to = bytesOf(dest) + tStatusFull::kExtraOffset;
    for (size_t i = 0; i < tStatusFull::kExtraCount; ++i) {
      u64 word;
      memcpy(&word, from + i * sizeof word, sizeof word);
      memcpy(to + i * sizeof word, &word, sizeof word);
      // The zero word is copied before stopping, so older words in dest stay behind the
      // terminator.
      if (word == 0) break;
    }
  }
  return true;
}

bool tStatus::mergeNonZeroCode(tStatus& status, i32 code, const char* file, u32 line) {
  return set(status, code, kTaVelSrvComponent, file, line);
}

void tStatus::clear(tStatus& status) {
  status.code = 0;
  if (!status.isFull()) return;
  unsigned char* bytes = bytesOf(status);
  bytes[tStatusFull::kComponentOffset] = 0;
  bytes[tStatusFull::kFileOffset] = 0;
  memset(bytes + tStatusFull::kLineOffset, 0, sizeof(u32));
  memset(bytes + tStatusFull::kExtraOffset, 0, sizeof(u64));
}

bool setTaVelSrvStatus(tStatus& status, i32 code, const void*, const char* file, u32 line) {
  return tStatus::set(status, code, kTaVelSrvComponent, file, line);
}

u32 checkedSizeToU32(u64 value, tStatus& status) {
  if (value > 0xFFFFFFFFull) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  // An oversized value still returns its low 32 bits, 0x100000005 giving 5, so only the status
  // tells.
  return static_cast<u32>(value);
}

void tStatusInt32Writeback::seed() {
  tStatus::set(status_, *target_, kTaVelSrvComponent, __FILE__, __LINE__);
}

void tStatusInt32Writeback::writeBack() {
  // A target that already holds an error, or a warning against another warning, keeps its own
  // code.
  if (takesCode(*target_, status_.code)) *target_ = status_.code;
}
