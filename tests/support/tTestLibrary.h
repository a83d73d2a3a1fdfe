// The one way a test, benchmark or fuzz target builds the library: one
// tLibraryRoot, built and destroyed as attach and detach do, with the fakes
// the caller hands in. Without TAVEL_COMMON_APPDATA the host settings live in
// a scratch folder of this object, so no run touches the machine's own.
#pragma once

#include <cstdlib>
#include <string>

#include "TaVelSrv/library/tLibrary.h"
#include "tavelsrv/device/tSessionCodes.h"

// A plain function as the session table's opener.
class tOpenerFunction : public iSessionOpener {
 public:
  typedef tFpgaSession* (*tFunction)(const tString& resource, u8 resolveAliases, u32 mode,
                                     tStatus& status);
  explicit tOpenerFunction(tFunction function) : function_(function) {}
  tFpgaSession* openTableSession(const tString& resource, u8 resolveAliases, u32 mode,
                                 tStatus& status) override {
    return function_(resource, resolveAliases, mode, status);
  }

 private:
  tFunction function_;
};

// A plain function as the table's segment size.
class tSegmentSizeFunction : public iSegmentSize {
 public:
  typedef u32 (*tFunction)(tStatus& status);
  explicit tSegmentSizeFunction(tFunction function) : function_(function) {}
  u32 tableSegmentSize(tStatus& status) override { return function_(status); }

 private:
  tFunction function_;
};

// Hosts without host services, as a library without host settings sees
// them: no name is an alias.
class tNoAliasHosts : public iAliasHostOpener {
 public:
  iAliasHost* openAliasHost(const char*, tStatus& status) override {
    TAVEL_SET_STATUS(status, kStatusPeerTooOld);
    return nullptr;
  }
};

// The seams of a library whose table opens through opener.
inline tLibrarySeams openingWith(iSessionOpener* opener) {
  tLibrarySeams seams;
  seams.opener = opener;
  return seams;
}

class tTestLibrary {
 public:
  explicit tTestLibrary(const tLibrarySeams& seams = tLibrarySeams()) {
    const char* base = getenv("TAVEL_COMMON_APPDATA");
    if (!base || base[0] != '/') {
      char name[] = "/tmp/tavel-library-XXXXXX";
      if (mkdtemp(name)) {
        scratch_ = name;
        setenv("TAVEL_COMMON_APPDATA", name, 1);
      }
    }
    tLibraryRoot::attach(seams, status_);
  }
  ~tTestLibrary() {
    tLibraryRoot::detach();
    if (scratch_.empty()) return;
    unsetenv("TAVEL_COMMON_APPDATA");
    (void)system(("rm -rf '" + scratch_ + "'").c_str());
  }
  tTestLibrary(const tTestLibrary&) = delete;
  tTestLibrary& operator=(const tTestLibrary&) = delete;

  // The attach's status: 0 when the library stands.
  const tStatus& status() const { return status_; }
  tLibraryRoot& operator*() const { return *tLibraryRoot::current(); }
  tLibraryRoot* operator->() const { return tLibraryRoot::current(); }

 private:
  std::string scratch_;
  tStatus status_;
};
