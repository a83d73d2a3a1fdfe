/*
 * Parses INI text into sections and keys, answers lookups, edits the list and writes it back with
 * CR LF line ends. load and parseText put the bytes into one heap block; parseOwned cuts it into
 * lines, and addParsedLine turns them into records whose names and values point into those bytes.
 * Edits through setValue use heap copies instead, and the inText flags tell freeKey and
 * freeSection which parts to free. A cached section and a hash index speed up section lookup; code
 * that drops or reorders sections must invalidate both.
 */
#include "tavelshared/ini/tIniText.h"

#include <cstring>
#include <new>

#include "taorda/quarks/tMemory.h"
#include "tavelshared/tFileReader.h"

// Header of a heap block whose data begins right behind it. used counts the data bytes handed out
// from the front; blocks chain through next, newest first.
struct tIniArenaBlock {
  tIniArenaBlock* next;
  u64 used;
  u64 size;  // bytes after the header
};
static_assert(sizeof(tIniArenaBlock) % 8 == 0, "arena data stays 8-byte aligned");

// Slot of an open-addressing table with linear probing. The folded hash is kept so that growing
// needs no rehash and most mismatches are settled without comparing names.
struct tIniIndexSlot {
  u64 hash;
  tIniSection* section;  // null: free
};

// Keys of the current section wait here, so that its key list is allocated
// once at its final size.
struct tIniParseState {
  // Null until the first header, or until a key ahead of any header opens the null section.
  // pending belongs to this section and must be flushed before it changes.
  tIniSection* current = nullptr;
  tVector<tIniKey*> pending;
  bool keepKeys = true;             // of the current section, see keptSection
  u64 keptHash = 0;                 // foldedNameHash of keptSection
  bool anyNameEndsInDigit = false;  // only such keys can be split pieces
};

