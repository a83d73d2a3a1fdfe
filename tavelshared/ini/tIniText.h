// INI text: sections of keys read from and written to a settings text.
// A library of its own style: plain integer results (1 or 0 for found or not,
// 0 for success, negative codes below), no status records.
#pragma once

#include "tamur/tString.h"
#include "tamur/tVector.h"
#include "tavelsrv/tTypes.h"

enum : i32 {
  kIniNoRoomForValue = -2,
  kIniUnsupportedEncoding = -3,
  kIniTempCreateFailed = -5,
  kIniEmptyName = -6,
  kIniOutOfMemory = -12,
  kIniNotReplaceable = -13,
  kIniNoPath = -22,
  kIniWriteFailed = -28,
  kIniCannotOpenForRead = -5001,
  kIniReadFailed = -5002,
  kIniTempNamesTaken = -5003,
  kIniCannotOpenForWrite = -5004,
  kIniNotUnsigned = -5022,
  kIniNotBoolean = -5024,
};

enum : u32 {
  kIniParseKeepEmptyValues = 1,
  kIniParseDoubleQuotes = 2,
  kIniParseSingleQuotes = 4,
  kIniParseColonAndNullSection = 8,
};

enum : u32 {
  kIniSaveByteOrderMark = 1,
  kIniSaveSafe = 2,
  kIniSaveNumberedTemp = 4,
  kIniSaveSpacedSeparator = 8,
  kIniSaveBlankLinesAroundNew = 16,
  kIniSaveFlushToDisk = 32,
};

// Line 0xFFFFFFFF: no line is ever split.
constexpr u32 kIniNoLineLimit = 0xFFFFFFFFu;
// Block size of the reader; lines cross block boundaries freely.
constexpr u64 kIniReadBlockSize = 2084;

// What of a key or section lives in the storage of the text that read it (the
// file's bytes and one arena per parse) instead of a heap block of its own.
enum : u8 {
  kIniInTextName = 1,
  kIniInTextValue = 2,
  kIniInTextRecord = 4,
};

// Keys and sections read by a parse live in the storage of their text: one
// moved to another text must not outlive the text that read it.
struct tIniKey {
  char* name;   // trimmed
  char* value;  // trimmed, escapes kept, without the quotes the parse stripped
  i32 line;     // -1 when set in memory
  u32 quote;    // 0, 0x22 or 0x27
  u8 inText;    // kIniInText* bits
};

struct tIniSection {
  char* name;  // trimmed
  tVector<tIniKey*> keys;
  i32 line;   // line of the header, -1 when made in memory
  u8 inText;  // kIniInText* bits
};

// Where the finished text goes. The file services implement it, so this
// library makes no file-system calls on the save path.
class iIniSink {
 public:
  virtual ~iIniSink() {}
  // Replaces the file at path with bytes[0, size). Of saveFlags only
  // kIniSaveSafe, kIniSaveNumberedTemp and kIniSaveFlushToDisk concern the
  // sink; the others are already applied to the bytes. Returns 0, or -5, -13,
  // -28, -5003 or -5004; after a failure no temporary file is left and, with
  // kIniSaveSafe, the target is as it was.
  [[nodiscard]] virtual i32 writeFile(const char* path, const u8* bytes, u64 size,
                                      u32 saveFlags) = 0;
};

struct tIniArenaBlock;
struct tIniIndexSlot;
struct tIniParseState;

class tIniText {
 public:
  // Defaults, no sections, a 256-byte string buffer; null when memory runs out.
  [[nodiscard]] static tIniText* create();
  static void destroy(tIniText* ini);

  void freeSections();

  // 0; -22 when the file does not exist, -5001 when it exists but is not a
  // readable regular file, -5002 on a read error, -3 for a UTF-16 or UTF-32
  // byte-order mark, -12 when memory runs out.
  [[nodiscard]] i32 load(const char* path);
  // The same parse over bytes in memory.
  [[nodiscard]] i32 parseText(const char* bytes, u64 size);

  // Renders the whole text (0, -2 or -12); nothing reaches the sink unless
  // every key fits. -22 without a path.
  [[nodiscard]] i32 save(const char* path, iIniSink& sink);
  // The bytes that save hands to the sink, appended to out.
  [[nodiscard]] i32 toText(tString& out) const;

