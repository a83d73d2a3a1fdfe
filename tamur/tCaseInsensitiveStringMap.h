// tString to tString map ordered by stricmpAscii: keys equal but for the case of
// A-Z are the same key.
#pragma once

#include "tamur/tMap.h"
#include "tamur/tString.h"

struct tCaseInsensitiveLess {
  bool operator()(const tString& a, const tString& b) const {
    return stricmpAscii(a.cStr(), b.cStr()) < 0;
  }
};

// A class rather than a typedef so that headers can declare it ahead.
class tCaseInsensitiveStringMap : public tMap<tString, tString, tCaseInsensitiveLess> {};