namespace {

constexpr char kNullSectionName[] = "(null)";
constexpr u64 kStringBufferMinimum = 256;
// getString swaps its buffer for a smaller one once it exceeds the need by more than this, so one
// huge value does not pin its memory.
constexpr u64 kStringBufferSlack = 1024;
// " Line", four digits and " = ": the room a split key's name takes beside its own.
constexpr i64 kSplitOverhead = 12;
constexpr u64 kArenaMinimumBlock = 4096;
// Must be a power of two: capacities grow from it by doubling, and slots are picked with hash &
// (capacity - 1).
constexpr u64 kIndexMinimum = 16;

enum : u8 { kClassSpace = 1, kClassLineEnd = 2 };

struct tCharClasses {
  u8 of[256];
  constexpr tCharClasses() : of() {
    for (u8 c : {' ', '\t', '\n', '\r', '\v', '\f'}) of[c] |= kClassSpace;
    // LF and CR are in both classes. NUL ends a line but is no space, which is what stops the
    // trimming loops at the end of a C string.
    for (u8 c : {'\n', '\r', '\0'}) of[c] |= kClassLineEnd;
  }
};
constexpr tCharClasses kCharClasses;

bool isIniSpace(char c) { return kCharClasses.of[static_cast<u8>(c)] & kClassSpace; }
bool isLineEnd(char c) { return kCharClasses.of[static_cast<u8>(c)] & kClassLineEnd; }

// Eight bytes at a time: the bytes of a line outnumber its ends by far.
u64 findLineEnd(const char* text, u64 from, u64 to) {
  constexpr u64 kOnes = 0x0101010101010101ull;
  constexpr u64 kHighs = 0x8080808080808080ull;
  u64 p = from;
  for (; p + 8 <= to; p += 8) {
    u64 word;
    memcpy(&word, text + p, 8);
    // A byte equal to LF becomes zero here, one equal to CR in the next word, and NUL is zero
    // already. (x - kOnes) & ~x sets the top bit of a zero byte. With LF at offset 3 the lowest
    // hit is bit 31, and 31 / 8 gives 3; this mapping relies on little-endian byte order.
    const u64 lf = word ^ (kOnes * '\n');
    const u64 cr = word ^ (kOnes * '\r');
    const u64 hits =
        (((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr) | ((word - kOnes) & ~word)) & kHighs;
    // A false hit only ever sits above a true one, so the lowest is exact.
    if (hits) return p + static_cast<u64>(__builtin_ctzll(hits)) / 8;
  }
  while (p < to && !isLineEnd(text[p])) ++p;
  // Equals to when the range holds no line end, as for a last line without one.
  return p;
}
// ASCII letters only and independent of the locale, so bytes of other alphabets in UTF-8 names
// must match exactly.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool isBlank(const char* text) {
  if (!text) return true;
  while (isIniSpace(*text)) ++text;
  return *text == 0;
}

// Null means out of memory and nothing else: an empty range still yields an allocated "".
char* copyRange(const char* first, u64 n) {
  char* p = static_cast<char*>(allocateMemory(n + 1));
  if (!p) return nullptr;
  if (n) memcpy(p, first, n);
  p[n] = 0;
  return p;
}

// A copy without leading and trailing white space.
char* copyTrimmed(const char* text) {
  if (!text) text = "";
  while (isIniSpace(*text)) ++text;
  u64 n = strlen(text);
  while (n && isIniSpace(text[n - 1])) --n;
  return copyRange(text, n);
}

void freeText(char*& p) {
  void* v = p;
  freeOwnedBuffer(&v);
  p = nullptr;
}

// Parts that live in the text's storage are freed with it, not here.
void freeKey(tIniKey* key) {
  if (!key) return;
  if (!(key->inText & kIniInTextName)) freeText(key->name);
  if (!(key->inText & kIniInTextValue)) freeText(key->value);
  // Each part is judged by its own flag because they can differ: a parsed key that setValue
  // changed has its record and name in the arena but its value on the heap.
  if (key->inText & kIniInTextRecord) return;
  void* v = key;
  freeOwnedBuffer(&v);
}

// The old value may be freed before the new one is stored, so value must not point into it. The
// flag then follows the storage of the new value.
void replaceValue(tIniKey* key, char* value, bool inText) {
  if (!(key->inText & kIniInTextValue)) freeText(key->value);
  key->value = value;
  key->inText =
      static_cast<u8>(inText ? (key->inText | kIniInTextValue) : (key->inText & ~kIniInTextValue));
}

// On failure name and value stay with the caller, unlike the name given to newSection.
tIniKey* newKey(char* name, char* value, i32 line, u32 quote) {
  tIniKey* key = static_cast<tIniKey*>(allocateMemory(sizeof(tIniKey)));
  if (!key) return nullptr;
  key->name = name;
  key->value = value;
  key->line = line;
  key->quote = quote;
  key->inText = 0;
  return key;
}

void freeSection(tIniSection* section) {
  if (!section) return;
  for (tIniKey* key : section->keys) freeKey(key);
  if (!(section->inText & kIniInTextName)) freeText(section->name);
  // Read before the destructor ends the record's life. The destructor runs for arena records too,
  // because the key list has storage of its own.
  const bool inText = (section->inText & kIniInTextRecord) != 0;
  section->~tIniSection();
  if (inText) return;
  void* v = section;
  freeOwnedBuffer(&v);
}

// Takes ownership of name; frees it when the section cannot be made.
tIniSection* newSection(char* name, i32 line) {
  void* memory = allocateMemory(sizeof(tIniSection));
  if (!memory) {
    freeText(name);
    return nullptr;
  }
  tIniSection* section = new (memory) tIniSection();
  section->name = name;
  section->line = line;
  section->inText = 0;
  return section;
}

// One allocation per load: the file's bytes, then room for the records of a
// usual file (a key record takes about twice the bytes of its line).
tIniArenaBlock* newTextBlock(u64 textCapacity) {
  // Keeps the sums below, about three times textCapacity, from wrapping around.
  if (textCapacity > (~static_cast<u64>(0) >> 3)) return nullptr;
  // One byte more for the terminator, rounded up to eight so the records behind the text are
  // aligned: 10 bytes of text take 16. With the minimum record room of 4096 the block then holds
  // 4112.
  const u64 textRoom = (textCapacity + 1 + 7) & ~static_cast<u64>(7);
  const u64 recordRoom =
      2 * textCapacity > kArenaMinimumBlock ? 2 * textCapacity : kArenaMinimumBlock;
  tIniArenaBlock* block =
      static_cast<tIniArenaBlock*>(allocateMemory(sizeof(tIniArenaBlock) + textRoom + recordRoom));
  if (!block) return nullptr;
  block->next = nullptr;
  block->used = textRoom;
  block->size = textRoom + recordRoom;
  return block;
}

char* blockText(tIniArenaBlock* block) { return reinterpret_cast<char*>(block + 1); }

void freeBlock(tIniArenaBlock* block) {
  void* v = block;
  freeOwnedBuffer(&v);
}

// Only a line that starts with '[' can open a section.
bool opensSection(const char* line, u64 length) {
  u64 p = 0;
  while (p < length && isIniSpace(line[p])) ++p;
  return p < length && line[p] == '[';
}

template <class T>
bool appendPointer(tVector<T*>& list, T* item) {
  // Success is read off the size. On false the item still belongs to the caller.
  u64 before = list.size();
  list.pushBack(item);
  return list.size() == before + 1;
}

bool namesEqual(const char* a, const char* b, u32 caseSensitive) {
  // The case-sensitive form is an exact strcmp and does not skip white space around the names, as
  // iniCompareNames does.
  return caseSensitive ? strcmp(a, b) == 0 : iniCompareNames(a, b) == 0;
}

// Of a name already trimmed, name[0, n).
u64 foldedSpanHash(const char* name, u64 n) {
  // 64-bit FNV-1a over the upper-cased bytes, so "Key" and "KEY" hash alike.
  u64 hash = 14695981039346656037ull;
  for (u64 i = 0; i < n; ++i) {
    hash ^= static_cast<u8>(upperAscii(name[i]));
    hash *= 1099511628211ull;
  }
  return hash;
}

// Names equal by iniCompareNames fold and trim alike, so they hash alike.
u64 foldedNameHash(const char* name) {
  while (isIniSpace(*name)) ++name;
  u64 n = strlen(name);
  while (n && isIniSpace(name[n - 1])) --n;
  return foldedSpanHash(name, n);
}

// Null kept keeps every section; the hashes are foldedNameHash of the names.
bool keepsKeys(const char* kept, u64 keptHash, const char* name, u64 hash, u32 caseSensitive) {
  if (!kept) return true;
  if (caseSensitive) return strcmp(name, kept) == 0;
  // The hash rejects most names cheaply, but equal hashes prove nothing, so the names are still
  // compared.
  return hash == keptHash && iniCompareNames(name, kept) == 0;
}

i32 hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes text[0, length) into out, which holds at least length + 1 bytes;
// returns the decoded length. Never reads past length.
u64 unescapeInto(const char* text, u64 length, char* out) {
  u64 n = 0;
  // True right after a backslash that still waits for its partner. A lone backslash at the very
  // end therefore writes nothing. Each escape writes one byte for two or four read, so n never
  // passes i.
  bool armed = false;
  for (u64 i = 0; i < length; ++i) {
    char c = text[i];
    if (!armed) {
      if (c == '\\') {
        armed = true;
      } else {
        out[n++] = c;
      }
      continue;
    }
    armed = false;
    if (c == 'n') {
      out[n++] = '\n';
    } else if (c == 't') {
      out[n++] = '\t';
    } else if (c == 'x') {
      // A \x without its two characters ends the value.
      if (length - i - 1 < 2) break;
      i32 high = hexDigit(text[i + 1]);
      i32 low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) {
        // Like any unknown escape: the letter itself, the rest read normally.
        out[n++] = 'x';
      } else {
        // "\x41" gives (4 << 4) | 1 = 0x41, the letter A. "\x00" puts a NUL inside the result,
        // where a C-string reader stops; the returned length still counts what follows.
        out[n++] = static_cast<char>((high << 4) | low);
        i += 2;
      }
    } else {
      out[n++] = c;  // backslash, double quote, or any other character
    }
  }
  out[n] = 0;
  return n;
}

enum class tLineKind { unparsable, comment, section, key };

// Half-open spans. The name span is set for sections and keys, the value span for keys alone.
struct tParsedLine {
  tLineKind kind = tLineKind::unparsable;
  u64 nameBegin = 0;
  u64 nameEnd = 0;
  u64 valueBegin = 0;
  u64 valueEnd = 0;
};

