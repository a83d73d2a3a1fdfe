// The host-environment libraries whose functions sessions used, kept loaded
// until detach.
#pragma once

#include <mutex>

#include "tamur/tVector.h"
#include "taorda/quarks/tLibrary.h"

// The libraries that fpga opens took the environment's functions from, kept
// loaded until detach. The clean-up procedure is called by the library whose
// functions the session used, so it must not unload that library under its
// caller's feet.
class tRetiredHostLibraries {
 public:
  tRetiredHostLibraries() = default;
  tRetiredHostLibraries(const tRetiredHostLibraries&) = delete;
  tRetiredHostLibraries& operator=(const tRetiredHostLibraries&) = delete;
  ~tRetiredHostLibraries();
  void initialize(tStatus&) {}

  // Takes library over; a second reference to a module already kept is
  // dropped at once.
  void retire(tLibrary* library);

 private:
  std::mutex lock_;
  tVector<tLibrary*> libraries_;
};
