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

// How a text parses and saves; read at the next parse or save.
struct tIniOptions {
  u32 replaceExisting = 1;
  u32 caseSensitive = 0;
  u32 maxLineLength = 80;
  i32 splitChar = 0;
  u32 saveFlags = kIniSaveSafe | kIniSaveNumberedTemp | kIniSaveSpacedSeparator;
  u32 parseFlags = kIniParseDoubleQuotes;
  // Null: a parse reads the keys of every section. Else it reads the keys of
  // the sections of this name only and lists the others without keys, so a
  // reader of one section skips the work on the rest of the text.
  const char* keptSection = nullptr;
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

  const tIniOptions& options() const { return options_; }
  void setOptions(const tIniOptions& options) { options_ = options; }
  // The sections in the order they are saved.
  const tVector<tIniSection*>& sectionList() const { return sections_; }
  u64 stringBufferSize() const { return stringBufferSize_; }

  // Through an index over the folded, trimmed names when names ignore case;
  // the index follows every change made through this class.
  tIniSection* findSection(const char* name);
  static tIniKey* findKey(tIniSection* section, u32 caseSensitive, const char* name);
  // The next lookups by this section's name start from it; one of this text's
  // sections, or null.
  void rememberSection(tIniSection* section) { cachedSection_ = section; }

  // Removes and frees the sections for which drop(const tIniSection*) holds,
  // and the keys of section for which drop(const tIniKey*) holds. 0, or -12
  // with nothing removed.
  template <class Pick>
  [[nodiscard]] i32 removeSections(Pick drop) {
    return removeSectionsThrough(&callWith<bool, Pick, tIniSection>, &drop);
  }
  template <class Pick>
  [[nodiscard]] i32 removeKeys(tIniSection* section, Pick drop) {
    return removeKeysThrough(section, &callWith<bool, Pick, tIniKey>, &drop);
  }
  // Orders the sections by rank(const tIniSection*), smaller first, those of
  // one rank in their order. 0, or -12 with the order unchanged.
  template <class Rank>
  [[nodiscard]] i32 orderSections(Rank rank) {
    return orderSectionsThrough(&callWith<u32, Rank, tIniSection>, &rank);
  }
  // Moves the keys of section for which pick(const tIniKey*) holds in front of
  // the others, keeping both orders. 0, or -12 with the order unchanged.
  template <class Pick>
  [[nodiscard]] i32 moveKeysToFront(tIniSection* section, Pick pick) {
    return moveKeysToFrontThrough(section, &callWith<bool, Pick, tIniKey>, &pick);
  }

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

 private:
  typedef bool (*tSectionPick)(const tIniSection* section, const void* context);
  typedef u32 (*tSectionRank)(const tIniSection* section, const void* context);
  typedef bool (*tKeyPick)(const tIniKey* key, const void* context);
  // The out-of-line work of the templates above.
  i32 removeSectionsThrough(tSectionPick drop, const void* context);
  i32 removeKeysThrough(tIniSection* section, tKeyPick drop, const void* context);
  i32 orderSectionsThrough(tSectionRank rank, const void* context);
  i32 moveKeysToFrontThrough(tIniSection* section, tKeyPick pick, const void* context);
  // The callable of a template above, behind those pointers.
  template <class Result, class Callable, class Record>
  static Result callWith(const Record* record, const void* callable) {
    return static_cast<Result>((*static_cast<const Callable*>(callable))(record));
  }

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
  void reindexSections();

  tVector<tIniSection*> sections_;
  tIniSection* cachedSection_;
  tIniOptions options_;
  char* stringBuffer_;
  u64 stringBufferSize_;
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