// Classifies one line (no line-end character inside); spans index into it.
tParsedLine iniParseLine(const char* text, u64 length, bool allowColon) {
  tParsedLine out;
  u64 p = 0;
  while (p < length && isIniSpace(text[p])) ++p;
  // A blank line counts as unparsable, just like one without a separator; addParsedLine ignores
  // both.
  if (p == length) return out;
  if (text[p] == ';') {
    out.kind = tLineKind::comment;
    return out;
  }
  if (text[p] == '[') {
    ++p;
    while (p < length && isIniSpace(text[p])) ++p;
    // The first ']' closes the name and the rest of the line is ignored. Without a ']' or without
    // a name the line is unparsable.
    u64 close = p;
    while (close < length && text[close] != ']') ++close;
    if (close == length) return out;
    u64 end = close;
    while (end > p && isIniSpace(text[end - 1])) --end;
    if (end == p) return out;
    out.kind = tLineKind::section;
    out.nameBegin = p;
    out.nameEnd = end;
    return out;
  }
  u64 sep = p;
  if (allowColon) {
    while (sep < length && text[sep] != '=' && text[sep] != ':') ++sep;
  } else {
    const void* equals = memchr(text + p, '=', length - p);
    sep = equals ? static_cast<u64>(static_cast<const char*>(equals) - text) : length;
  }
  if (sep == length) return out;
  // ":=" is one separator of two characters. In "a := b" it sits at 2, so the name is [0, 1) and
  // the value, after the blank, [5, 6). When colons are not allowed, "a:=b" is a key named "a:".
  u64 sepLength = (text[sep] == ':' && sep + 1 < length && text[sep + 1] == '=') ? 2 : 1;
  u64 end = sep;
  while (end > p && isIniSpace(text[end - 1])) --end;
  if (end == p) return out;
  u64 v = sep + sepLength;
  while (v < length && isIniSpace(text[v])) ++v;
  u64 vEnd = length;
  while (vEnd > v && isIniSpace(text[vEnd - 1])) --vEnd;
  out.kind = tLineKind::key;
  out.nameBegin = p;
  out.nameEnd = end;
  out.valueBegin = v;
  out.valueEnd = vEnd;
  return out;
}

// The number after the first " Line" when only decimal digits follow it up to
// the end of the name and it fits an i32; else -1. *base is where " Line" starts.
i64 lineSuffix(const char* name, u64* base) {
  // Only digits may follow the suffix, so most names fail on their last byte.
  const u64 length = strlen(name);
  if (length < 6 || name[length - 1] < '0' || name[length - 1] > '9') return -1;
  // The first match decides: "a Line b Line2" gives -1 because a blank follows it. "Path Line0002"
  // gives 2 with a base of 4.
  const char* at = strstr(name, " Line");
  if (!at) return -1;
  const char* d = at + 5;
  if (*d == 0) return -1;
  i64 number = 0;
  for (; *d; ++d) {
    if (*d < '0' || *d > '9') return -1;
    number = number * 10 + (*d - '0');
    // Tested after each digit, so a long run of digits cannot overflow the i64.
    if (number > 0x7FFFFFFF) return -1;
  }
  *base = static_cast<u64>(at - name);
  return number;
}

// Runs of "X Line0001", "X Line0002", ... become one key X again.
i32 iniJoinSplitValues(tIniSection* section) {
  tVector<tIniKey*>& keys = section->keys;
  u64 n = keys.size();
  u64 kept = 0;
  i32 result = 0;
  u64 i = 0;
  while (i < n) {
    tIniKey* first = keys[i];
    u64 base = 0;
    // A run opens at number 1, even when that piece stands alone, so a single "X Line0001" also
    // becomes X. After a failed allocation the remaining keys are just moved down.
    if (result != 0 || lineSuffix(first->name, &base) != 1) {
      // Keys are compacted in place; kept never passes i, so only entries already dealt with are
      // overwritten.
      keys[kept++] = keys[i++];
      continue;
    }
    u64 j = i + 1;
    u64 total = strlen(first->value);
    for (; j < n; ++j) {
      u64 unused = 0;
      i64 number = lineSuffix(keys[j]->name, &unused);
      // A key without a number ends the run, and another number 1 begins the next one.
      if (number < 0 || number == 1) break;
      total += strlen(keys[j]->value);
    }
    char* joined = static_cast<char*>(allocateMemory(total + 1));
    if (!joined) {
      result = kIniOutOfMemory;  // keep the rest as it is
      keys[kept++] = keys[i++];
      continue;
    }
    u64 at = 0;
    for (u64 k = i; k < j; ++k) {
      u64 len = strlen(keys[k]->value);
      memcpy(joined + at, keys[k]->value, len);
      at += len;
      if (k > i) freeKey(keys[k]);
    }
    joined[at] = 0;
    // For pieces "ab" and "cd" total is 4, and the first key now holds "abcd" on the heap. The
    // later pieces were freed while copying, so they must not be put back into the list.
    replaceValue(first, joined, false);
    // Cuts the suffix off in place, whether the name lies in the file's bytes or on the heap.
    first->name[base] = 0;
    keys[kept++] = first;
    i = j;
  }
  while (keys.size() > kept) keys.erase(keys.size() - 1);
  return result;
}

constexpr char kCrLf[] = "\r\n";

// Every line of the file ends in CR LF, also those inside a text.
void iniWriteText(tString& out, const char* text, u64 length) {
  // First byte not yet written; a newline flushes up to itself and is replaced by CR LF.
  u64 start = 0;
  for (u64 i = 0; i < length; ++i) {
    if (text[i] != '\n') continue;
    out.append(text + start, text + i);
    out.append(kCrLf, kCrLf + 2);
    start = i + 1;
  }
  out.append(text + start, text + length);
}
void iniWriteText(tString& out, const char* text) { iniWriteText(out, text, strlen(text)); }

}  // namespace

tIniText::tIniText()
    : cachedSection_(nullptr),
      options_(),
      stringBuffer_(nullptr),
      stringBufferSize_(0),
      arena_(nullptr),
      index_(nullptr),
      indexCapacity_(0),
      indexCount_(0),
      indexedBegin_(nullptr),
      indexedSize_(0) {}

tIniText* tIniText::create() {
  void* memory = allocateMemory(sizeof(tIniText));
  if (!memory) return nullptr;
  tIniText* ini = new (memory) tIniText();
  ini->stringBuffer_ = static_cast<char*>(allocateMemory(kStringBufferMinimum));
  if (!ini->stringBuffer_) {
    // destroy copes with the half-made object: its lists are empty and the buffer pointer is null.
    destroy(ini);
    return nullptr;
  }
  ini->stringBufferSize_ = kStringBufferMinimum;
  ini->stringBuffer_[0] = 0;
  return ini;
}

void tIniText::destroy(tIniText* ini) {
  if (!ini) return;
  ini->freeSections();
  freeText(ini->stringBuffer_);
  ini->~tIniText();
  void* v = ini;
  freeOwnedBuffer(&v);
}

void tIniText::freeSections() {
  // Sections go before the storage, since their records, and the flags that freeSection reads, may
  // lie in the arena.
  for (tIniSection* section : sections_) freeSection(section);
  sections_.clear();
  cachedSection_ = nullptr;
  freeStorage();
}

