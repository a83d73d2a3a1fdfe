// The lists that the host family hands out one entry per call, kept between
// calls so that index n reads the list that index 0 fetched.
#pragma once

#include "tamur/tString.h"
#include "taorda/quarks/tMutex.h"

template <class T>
class tSingleton;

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
  static tListCaches* instance();

  tResourceListCache resources;
  tListCache aliases;
  tListCache deviceAccess;
  tListCache recentDevices;

 private:
  friend class tSingleton<tListCaches>;
  tListCaches() = default;
  ~tListCaches();
  void initialize(tStatus& status);
};

// At attach and detach: -63151 when the caches exist.
void entryPointsInitialize(tStatus& status);
void entryPointsFinalize();
