/*
 * Recognizes XML by moving one position through NUL-terminated text without copying it. The free
 * scan functions test one piece of syntax from a pointer and answer where it ends, and the member
 * scanners move position_ only once a match is sure. Productions such as sTag and element first
 * save the position through enter; their caller must hand the result to leave, which drops the
 * saved position and rewinds to it on failure. Binding nodes take part through attributeList,
 * which calls their parse. Once the status holds an error, enter and leave no longer touch the
 * stack, so the calls stay paired while they unwind.
 */
#include "tavelshared/tXmlParser.h"

#include <cstring>

namespace {

enum : u8 { kSpace = 1, kNameStart = 2, kNameChar = 4, kDigit = 8, kHexDigit = 16 };

// One byte of class bits per character value, filled in at compile time. NUL and the bytes from
// 0x80 up have no class, so a loop over a class halts at the end of the text, and names are ASCII
// only.
struct tCharClasses {
  u8 bits[256];
  constexpr tCharClasses() : bits() {
    bits[0x20] = bits[0x09] = bits[0x0A] = bits[0x0D] = kSpace;
    for (int c = 'A'; c <= 'Z'; ++c) bits[c] = kNameStart | kNameChar;
    for (int c = 'a'; c <= 'z'; ++c) bits[c] = kNameStart | kNameChar;
    bits[int{'_'}] = bits[int{':'}] = kNameStart | kNameChar;
    for (int c = '0'; c <= '9'; ++c) bits[c] = kNameChar | kDigit | kHexDigit;
    bits[int{'.'}] = bits[int{'-'}] = kNameChar;
    // The hex bit must be added with |= after the letters are assigned above: 'a' ends up as name
    // start, name character and hex digit, while 'g' lacks the hex bit.
    for (int c = 'A'; c <= 'F'; ++c) bits[c] |= kHexDigit;
    for (int c = 'a'; c <= 'f'; ++c) bits[c] |= kHexDigit;
  }
};
constexpr tCharClasses kClasses;

// Where char is signed, a byte such as 0xC3 would index the table with a negative number without
// the cast.
inline bool is(const char* p, u8 cls) { return (kClasses.bits[static_cast<u8>(*p)] & cls) != 0; }

// strncmp stops at a NUL, so testing a long prefix near the end of the text does not read past it.
inline bool startsWith(const char* p, const char* prefix, u64 n) {
  return strncmp(p, prefix, n) == 0;
}

const char* skipSpaces(const char* p) {
  while (is(p, kSpace)) ++p;
  return p;
}

// Each scanner answers the position after what it accepts, or null.
const char* scanName(const char* p) {
  if (!is(p, kNameStart)) return nullptr;
  ++p;
  while (is(p, kNameChar)) ++p;
  return p;
}

// In "&#x41;" the 'x' switches the class to hex digits, "41" is consumed, and the answer is the
// position after the ';'. At least one digit is required, so "&#;" fails.
const char* scanCharRef(const char* p) {
  if (p[0] != '&' || p[1] != '#') return nullptr;
  p += 2;
  u8 cls = kDigit;
  if (*p == 'x') {
    cls = kHexDigit;
    ++p;
  }
  if (!is(p, cls)) return nullptr;
  while (is(p, cls)) ++p;
  return *p == ';' ? p + 1 : nullptr;
}

const char* scanEntityRef(const char* p) {
  if (*p != '&') return nullptr;
  p = scanName(p + 1);
  return (p && *p == ';') ? p + 1 : nullptr;
}

const char* scanEq(const char* p) {
  p = skipSpaces(p);
  if (*p != '=') return nullptr;
  return skipSpaces(p + 1);
}

// S, the keyword, Eq and an opening quote; answers the position after the quote.
const char* scanDeclStart(const char* p, const char* keyword, char* quote) {
  if (!is(p, kSpace)) return nullptr;
  p = skipSpaces(p);
  u64 n = strlen(keyword);
  if (!startsWith(p, keyword, n)) return nullptr;
  p = scanEq(p + n);
  if (!p || (*p != '"' && *p != '\'')) return nullptr;
  *quote = *p;
  return p + 1;
}

const char* scanVersionInfo(const char* p) {
  char quote;
  p = scanDeclStart(p, "version", &quote);
  // quote is set only when scanDeclStart succeeds, hence the null test comes first.
  if (!p || !startsWith(p, "1.", 2)) return nullptr;
  p += 2;
  if (!is(p, kDigit)) return nullptr;
  while (is(p, kDigit)) ++p;
  return *p == quote ? p + 1 : nullptr;
}

const char* scanEncodingDecl(const char* p) {
  char quote;
  p = scanDeclStart(p, "encoding", &quote);
  if (!p) return nullptr;
  // Setting bit 0x20 folds the case, so "UTF-8" and "utf-8" both match. The chain stops at the
  // first mismatch, which keeps it from reading beyond a NUL.
  if ((p[0] | 0x20) != 'u' || (p[1] | 0x20) != 't' || (p[2] | 0x20) != 'f' || p[3] != '-' ||
      p[4] != '8' || p[5] != quote)
    return nullptr;
  return p + 6;
}

const char* scanSdDecl(const char* p) {
  char quote;
  p = scanDeclStart(p, "standalone", &quote);
  if (!p || !startsWith(p, "yes", 3) || p[3] != quote) return nullptr;
  return p + 4;
}

// Holds the generic-element depth for the length of one element production.
class tDepthGuard {
 public:
  explicit tDepthGuard(u32& depth) : depth_(depth) { ++depth_; }
  ~tDepthGuard() { --depth_; }
  // A copy would decrement the shared counter a second time when destroyed.
  tDepthGuard(const tDepthGuard&) = delete;
  tDepthGuard& operator=(const tDepthGuard&) = delete;

