// Where the settings text goes: the file services' safe save, with its steps
// told in the INI library's codes.
#pragma once

#include "tavelshared/ini/tIniText.h"

class tSafeSaveIniSink : public iIniSink {
 public:
  // With kIniSaveSafe the target holds the old bytes or the new ones, never a
  // mix; without it the target is rewritten in place.
  [[nodiscard]] i32 writeFile(const char* path, const u8* bytes, u64 size, u32 saveFlags) override;
};
