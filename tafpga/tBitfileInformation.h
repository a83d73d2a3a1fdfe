// The entry to a bitfile: its text, read whole or taken from the caller, the
// version checks, and the parsed full document.
#pragma once

#include "tafpga/tBitfileVersionCheck.h"
#include "tavelsrv/tStatusCodes.h"

// How a bitfile is handed over.
enum : u8 {
  kBitfilePath = 0,         // the path of a file, read whole
  kBitfileTextInPlace = 1,  // the text, used in place: the caller keeps it alive
  kBitfileTextCopied = 2,   // the text, copied: the object owns the copy
};

class tBitfileInformation {
 public:
  static constexpr u32 kMaxBitfileMajorVersion = 5;
  static constexpr u32 kMaxTaFpgaVersion = 2;
  static constexpr u32 kMaxTaVelVersion = 1;

  // isText is one of the forms above. status may be null.
  tBitfileInformation(const char* pathOrText, u8 isText, i32* status);
  ~tBitfileInformation();
  tBitfileInformation(const tBitfileInformation&) = delete;
  tBitfileInformation& operator=(const tBitfileInformation&) = delete;

  char* text;
  u64 textLength;
  u8 ownsText;
  tBitfileDocument full;
  tBitfileVersionCheckDocument versionCheck;

 private:
  // Returns false when the full document must not be parsed.
  bool checkVersions(i32* status);
};

// The decimal number before the first '.' of a BitfileVersion text, as atoi
// reads it but saturating instead of overflowing. False when the text is
// empty, holds no '.' or nothing stands before it.
[[nodiscard]] bool readBitfileMajorVersion(const tXmlText& span, i64& major);