 private:
  u32& depth_;
};

}  // namespace

tXmlParser::tXmlParser(const char* text)
    : start_(text ? text : ""), position_(start_), saved_(), depth_(0) {}

tXmlParser::~tXmlParser() = default;

void tXmlParser::enter(const char*, tStatus& status) {
  if (status.isError()) return;
  saved_.pushBack(position_);
  // After a failed push the status is an error, so the matching leave pops nothing.
  if (saved_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

bool tXmlParser::leave(bool ok, tStatus& status) {
  if (status.isError()) return ok;
  // An empty stack means a leave without its enter, which is reported as an internal error and not
  // as a mismatch in the text.
  if (saved_.empty()) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return ok;
  }
  if (!ok) position_ = saved_[saved_.size() - 1];
  saved_.erase(saved_.size() - 1);
  if (saved_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  return ok;
}

bool tXmlParser::leaveWithText(tXmlText* span, bool ok, tStatus& status) {
  if (saved_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  // Both ends are taken before leave, which drops the saved start and, when ok is false, moves
  // position_ back.
  const char* from = saved_.empty() ? position_ : saved_[saved_.size() - 1];
  const char* to = position_;
  leave(ok, status);
  if (!status.isError() && span) span->set(from, static_cast<u64>(to - from), 0, 0);
  return ok;
}

bool tXmlParser::skipS() {
  if (!is(position_, kSpace)) return false;
  position_ = skipSpaces(position_);
  return true;
}

bool tXmlParser::name(const char* expected, u64 expectedLength, const char** outStart,
                      u64* outLength) {
  // The whole name is scanned before comparing, so an expected "name" does not match "names": the
  // lengths 4 and 5 differ.
  const char* end = scanName(position_);
  if (!end) return false;
  u64 length = static_cast<u64>(end - position_);
  if (expected) {
    if (!expectedLength) expectedLength = strlen(expected);
    if (length != expectedLength || memcmp(position_, expected, length) != 0) return false;
  }
  if (outStart) *outStart = position_;
  if (outLength) *outLength = length;
  position_ = end;
  return true;
}

bool tXmlParser::eq() {
  const char* end = scanEq(position_);
  if (!end) return false;
  position_ = end;
  return true;
}

bool tXmlParser::charRef() {
  const char* end = scanCharRef(position_);
  if (!end) return false;
  position_ = end;
  return true;
}

bool tXmlParser::entityRef() {
  const char* end = scanEntityRef(position_);
  if (!end) return false;
  position_ = end;
  return true;
}

bool tXmlParser::attValue(tXmlText* span) {
  const char* p = position_;
  char quote = *p;
  if (quote != '"' && quote != '\'') return false;
  const char* first = ++p;
  for (;;) {
    char c = *p;
    if (c == quote) break;
    if (c == 0 || c == '<') return false;
    // References are checked for form but not replaced: the value "a&lt;b" yields a span of 6
    // characters.
    if (c == '&') {
      const char* end = scanEntityRef(p);
      if (!end) end = scanCharRef(p);
      if (!end) return false;
      p = end;
      continue;
    }
    ++p;
  }
  if (span) span->set(first, static_cast<u64>(p - first), 0, 0);
  position_ = p + 1;
  return true;
}

void tXmlParser::charData() {
  const char* p = position_;
  for (;;) {
    // strcspn also stops at the NUL. In "a]b]]>" the first ']' is followed by 'b' and stepped
    // over; the scan then ends at index 3.
    p += strcspn(p, "<&]");
    // A ']' ends the text only where "]]>" begins.
    if (*p != ']' || (p[1] == ']' && p[2] == '>')) break;
    ++p;
  }
  position_ = p;
}

bool tXmlParser::cdSect() {
  if (!startsWith(position_, "<![CDATA[", 9)) return false;
  // Without a closing "]]>" the section runs to the end of the text and still matches.
  const char* end = strstr(position_ + 9, "]]>");
  position_ = end ? end + 3 : position_ + 9 + strlen(position_ + 9);
  return true;
}

bool tXmlParser::comment() {
  if (!startsWith(position_, "<!--", 4)) return false;
  // The closing "-->" stays; content steps over it as character data.
  const char* end = strstr(position_ + 4, "--");
  position_ = end ? end : position_ + 4 + strlen(position_ + 4);
  return true;
}

bool tXmlParser::versionInfo() {
  const char* end = scanVersionInfo(position_);
  if (!end) return false;
  position_ = end;
  return true;
}

bool tXmlParser::encodingDecl() {
  const char* end = scanEncodingDecl(position_);
  if (!end) return false;
  position_ = end;
  return true;
}

bool tXmlParser::sdDecl() {
  const char* end = scanSdDecl(position_);
  if (!end) return false;
  position_ = end;
  return true;
}

bool tXmlParser::xmlDecl() {
  if (!startsWith(position_, "<?xml", 5)) return false;
  // The parts are scanned through a local pointer, so a failure anywhere leaves position_ at
  // "<?xml". Encoding and standalone may each be absent, but their order is fixed.
  const char* p = scanVersionInfo(position_ + 5);
  if (!p) return false;
  if (const char* q = scanEncodingDecl(p)) p = q;
  if (const char* q = scanSdDecl(p)) p = q;
  p = skipSpaces(p);
  if (!startsWith(p, "?>", 2)) return false;
  position_ = p + 2;
  return true;
}

bool tXmlParser::attribute(const char* expected, u64 expectedLength, tXmlText* span,
                           tStatus& status) {
  enter(expected ? expected : "NAME", status);
  if (status.isError()) return false;
  return name(expected, expectedLength, nullptr, nullptr) && eq() && attValue(span);
}

bool tXmlParser::attributeList(tXmlNode& attributes, tStatus& status) {
  // Each round must consume white space, so the loop ends even with a node like tXmlEmpty, which
  // accepts without moving. An attribute the node refuses ends the list without failing it; the
  // caller's test for the closing characters then decides.
  while (skipS()) {
    bool ok = attributes.parse(*this, status);
    if (status.isError()) return false;
    if (!ok) break;
  }
  return true;
}

bool tXmlParser::sTag(const char* expected, u64 expectedLength, tXmlNode& attributes,
                      const char** outName, u64* outLength, tStatus& status) {
  enter("STAG", status);
  if (status.isError() || *position_ != '<') return false;
  ++position_;
  if (!name(expected, expectedLength, outName, outLength)) return false;
  // For "<a/>" the list ends at the '/', so this fails and the caller can rewind and try
  // emptyElemTag.
  if (!attributeList(attributes, status) || *position_ != '>') return false;
  ++position_;
  return true;
}

bool tXmlParser::emptyElemTag(const char* expected, u64 expectedLength, tXmlNode& attributes,
                              tStatus& status) {
  enter("EmptyElemTag", status);
  if (status.isError() || *position_ != '<') return false;
  ++position_;
  if (!name(expected, expectedLength, nullptr, nullptr)) return false;
  if (!attributeList(attributes, status) || position_[0] != '/' || position_[1] != '>')
    return false;
  position_ += 2;
  return true;
}

bool tXmlParser::eTag(const char* expected, u64 expectedLength, tStatus& status) {
  enter("ETAG", status);
  if (status.isError() || position_[0] != '<' || position_[1] != '/') return false;
  position_ += 2;
  if (!name(expected, expectedLength, nullptr, nullptr)) return false;
  skipS();
  if (*position_ != '>') return false;
  ++position_;
  return true;
}

bool tXmlParser::element(tStatus& status) {
  enter("element", status);
  if (status.isError() || *position_ != '<') return false;
  tDepthGuard guard(depth_);
  // The guard has already counted this element, so depth 256 still matches and 257 does not. The
  // guard's destructor restores the count on each return.
  if (depth_ > kMaxElementDepth) return false;
  tXmlAnyAttribute anyAttribute;
  const char* foundName = nullptr;
  u64 foundLength = 0;
  if (leave(sTag(nullptr, 0, anyAttribute, &foundName, &foundLength, status), status)) {
    // The inner productions are each left here, while the entry made by element itself remains for
    // the caller. The found name points into the text, so it stays valid for comparing with the
    // end tag.
    leave(content(nullptr, status), status);
    return leave(eTag(foundName, foundLength, status), status);
  }
  return leave(emptyElemTag(nullptr, 0, anyAttribute, status), status);
}

bool tXmlParser::simpleContent(tXmlText* span, tStatus& status) {
  enter("Simple Content", status);
  if (status.isError()) return true;
  const char* first = position_;
  u8 references = 0;
  for (;;) {
    charData();
    // Only a '<' can begin an element; the end tag is the usual case.
    if (*position_ == '<' && position_[1] != '/') {
      // A complete child element means the content is not simple. If none matches, leave has
      // rewound to the '<' and the scan ends there.
      if (leave(element(status), status) || status.isError()) return false;
    }
    if (entityRef() || charRef()) {
      references = 1;
      continue;
    }
    break;
  }
  if (startsWith(position_, "<![CDATA[", 9) || startsWith(position_, "<!--", 4)) return false;
  if (span && !status.isError())
    span->set(first, static_cast<u64>(position_ - first), references, 0);
  return true;
}

bool tXmlParser::content(tXmlText* span, tStatus& status) {
  enter("Content", status);
  if (status.isError()) return false;
  const char* first = position_;
  charData();
  while (!status.isError()) {
    // For "<!--" or "<![CDATA[" element fails at the '!', is rewound, and the scanners below get
    // their turn. Content that is empty or stops early still succeeds; the end tag expected by the
    // caller exposes any leftover.
    bool item = *position_ == '<' && position_[1] != '/' && leave(element(status), status);
    if (status.isError()) break;
    if (!item && !entityRef() && !charRef() && !cdSect() && !comment()) break;
    charData();
  }
  if (span && !status.isError()) span->set(first, static_cast<u64>(position_ - first), 0, 1);
  return true;
}