void tIniText::freeStorage() {
  void* v = index_;
  freeOwnedBuffer(&v);
  index_ = nullptr;
  indexCapacity_ = indexCount_ = 0;
  indexedBegin_ = nullptr;
  indexedSize_ = 0;
  while (arena_) {
    tIniArenaBlock* next = arena_->next;
    freeBlock(arena_);
    arena_ = next;
  }
}

// One block per parse in the usual case: the records are freed all at once.
void* tIniText::arenaAllocate(u64 size) {
  size = (size + 7) & ~static_cast<u64>(7);
  tIniArenaBlock* block = arena_;
  if (!block || block->size - block->used < size) {
    // Only the newest block is filled; the tail of the one before stays unused. Doubling keeps the
    // number of blocks small, and a request larger than that gets a block of its own size.
    u64 want = block ? block->size * 2 : kArenaMinimumBlock;
    if (want < size) want = size;
    block = static_cast<tIniArenaBlock*>(allocateMemory(sizeof(tIniArenaBlock) + want));
    if (!block) return nullptr;
    block->next = arena_;
    block->used = 0;
    block->size = want;
    arena_ = block;
  }
  void* p = reinterpret_cast<char*>(block + 1) + block->used;
  block->used += size;
  return p;
}

bool tIniText::indexCurrent() const {
  // Detects a list that has moved or changed its length, but not one reordered in place. Code that
  // reorders or frees sections therefore sets indexedSize_ to all ones, which no real size
  // matches.
  return index_ && indexedBegin_ == sections_.begin() && indexedSize_ == sections_.size();
}

void tIniText::reindexSections() { reserveIndex(0); }

void tIniText::reserveIndex(u64 expected) {
  void* v = index_;
  freeOwnedBuffer(&v);
  index_ = nullptr;
  indexCapacity_ = indexCount_ = 0;
  // The index folds case, so it would merge names that differ only in case; such lookups scan the
  // list.
  if (options_.caseSensitive) return;
  u64 capacity = kIndexMinimum;
  // The table stays at most half full, so a probe meets a free slot. For 20 names 42 slots are
  // needed and the capacity goes 16, 32, 64.
  const u64 names = sections_.size() > expected ? sections_.size() : expected;
  while (capacity < 2 * names + 2) capacity *= 2;
  // Without memory the lookups scan the list, as they would without an index.
  index_ = static_cast<tIniIndexSlot*>(allocateMemory(capacity * sizeof(tIniIndexSlot)));
  if (!index_) return;
  memset(index_, 0, capacity * sizeof(tIniIndexSlot));
  indexCapacity_ = capacity;
  for (tIniSection* section : sections_) indexSection(section, foldedNameHash(section->name));
  indexedBegin_ = sections_.begin();
  indexedSize_ = sections_.size();
}

// The slots hold distinct names, so they move over without comparing names.
bool tIniText::growIndex() {
  const u64 capacity = indexCapacity_ * 2;
  tIniIndexSlot* fresh =
      static_cast<tIniIndexSlot*>(allocateMemory(capacity * sizeof(tIniIndexSlot)));
  // The old table is untouched at this point and still serves.
  if (!fresh) return false;
  memset(fresh, 0, capacity * sizeof(tIniIndexSlot));
  for (u64 i = 0; i < indexCapacity_; ++i) {
    if (!index_[i].section) continue;
    u64 slot = index_[i].hash & (capacity - 1);
    while (fresh[slot].section) slot = (slot + 1) & (capacity - 1);
    fresh[slot] = index_[i];
  }
  void* v = index_;
  freeOwnedBuffer(&v);
  index_ = fresh;
  indexCapacity_ = capacity;
  return true;
}

// REQUIRES: an index with room for one more name.
void tIniText::indexSection(tIniSection* section, u64 hash) {
  const u64 mask = indexCapacity_ - 1;
  for (u64 slot = hash & mask;; slot = (slot + 1) & mask) {
    tIniIndexSlot& held = index_[slot];
    if (!held.section) {
      held.hash = hash;
      held.section = section;
      ++indexCount_;
      return;
    }
    // The first section of a name in list order is the one lookups find.
    if (held.hash == hash && iniCompareNames(held.section->name, section->name) == 0) return;
  }
}

tIniSection* tIniText::findIndexed(const char* name, u64 hash) {
  const u64 mask = indexCapacity_ - 1;
  for (u64 slot = hash & mask;; slot = (slot + 1) & mask) {
    const tIniIndexSlot& held = index_[slot];
    // A free slot proves the name absent, because slots are not emptied one at a time.
    if (!held.section) return nullptr;
    if (held.hash == hash && iniCompareNames(held.section->name, name) == 0) return held.section;
  }
}

bool tIniText::appendSection(tIniSection* section, u64 hash) {
  // Must be asked before the append, which changes the size. A stale index is left alone, and the
  // next folded lookup rebuilds it.
  const bool indexed = indexCurrent();
  if (!appendPointer(sections_, section)) return false;
  if (!indexed) return true;
  // With 16 slots the eighth name still fits, as 2 * 8 = 16; the ninth needs 18 and doubles the
  // table first.
  if (2 * (indexCount_ + 1) > indexCapacity_ && !growIndex()) {
    // This frees the old table before asking for a new one, and takes in the section just
    // appended. If memory is still short, index_ is null and lookups scan the list.
    reindexSections();
    return true;
  }
  indexSection(section, hash);
  // The append may have moved the list, so its address is recorded anew.
  indexedBegin_ = sections_.begin();
  indexedSize_ = sections_.size();
  return true;
}

i32 tIniText::load(const char* path) {
  if (!path || !*path) return kIniNoPath;
  tIniArenaBlock* block = nullptr;
  // The file's bytes go straight into the block that later holds the records.
  auto room = [&block](u64 capacity, u64 have) -> char* {
    // newTextBlock adds the terminator's byte itself: a capacity of 100 asks for 99 and gets a
    // text room of 104.
    tIniArenaBlock* larger = newTextBlock(capacity - 1);
    if (!larger) return nullptr;
    if (have) memcpy(blockText(larger), blockText(block), have);
    if (block) freeBlock(block);
    block = larger;
    return blockText(larger);
  };
  tFileReader reader(path);
  u64 have = 0;
  switch (reader.readToEnd(room, &have)) {
    case tFileReadFailure::kNone:
      // From here parseOwned owns the block. Since it is also what drops the old sections, a
      // failed read leaves the earlier contents as they were.
      return parseOwned(block, have);
    case tFileReadFailure::kMissing:
      return kIniNoPath;
    case tFileReadFailure::kUnreadable:
      return kIniCannotOpenForRead;
    case tFileReadFailure::kReadFailed:
      if (block) freeBlock(block);
      return kIniReadFailed;
    case tFileReadFailure::kOutOfMemory:
      break;
  }
  if (block) freeBlock(block);
  return kIniOutOfMemory;
}

