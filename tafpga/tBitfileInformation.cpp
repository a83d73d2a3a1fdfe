#include "tafpga/tBitfileInformation.h"

#include <cstring>

#include "taorda/quarks/tMemory.h"
#include "tavelshared/tFileReader.h"
#include "tavelshared/tXmlValue.h"

namespace {

// The merge rule on a bare word: taken when the word is 0, or a warning
// replaced by an error.
void storeCode(i32* word, i32 code) {
  if (!word || code == 0) return;
  // The first error stays: with 5 in the word, -3 replaces it, and a later -7 changes nothing.
  if (*word == 0 || (*word > 0 && code < 0)) *word = code;
}

bool isAtoiSpace(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

bool readBitfileMajorVersion(const tXmlText& span, i64& major) {
  major = 0;
  if (!span.text || !span.length) return false;
  const char* p = span.text;
  const char* end = span.text + span.length;
  const char* dot = p;
  while (dot < end && *dot != '.') ++dot;
  // A dot with something before it is required: "4.0" gives 4 and "-2.1" gives -2, while "4" and
  // ".4" fail.
  if (dot == end || dot == p) return false;
  while (p < dot && isAtoiSpace(*p)) ++p;
  bool negative = false;
  if (p < dot && (*p == '-' || *p == '+')) negative = *p++ == '-';
  // Anything beyond the limit is as unsupported as the limit + 1.
  const i64 ceiling = static_cast<i64>(tBitfileInformation::kMaxBitfileMajorVersion) + 1;
  i64 value = 0;
  for (; p < dot && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Clamping after each digit keeps value from overflowing, however long the number is.
    if (value > ceiling) value = ceiling;
  }
  major = negative ? -value : value;
  return true;
}

tBitfileInformation::tBitfileInformation(const char* pathOrText, u8 isText, i32* status)
    : text(nullptr),
      textLength(0),
      ownsText(isText == kBitfileTextInPlace ? 0 : 1),
      full(),
      versionCheck() {
  if (isText == kBitfileTextInPlace) {
    // A null text parses as the empty one: both parses then fail cleanly.
    text = const_cast<char*>(pathOrText ? pathOrText : "");
    textLength = strlen(text);
  } else if (isText == kBitfileTextCopied) {
    const char* given = pathOrText ? pathOrText : "";
    textLength = strlen(given);
    text = static_cast<char*>(allocateMemory(textLength + 1));
    if (!text) {
      textLength = 0;
      storeCode(status, kStatusOutOfMemory);
      return;
    }
    memcpy(text, given, textLength + 1);
  } else {
    tStatus local;
    if (status) tStatus::set(local, *status, kTaVelSrvComponent, __FILE__, __LINE__);
    {
      tFileReader reader(pathOrText, local);
      if (!local.isError()) text = reader.readAll(&textLength, local);
    }
    if (local.isError() || !text) {
      storeCode(status, local.isError() ? local.code : kStatusFileUnreadable);
      return;
    }
    storeCode(status, local.code);
  }

  {
    tStatus local;
    tXmlParser parser(text);
    if (!versionCheck.parse(parser, local) && !local.isError())
      TAVEL_SET_STATUS(local, kStatusBitfileInvalid);
    storeCode(status, local.code);
  }
  if (!checkVersions(status)) return;

  tStatus local;
  tXmlParser parser(text);
  if (!full.parse(parser, local) && !local.isError())
    TAVEL_SET_STATUS(local, kStatusBitfileInvalid);
  storeCode(status, local.code);
}

tBitfileInformation::~tBitfileInformation() {
  // Text handed in by the caller stays the caller's and must not be freed here.
  if (ownsText) {
    void* p = text;
    freeOwnedBuffer(&p);
  }
}

bool tBitfileInformation::checkVersions(i32* status) {
  auto& bitfile = versionCheck.root.content;
  i64 major = 0;
  if (!readBitfileMajorVersion(bitfile.BitfileVersion.value, major)) {
    // A malformed version is recorded but does not stop the checks; false is kept for unsupported
    // versions.
    storeCode(status, kStatusBitfileInvalid);
  } else if (major < 0 || major > static_cast<i64>(kMaxBitfileMajorVersion)) {
    storeCode(status, kStatusBitfileVersionUnsupported);
    return false;
  }

  auto& results = bitfile.Project.content.CompilationResultsTree.content.content;
  if (results.TaFpga.present) {
    u32 version = 0;
    if (!tXmlValue::readU32(results.TaFpga.inner.content.version.value, version)) {
      storeCode(status, kStatusBitfileInvalid);
    } else if (version > kMaxTaFpgaVersion) {
      storeCode(status, kStatusBitfileVersionUnsupported);
      return false;
    }
  }
  // Version is optional inside TaVel, so both flags are tested before inner is read.
  if (results.TaVel.present && results.TaVel.inner.content.Version.present) {
    u32 version = 0;
    if (!tXmlValue::readU32(results.TaVel.inner.content.Version.inner.value, version)) {
      storeCode(status, kStatusBitfileInvalid);
    } else if (version > kMaxTaVelVersion) {
      storeCode(status, kStatusBitfileVersionUnsupported);
      return false;
    }
  }
  return true;
}