  // Through an index over the folded, trimmed names when names ignore case.
  // The index follows every change made through this class and notices a
  // sections vector that was swapped or resized; after replacing elements of
  // sections in place, call reindexSections.
  tIniSection* findSection(const char* name);
  void reindexSections();
  static tIniKey* findKey(tIniSection* section, u32 caseSensitive, const char* name);

  // 1 with *out at the unescaped value, valid until the next call; 0 with *out
  // null when missing; -12.
  [[nodiscard]] i32 getString(const char* section, const char* key, const char** out);
  // Key of section "General": 1 and out set; 0 when missing or blank; -5022.
  [[nodiscard]] i32 getGeneralInt(const char* key, u32& out);
  // Key "Local" of the section: 1 with out 1 or 0; 0 when missing or blank; -5024.
  [[nodiscard]] i32 getLocalBool(const char* section, u32& out);
  // Raw value of the index-th key (from 1) of section "Aliases": 1, or 0.
  [[nodiscard]] i32 getAliasByIndex(u32 index, const char** out);
  // 1; -6 for a blank section or key name; -12.
  [[nodiscard]] i32 setValue(const char* section, const char* key, const char* value, u32 quote);

  tVector<tIniSection*> sections;
  tIniSection* cachedSection;
  u32 replaceExisting;
  u32 caseSensitive;
  u32 maxLineLength;
  i32 splitChar;
  u32 saveFlags;
  u32 parseFlags;
  char* stringBuffer;
  u64 stringBufferSize;
  // Null: a parse reads the keys of every section. Else it reads the keys of
  // the sections of this name only and lists the others without keys, so a
  // reader of one section skips the work on the rest of the text.
  const char* keptSection;

 private:
  tIniText();
  ~tIniText() = default;
  tIniText(const tIniText&) = delete;
  tIniText& operator=(const tIniText&) = delete;

  // Takes the block holding the bytes (see newTextBlock) whether it succeeds or not.
  i32 parseOwned(tIniArenaBlock* block, u64 size);
  i32 addParsedLine(char* line, u64 length, i32 lineNumber, tIniParseState& state);
  i32 flushPendingKeys(tIniParseState& state);
  i32 writeKey(const tIniKey* key, const char* separator, tString& out) const;
  void* arenaAllocate(u64 size);
  void freeStorage();
  // hash: foldedNameHash of name, unused when names compare exactly.
  tIniSection* findUncached(const char* name, u64 hash);
  tIniSection* findIndexed(const char* name, u64 hash);
  [[nodiscard]] bool appendSection(tIniSection* section, u64 hash);
  void indexSection(tIniSection* section, u64 hash);
  bool growIndex();
  // A fresh index over sections with room for expected names.
  void reserveIndex(u64 expected);
  bool indexCurrent() const;

  // The first block holds the file's bytes, which names and values of a parse
  // point into, and after them the records of the parse.
  tIniArenaBlock* arena_;
  // Open addressing over folded names; each slot holds the first section of
  // its name in list order. Null when names compare exactly or memory ran out.
  tIniIndexSlot* index_;
  u64 indexCapacity_;
  u64 indexCount_;
  // The sections vector the index was built over.
  tIniSection* const* indexedBegin_;
  u64 indexedSize_;
};

// Frees the object at the end of its scope.
class tAutoIniText {
 public:
  tAutoIniText() : ini_(tIniText::create()) {}
  ~tAutoIniText() { tIniText::destroy(ini_); }
  tAutoIniText(const tAutoIniText&) = delete;
  tAutoIniText& operator=(const tAutoIniText&) = delete;

  tIniText* get() const { return ini_; }
  tIniText* operator->() const { return ini_; }

 private:
  tIniText* ini_;
};

// New strings, freed by the caller with freeOwnedBuffer; 0 or -12.
[[nodiscard]] i32 iniEscapeValue(const char* text, char** out);
[[nodiscard]] i32 iniUnescapeValue(const char* text, char** out);
// Blanks, one optional '+', decimal digits up to 4294967295, blanks. A '-'
// never converts, not even "-0".
[[nodiscard]] bool iniParseUInt(const char* text, u32& out);
// 0 when equal ignoring ASCII case, leading blanks and trailing blanks; else 1.
[[nodiscard]] i32 iniCompareNames(const char* a, const char* b);