i32 tIniText::parseText(const char* bytes, u64 size) {
  if (!bytes) size = 0;
  tIniArenaBlock* block = newTextBlock(size);
  if (!block) return kIniOutOfMemory;
  // Copied before the old contents are dropped, so bytes may even point into them.
  if (size) memcpy(blockText(block), bytes, size);
  return parseOwned(block, size);
}

i32 tIniText::parseOwned(tIniArenaBlock* textBlock, u64 have) {
  char* block = blockText(textBlock);
  // The text room has a spare byte for this. It also gives a value that ends at the end of the
  // file a place for its terminator.
  block[have] = 0;
  const u8* b = reinterpret_cast<const u8*>(block);
  // Byte order marks of UTF-32 and UTF-16 in either order are refused before anything is dropped.
  // The mark of UTF-8 is skipped below.
  if ((have >= 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                     (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF))) ||
      (have >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))) {
    freeBlock(textBlock);
    return kIniUnsupportedEncoding;
  }
  u64 pos = (have >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;

  freeSections();
  // Only after freeSections, which would free this block along with the old arena. From here the
  // object owns it, so the error returns below free nothing.
  arena_ = textBlock;
  // Every header starts with '[', so their count sizes the list and the index
  // once; one more for the null section.
  u64 headers = 0;
  for (const char* p = block; (p = static_cast<const char*>(memchr(p, '[', block + have - p))); ++p)
    ++headers;
  sections_.reserve(headers + 1);
  if (sections_.capacity() < headers + 1) return kIniOutOfMemory;
  // Only a parse that merges repeated sections looks names up on the way. Otherwise the first
  // later lookup builds the index.
  if (options_.replaceExisting && !options_.caseSensitive) reserveIndex(headers);

  tIniParseState state;
  if (options_.keptSection) state.keptHash = foldedNameHash(options_.keptSection);
  i32 lineNumber = 0;
  char previousEnd = 0;
  bool anyLineEnded = false;
  i32 result = 0;
  while (pos < have) {
    // CR LF and LF CR are one line end; two equal ends make an empty line.
    if (anyLineEnded && isLineEnd(block[pos]) && block[pos] != previousEnd) {
      if (++pos == have) break;
    }
    const u64 end = findLineEnd(block, pos, have);
    if (end < have) {
      // Saved now because addParsedLine may overwrite this byte with a terminator. In "a\r\nb" the
      // line ends at 1 and pos becomes 2; the LF there differs from the saved CR, so the next turn
      // steps over it to 3.
      previousEnd = block[end];
      anyLineEnded = true;
    }
    if (end == have && end == pos) break;
    // Lines count from 1 and stop at the largest i32 rather than overflow; a negative line marks a
    // record that was not read from a line.
    if (lineNumber < 0x7FFFFFFF) ++lineNumber;
    // In a section whose keys are not kept only a header changes anything.
    if (!state.current || state.keepKeys || opensSection(block + pos, end - pos)) {
      result = addParsedLine(block + pos, end - pos, lineNumber, state);
      if (result != 0) break;
    }
    pos = end + 1;
  }
  // Flushed after an error too, so the section keeps the keys read so far. The first error is the
  // one returned.
  const i32 flushed = flushPendingKeys(state);
  if (result == 0) result = flushed;
  if (result == 0 && state.anyNameEndsInDigit) {
    for (tIniSection* section : sections_) {
      result = iniJoinSplitValues(section);
      if (result != 0) break;
    }
  }
  return result;
}

// Names and values are cut out of the file's bytes in place.
i32 tIniText::flushPendingKeys(tIniParseState& state) {
  if (state.pending.empty()) return 0;
  // Pending keys imply a current section: addParsedLine sets one before it queues a key.
  tVector<tIniKey*>& keys = state.current->keys;
  keys.reserve(keys.size() + state.pending.size());
  // With the room secured first, the keys move over together or not at all.
  if (keys.capacity() < keys.size() + state.pending.size()) return kIniOutOfMemory;
  for (tIniKey* key : state.pending) keys.pushBack(key);
  state.pending.clear();
  return 0;
}

