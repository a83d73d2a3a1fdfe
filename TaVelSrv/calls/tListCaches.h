// The lists that the host family hands out one entry per call, kept between
// calls so that index n reads the list that index 0 fetched.
#pragma once

#include "tamur/tString.h"
#include "taorda/quarks/tMutex.h"

struct tListCache {
  tMutex lock;
  u8 valid = 0;
  tString key;   // server text of the last refresh
  tString list;  // list text of the last refresh
};

struct tResourceListCache {
  tMutex lock;
  tString server;
  tString filter;  // no caller's filter looks like this, so the first call refreshes
  tString list;
};

class tListCaches {
 public:
  tListCaches() = default;
  ~tListCaches();
  tListCaches(const tListCaches&) = delete;
  tListCaches& operator=(const tListCaches&) = delete;
  void initialize(tStatus& status);

  tResourceListCache resources;
  tListCache aliases;
  tListCache deviceAccess;
  tListCache recentDevices;
};
