#include "TaVelSrv/settings/tDeviceAccessList.h"

#include <pcre.h>

namespace {

// PCRE_DOLLAR_ENDONLY: otherwise '$' also matches before a final newline, and
// "+*\n" would pass as a valid entry.
constexpr int kCompileOptions = PCRE_NO_AUTO_CAPTURE | PCRE_DOLLAR_ENDONLY;

// clang-format off
const char* const kClassExpressions[kAccessClassCount] = {
    "^\\*$",
    "^((([1-9]|1\\d|2[0-4])?\\d|25[0-5])\\.){3}(([1-9]|1\\d|2[0-4])?\\d|25[0-5])$",
    "^((([1-9]|1\\d|2[0-4])?\\d|25[0-5])\\.){1,3}\\*$",
    "^[\\w\\-]+(\\.[\\w\\-]+)*\\.?$",
    "^\\*(\\.[\\w\\-]+)+\\.?$",
};
// clang-format on

// Each group repetition of a long host name costs PCRE one level of native
// recursion; the limit turns a hostile entry into a failed match instead of a
// stack overflow. 4096 levels fit a worker thread's stack with room to spare.
constexpr unsigned long kRecursionLimit = 4096;

pcre* compileClass(u32 entryClass) {
  const char* error = nullptr;
  int errorOffset = 0;
  return pcre_compile(kClassExpressions[entryClass - 1], kCompileOptions, &error, &errorOffset,
                      nullptr);
}

// Compiled once per process; the expressions are constant and pcre_exec may
// share a compiled pattern between threads.
struct tCompiledClasses {
  tCompiledClasses() {
    for (u32 i = 0; i < kAccessClassCount; ++i) patterns[i] = compileClass(i + 1);
  }
  ~tCompiledClasses() {
    for (pcre* p : patterns)
      if (p) pcre_free(p);
  }
  pcre* patterns[kAccessClassCount];
};

const tCompiledClasses& compiledClasses() {
  static const tCompiledClasses classes;
  return classes;
}

// A pattern that could not be compiled once (memory) is tried again per use.
class tClassPattern {
 public:
  explicit tClassPattern(u32 entryClass) : pattern_(compiledClasses().patterns[entryClass - 1]) {
    if (!pattern_) {
      owned_ = compileClass(entryClass);
      pattern_ = owned_;
    }
  }
  ~tClassPattern() {
    if (owned_) pcre_free(owned_);
  }
  tClassPattern(const tClassPattern&) = delete;
  tClassPattern& operator=(const tClassPattern&) = delete;

  const pcre* get() const { return pattern_; }

 private:
  const pcre* pattern_;
  pcre* owned_ = nullptr;
};

}  // namespace

bool matchesAccessClass(u32 entryClass, const char* text, u64 length, tStatus& status) {
  if (status.isError()) return false;
  if (entryClass < 1 || entryClass > kAccessClassCount || length > 0x7FFFFFFF) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return false;
  }
  tClassPattern pattern(entryClass);
  if (!pattern.get()) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return false;
  }
  pcre_extra extra = {};
  extra.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit_recursion = kRecursionLimit;
  const int result = pcre_exec(pattern.get(), &extra, text ? text : "", static_cast<int>(length), 0,
                               0, nullptr, 0);
  if (result >= 0) return true;
  if (result == PCRE_ERROR_NOMATCH) return false;
  TAVEL_SET_STATUS(status, result == PCRE_ERROR_NOMEMORY ? kStatusOutOfMemory : kStatusInternal);
  return false;
}

u32 classifyAccessPattern(const char* pattern, u64 length, tStatus& status) {
  for (u32 c = 1; c <= kAccessClassCount && !status.isError(); ++c)
    if (matchesAccessClass(c, pattern, length, status)) return c;
  return kAccessClassNone;
}

void tDeviceAccessList::parseEntry(const tString& token, tDeviceAccessEntry& out, tStatus& status) {
  if (status.isError()) return;
  if (token.empty() || (token[0] != '+' && token[0] != '-')) {
    TAVEL_SET_STATUS(status, kStatusInvalidAccessEntry);
    return;
  }
  const char* pattern = token.cStr() + 1;
  const u64 length = token.size() - 1;
  const u32 entryClass = classifyAccessPattern(pattern, length, status);
  if (status.isError()) return;
  if (entryClass == kAccessClassNone) {
    TAVEL_SET_STATUS(status, kStatusInvalidAccessEntry);
    return;
  }
  out.entryClass = entryClass;
  out.sign = static_cast<u8>(token[0]);
  out.pattern.assign(pattern, pattern + length);
  if (out.pattern.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

tDeviceAccessList::tDeviceAccessList(const tString& text, tStatus& status) {
  if (status.isError()) return;
  if (entries_.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  if (text.empty()) return;
  // The fields of getListField, in one pass: a long list must not cost a
  // rescan from its start for every entry.
  const char* at = text.cStr();
  const char* end = at + text.size();
  tString token;
  for (;;) {
    const char* stop = at;
    while (stop != end && *stop != ';') ++stop;
    token.assign(at, stop);
    if (token.allocFailed) {
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      return;
    }
    tDeviceAccessEntry entry;
    parseEntry(token, entry, status);
    if (status.isError()) return;
    entries_.pushBack(entry);
    if (entries_.allocFailed) {
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      return;
    }
    if (stop == end) break;
    at = stop + 1;
  }
  // The copies made by pushBack report a failed allocation only in their flags.
  entries_.checkAllocation(status);
}