i32 tIniText::addParsedLine(char* line, u64 length, i32 lineNumber, tIniParseState& state) {
  tParsedLine parsed =
      iniParseLine(line, length, (options_.parseFlags & kIniParseColonAndNullSection) != 0);
  tIniSection*& current = state.current;
  if (parsed.kind == tLineKind::section) {
    // Records of the parse live in the arena and the file's bytes: a failure
    // leaves nothing to free.
    const i32 flushed = flushPendingKeys(state);
    if (flushed != 0) return flushed;
    line[parsed.nameEnd] = 0;
    char* name = line + parsed.nameBegin;
    const u64 hash = foldedSpanHash(name, parsed.nameEnd - parsed.nameBegin);
    state.keepKeys =
        keepsKeys(options_.keptSection, state.keptHash, name, hash, options_.caseSensitive);
    tIniSection* existing = nullptr;
    if (options_.replaceExisting) {
      // Headers of one section often come in a row of lookups, so the cached section is tried
      // before the index.
      existing = (cachedSection_ && namesEqual(cachedSection_->name, name, options_.caseSensitive))
                     ? cachedSection_
                     : findUncached(name, hash);
    }
    if (existing) {
      // A repeated header reopens the section: later keys join it, and its line becomes that of
      // the latest header.
      existing->line = lineNumber;
      current = existing;
      return 0;
    }
    void* memory = arenaAllocate(sizeof(tIniSection));
    if (!memory) return kIniOutOfMemory;
    tIniSection* section = new (memory) tIniSection();
    section->name = name;
    section->line = lineNumber;
    section->inText = kIniInTextName | kIniInTextRecord;
    if (!appendSection(section, hash)) {
      // Frees what the section holds; the record itself stays in the arena until the next
      // clearing.
      freeSection(section);
      return kIniOutOfMemory;
    }
    current = section;
    return 0;
  }
  // Comments and unparsable lines leave no record, so a later save does not write them back.
  if (parsed.kind != tLineKind::key) return 0;
  // Tested before the quotes come off: k="" still has two characters here and is kept as an empty
  // quoted value.
  if (parsed.valueBegin == parsed.valueEnd && !(options_.parseFlags & kIniParseKeepEmptyValues))
    return 0;
  // A key ahead of any header is dropped unless the flag gives it the null section.
  if (!current) {
    if (!(options_.parseFlags & kIniParseColonAndNullSection)) return 0;
    tIniSection* section = newSection(copyRange(kNullSectionName, strlen(kNullSectionName)), -1);
    const u64 hash = foldedNameHash(kNullSectionName);
    // newSection accepts a null name, so a failed copyRange shows up here and not earlier.
    if (!section || !section->name || !appendSection(section, hash)) {
      freeSection(section);
      return kIniOutOfMemory;
    }
    current = section;
    state.keepKeys = keepsKeys(options_.keptSection, state.keptHash, kNullSectionName, hash,
                               options_.caseSensitive);
  }
  if (!state.keepKeys) return 0;
  u64 v = parsed.valueBegin;
  u64 vEnd = parsed.valueEnd;
  u32 quote = 0;
  // At least two characters, so a lone quote is not taken for an opening and a closing one at
  // once.
  if (vEnd - v >= 2) {
    char open = line[v];
    char close = line[vEnd - 1];
    if ((options_.parseFlags & kIniParseDoubleQuotes) && open == '"' && close == '"') {
      quote = 0x22;
    } else if ((options_.parseFlags & kIniParseSingleQuotes) && open == '\'' && close == '\'') {
      quote = 0x27;
    }
    if (quote) {
      ++v;
      --vEnd;
    }
  }
  if (line[parsed.nameEnd - 1] >= '0' && line[parsed.nameEnd - 1] <= '9')
    state.anyNameEndsInDigit = true;
  line[parsed.nameEnd] = 0;
  // When the value reaches the end of its line, this overwrites the line end itself; otherwise it
  // hits trailing space or the closing quote.
  line[vEnd] = 0;
  char* name = line + parsed.nameBegin;
  char* value = line + v;
  tIniKey* key = nullptr;
  if (options_.replaceExisting) {
    key = findKey(current, options_.caseSensitive, name);
    // Keys read since the last header are not in the section's list yet. A repeated key takes the
    // last value but keeps its first place.
    for (u64 i = 0; !key && i < state.pending.size(); ++i)
      if (namesEqual(state.pending[i]->name, name, options_.caseSensitive)) key = state.pending[i];
  }
  if (key) {
    replaceValue(key, value, true);
    key->line = lineNumber;
    key->quote = quote;
    return 0;
  }
  key = static_cast<tIniKey*>(arenaAllocate(sizeof(tIniKey)));
  if (!key) return kIniOutOfMemory;
  key->name = name;
  key->value = value;
  key->line = lineNumber;
  key->quote = quote;
  key->inText = kIniInTextName | kIniInTextValue | kIniInTextRecord;
  return appendPointer(state.pending, key) ? 0 : kIniOutOfMemory;
}

tIniSection* tIniText::findSection(const char* name) {
  if (!name) return nullptr;
  if (cachedSection_ && namesEqual(cachedSection_->name, name, options_.caseSensitive))
    return cachedSection_;
  // The hash is not used by the case-sensitive scan, so 0 does there.
  return findUncached(name, options_.caseSensitive ? 0 : foldedNameHash(name));
}

tIniSection* tIniText::findUncached(const char* name, u64 hash) {
  if (!options_.caseSensitive && !indexCurrent()) reindexSections();
  if (!options_.caseSensitive && index_) {
    tIniSection* found = findIndexed(name, hash);
    if (found) cachedSection_ = found;
    // A miss is final, since a current index covers every distinct name in the list.
    return found;
  }
  for (tIniSection* section : sections_) {
    if (namesEqual(section->name, name, options_.caseSensitive)) {
      cachedSection_ = section;
      return section;
    }
  }
  return nullptr;
}

tIniKey* tIniText::findKey(tIniSection* section, u32 caseSensitive, const char* name) {
  if (!section || !name) return nullptr;
  for (tIniKey* key : section->keys) {
    if (namesEqual(key->name, name, caseSensitive)) return key;
  }
  return nullptr;
}

i32 tIniText::getString(const char* section, const char* key, const char** out) {
  *out = nullptr;
  // The answer points into stringBuffer_ and lasts until another getString call overwrites or
  // replaces it. 1 means found, 0 means no such key.
  tIniKey* found = findKey(findSection(section), options_.caseSensitive, key);
  if (!found) return 0;
  u64 length = strlen(found->value);
  // Decoding never lengthens a value, so the raw length sizes the buffer.
  if (stringBufferSize_ < length + 1 || stringBufferSize_ > length + 1 + kStringBufferSlack) {
    // After a value of 3000 characters the buffer has 3001 bytes; a value of 10 then needs 11, and
    // as 3001 exceeds 11 + 1024 the buffer shrinks to 256.
    u64 size = length + 1 > kStringBufferMinimum ? length + 1 : kStringBufferMinimum;
    char* fresh = static_cast<char*>(allocateMemory(size));
    // The old buffer stays in place, so a later call can still use it.
    if (!fresh) return kIniOutOfMemory;
    freeText(stringBuffer_);
    stringBuffer_ = fresh;
    stringBufferSize_ = size;
  }
  unescapeInto(found->value, length, stringBuffer_);
  *out = stringBuffer_;
  return 1;
}

i32 tIniText::getGeneralInt(const char* key, u32& out) {
  tIniKey* found = findKey(findSection("General"), options_.caseSensitive, key);
  // A blank value counts as absent. out is written only when 1 is returned, so the caller's
  // default survives the other results.
  if (!found || isBlank(found->value)) return 0;
  u32 value = 0;
  if (!iniParseUInt(found->value, value)) return kIniNotUnsigned;
  out = value;
  return 1;
}

i32 tIniText::getLocalBool(const char* section, u32& out) {
  tIniKey* found = findKey(findSection(section), options_.caseSensitive, "Local");
  if (!found || isBlank(found->value)) return 0;
  if (iniCompareNames(found->value, "True") == 0) {
    out = 1;
    return 1;
  }
  if (iniCompareNames(found->value, "False") == 0) {
    out = 0;
    return 1;
  }
  return kIniNotBoolean;
}

i32 tIniText::getAliasByIndex(u32 index, const char** out) {
  *out = nullptr;
  tIniSection* section = findSection("Aliases");
  // The index counts from 1 in list order. The value is handed out as stored, without decoding,
  // and points into the key.
  if (!section || index == 0 || index > section->keys.size()) return 0;
  *out = section->keys[index - 1]->value;
  return 1;
}

i32 tIniText::setValue(const char* section, const char* key, const char* value, u32 quote) {
  // A blank name would be written as a line that no parse reads back.
  if (isBlank(section) || isBlank(key)) return kIniEmptyName;
  char* sectionName = copyTrimmed(section);
  if (!sectionName) return kIniOutOfMemory;
  tIniSection* target = findSection(sectionName);
  bool created = false;
  if (target) {
    freeText(sectionName);
  } else {
    target = newSection(sectionName, -1);
    // newSection has already freed sectionName when it answers null; the short circuit then keeps
    // the hash from reading it.
    if (!target || !appendSection(target, foldedNameHash(sectionName))) {
      freeSection(target);
      return kIniOutOfMemory;
    }
    cachedSection_ = target;
    created = true;
  }
  char* keyName = copyTrimmed(key);
  // A null value is stored as an empty one. The text goes in undecoded while getString decodes it,
  // so backslashes meant literally must go through iniEscapeValue first.
  char* newValue = copyTrimmed(value);
  // When replaceExisting is off a second key of the same name is appended, and findKey still
  // returns the first.
  tIniKey* found = (keyName && options_.replaceExisting)
                       ? findKey(target, options_.caseSensitive, keyName)
                       : nullptr;
  if (keyName && newValue && found) {
    freeText(keyName);
    replaceValue(found, newValue, false);
    found->quote = quote;
    return 1;
  }
  tIniKey* fresh = (keyName && newValue) ? newKey(keyName, newValue, -1, quote) : nullptr;
  if (fresh && appendPointer(target->keys, fresh)) return 1;
  if (fresh) {
    freeKey(fresh);
  } else {
    freeText(keyName);
    freeText(newValue);
  }
  // Undoes the section made above, which is the last in the list, so a failed call does not leave
  // an empty section behind.
  if (created) {
    sections_.erase(sections_.size() - 1);
    freeSection(target);
    cachedSection_ = nullptr;
    indexedSize_ = ~static_cast<u64>(0);  // the index still holds the freed section
  }
  return kIniOutOfMemory;
}

i32 tIniText::removeSectionsThrough(tSectionPick drop, const void* context) {
  tVector<tIniSection*> kept;
  // Reserved before any section is freed: running out of memory then changes nothing, and the
  // appends below have their room.
  kept.reserve(sections_.size());
  if (kept.capacity() < sections_.size()) return kIniOutOfMemory;
  for (tIniSection* section : sections_) {
    if (drop(section, context))
      freeSection(section);
    else
      kept.pushBack(section);
  }
  sections_.swap(kept);
  cachedSection_ = nullptr;
  indexedSize_ = ~static_cast<u64>(0);  // the index may hold freed sections
  return 0;
}

i32 tIniText::removeKeysThrough(tIniSection* section, tKeyPick drop, const void* context) {
  if (!section) return 0;
  tVector<tIniKey*> kept;
  // As for sections, the room is secured before the first key is freed.
  kept.reserve(section->keys.size());
  if (kept.capacity() < section->keys.size()) return kIniOutOfMemory;
  for (tIniKey* key : section->keys) {
    if (drop(key, context))
      freeKey(key);
    else
      kept.pushBack(key);
  }
  section->keys.swap(kept);
  return 0;
}

i32 tIniText::orderSectionsThrough(tSectionRank rank, const void* context) {
  const u64 count = sections_.size();
  tVector<u32> ranks;
  tVector<tIniSection*> ordered;
  ranks.reserve(count);
  ordered.reserve(count);
  if (ranks.capacity() < count || ordered.capacity() < count) return kIniOutOfMemory;
  u32 next = ~static_cast<u32>(0);
  for (tIniSection* section : sections_) {
    // Asked once per section and stored, so the passes below work on fixed ranks.
    const u32 r = rank(section, context);
    ranks.pushBack(r);
    if (r < next) next = r;
  }
  // One pass per rank present, lowest first.
  while (ordered.size() < count) {
    // Ranks 2, 0, 2, 1 take three passes: the second section, then the fourth, then the first and
    // third. Equal ranks keep their order. Rank 0xFFFFFFFF works too: it equals the initial value
    // of next and so comes last.
    const u32 current = next;
    next = ~static_cast<u32>(0);
    for (u64 i = 0; i < count; ++i) {
      if (ranks[i] == current)
        ordered.pushBack(sections_[i]);
      else if (ranks[i] > current && ranks[i] < next)
        next = ranks[i];
    }
  }
  sections_.swap(ordered);
  cachedSection_ = nullptr;
  // The sections are still alive, but among equal names another one may now be first, and that is
  // the one lookups must find.
  indexedSize_ = ~static_cast<u64>(0);
  return 0;
}

i32 tIniText::moveKeysToFrontThrough(tIniSection* section, tKeyPick pick, const void* context) {
  if (!section) return 0;
  const u64 count = section->keys.size();
  tVector<tIniKey*> ordered;
  ordered.reserve(count);
  if (ordered.capacity() < count) return kIniOutOfMemory;
  // pick is called twice for each key and must give the same answer both times, or a key would be
  // lost or listed twice. Both groups keep their order.
  for (tIniKey* key : section->keys)
    if (pick(key, context)) ordered.pushBack(key);
  for (tIniKey* key : section->keys)
    if (!pick(key, context)) ordered.pushBack(key);
  section->keys.swap(ordered);
  return 0;
}

i32 tIniText::writeKey(const tIniKey* key, const char* separator, tString& out) const {
  u64 nameLength = strlen(key->name);
  u64 separatorLength = strlen(separator);
  u64 valueLength = strlen(key->value);
  bool quoted = key->quote != 0;
  char quote = static_cast<char>(key->quote);
  u64 quotes = quoted ? 2 : 0;
  if (options_.maxLineLength == kIniNoLineLimit ||
      nameLength + separatorLength + valueLength + quotes <= options_.maxLineLength) {
    iniWriteText(out, key->name, nameLength);
    iniWriteText(out, separator, separatorLength);
    if (quoted) iniWriteText(out, &quote, 1);
    iniWriteText(out, key->value, valueLength);
    if (quoted) iniWriteText(out, &quote, 1);
    iniWriteText(out, "\n");
    return 0;
  }
  // Signed, because a long name can push it below zero. With a limit of 40, the name "Path" and no
  // quotes it is 40 - 4 - 12 = 24, so a value of 50 becomes pieces of 24, 24 and 2.
  i64 room = static_cast<i64>(options_.maxLineLength) - static_cast<i64>(nameLength) -
             kSplitOverhead - static_cast<i64>(quotes);
  if (room <= 0) return kIniNoRoomForValue;
  const char* rest = key->value;
  u64 left = valueLength;
  u64 number = 1;
  while (left > 0) {
    u64 take = left < static_cast<u64>(room) ? left : static_cast<u64>(room);
    // Cuts behind the last split character that fits: "ab;cd;ef" with room 5 and ';' gives "ab;"
    // first. If none fits, the piece is cut at the full room, so the loop always advances.
    if (options_.splitChar != 0 && take < left) {
      u64 last = take;
      while (last > 0 && static_cast<u8>(rest[last - 1]) != static_cast<u8>(options_.splitChar))
        --last;
      if (last > 0) take = last;
    }
    char digits[21];
    char* digitsEnd = formatDecimal(digits, number);
    iniWriteText(out, key->name, nameLength);
    iniWriteText(out, " Line");
    // Pads to four digits, so 7 is written as 0007; longer numbers are written in full.
    for (i64 pad = 4 - (digitsEnd - digits); pad > 0; --pad) iniWriteText(out, "0");
    iniWriteText(out, digits, static_cast<u64>(digitsEnd - digits));
    iniWriteText(out, separator, separatorLength);
    if (quoted) iniWriteText(out, &quote, 1);
    iniWriteText(out, rest, take);
    if (quoted) iniWriteText(out, &quote, 1);
    iniWriteText(out, "\n");
    rest += take;
    left -= take;
    ++number;
  }
  return 0;
}

i32 tIniText::toText(tString& out) const {
  if (options_.saveFlags & kIniSaveByteOrderMark) iniWriteText(out, "\xEF\xBB\xBF");
  const char* separator = (options_.saveFlags & kIniSaveSpacedSeparator) ? " = " : "=";
  bool blankRule = (options_.saveFlags & kIniSaveBlankLinesAroundNew) != 0;
  for (u64 i = 0; i < sections_.size(); ++i) {
    const tIniSection* section = sections_[i];
    bool isNull = strcmp(section->name, kNullSectionName) == 0;
    // The null section also has line -1, but it has no header and is not treated as new.
    bool madeInMemory = section->line < 0 && !isNull;
    // With the flag set, a loaded section followed by two new ones gets a blank line before the
    // first new one and one after each new one. Without it every section is followed by a blank
    // line.
    if (blankRule && madeInMemory && i > 0 && sections_[i - 1]->line >= 0) iniWriteText(out, "\n");
    if (!isNull) {
      iniWriteText(out, "[");
      iniWriteText(out, section->name);
      iniWriteText(out, "]\n");
    }
    for (const tIniKey* key : section->keys) {
      i32 code = writeKey(key, separator, out);
      if (code != 0) return code;
    }
    if (!blankRule || madeInMemory) iniWriteText(out, "\n");
  }
  // The appends are not checked one by one; a failed one shows here.
  return out.allocFailed ? kIniOutOfMemory : 0;
}

i32 tIniText::save(const char* path, iIniSink& sink) {
  if (!path || !*path) return kIniNoPath;
  // The whole text is composed before the sink is called, so a failure up to here leaves the
  // target file alone.
  tString text;
  i32 code = toText(text);
  if (code != 0) return code;
  return sink.writeFile(path, reinterpret_cast<const u8*>(text.cStr()), text.size(),
                        options_.saveFlags);
}

i32 iniEscapeValue(const char* text, char** out) {
  *out = nullptr;
  if (!text) text = "";
  // The first pass only measures, and its cases must match those of the second, which writes
  // without bounds checks. The text a"b takes 1 + 2 + 1 = 4 bytes plus the terminator.
  u64 size = 0;
  for (const char* p = text; *p; ++p) {
    u8 c = static_cast<u8>(*p);
    if (c == '\t' || c == '\n' || c == '"' || c == '\\') {
      size += 2;
    } else if (c < 0x20 || c == 0x7F) {
      size += 4;
    } else {
      size += 1;
    }
  }
  char* result = static_cast<char*>(allocateMemory(size + 1));
  if (!result) return kIniOutOfMemory;
  static const char kHex[] = "0123456789abcdef";
  char* w = result;
  for (const char* p = text; *p; ++p) {
    u8 c = static_cast<u8>(*p);
    if (c == '\t') {
      *w++ = '\\';
      *w++ = 't';
    } else if (c == '\n') {
      *w++ = '\\';
      *w++ = 'n';
    } else if (c == '"' || c == '\\') {
      *w++ = '\\';
      *w++ = static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      *w++ = '\\';
      *w++ = 'x';
      *w++ = kHex[c >> 4];
      *w++ = kHex[c & 15];
    } else {
      *w++ = static_cast<char>(c);
    }
  }
  *w = 0;
  *out = result;
  return 0;
}

i32 iniUnescapeValue(const char* text, char** out) {
  *out = nullptr;
  if (!text) text = "";
  u64 length = strlen(text);
  // Decoding does not lengthen the text, so its own length is enough. The caller owns the result.
  char* result = static_cast<char*>(allocateMemory(length + 1));
  if (!result) return kIniOutOfMemory;
  unescapeInto(text, length, result);
  *out = result;
  return 0;
}

bool iniParseUInt(const char* text, u32& out) {
  if (!text) return false;
  const char* p = text;
  while (isIniSpace(*p)) ++p;
  // A minus sign is refused, even for "-0"; one plus sign is accepted.
  if (*p == '-') return false;
  if (*p == '+') ++p;
  u64 value = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<u64>(*p - '0');
    // Checked after each digit, so the u64 stays far from overflow: "4294967295" passes and
    // "4294967296" fails. out is left alone on failure.
    if (value > 0xFFFFFFFFull) return false;
    ++p;
  }
  if (p == digits) return false;
  while (isIniSpace(*p)) ++p;
  if (*p != 0) return false;
  out = static_cast<u32>(value);
  return true;
}

i32 iniCompareNames(const char* a, const char* b) {
  // Two nulls are equal. The result 1 means different and gives no order, so it cannot drive a
  // sort.
  if (!a || !b) return a == b ? 0 : 1;
  while (isIniSpace(*a)) ++a;
  while (isIniSpace(*b)) ++b;
  while (*a && *b) {
    if (upperAscii(*a) != upperAscii(*b)) return 1;
    ++a;
    ++b;
  }
  // At most one name has characters left, and they must all be white space: "Key" equals "Key  ",
  // while "Key" and "Key 2" differ.
  const char* rest = *a ? a : b;
  while (isIniSpace(*rest)) ++rest;
  return *rest == 0 ? 0 : 1;
}
