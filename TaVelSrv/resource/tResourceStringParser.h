// The parsed form of a resource string: remote prefix, device name and its
// kind, and the nested result of a resolved alias.
#pragma once

#include "TaVelSrv/seams/iAliasHost.h"
#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"

class tResourceStringParser {
 public:
  enum : u32 {
    kNoName = 0,
    kHost = 1,
    kNull = 2,
    kNumberedDevice = 3,
  };
  static constexpr u32 kNoIndex = 0xFFFFFFFFu;
  static constexpr u32 kMaxDeviceNumber = 65535;
  // Room the first resolution attempt gets, beside the NUL.
  static constexpr u32 kAliasBufferCapacity = 64;

  // Without an opener no name is taken for an alias.
  explicit tResourceStringParser(iAliasHostOpener* aliasHosts = nullptr);
  ~tResourceStringParser();
  tResourceStringParser(const tResourceStringParser&) = delete;
  tResourceStringParser& operator=(const tResourceStringParser&) = delete;

  // Any byte string; text is read by its size, never past it. On an error the
  // object keeps what was filled so far.
  void parse(const tString& text, u8 resolveAliases, tStatus& status);

  // Of the innermost result.
  u32 getKind() const;
  const tString& getDevice() const;
  u32 getIndex() const;
  // Down the alias chain from the first nested result: the first remote one,
  // else the innermost. Callers look at the object's own fields first.
  i32 isRemote() const;
  const tString& getHost() const;
  const tString& getPort() const;
  // "vel://host[:port]/" for a remote result, the nested one's for a local
  // result with one, else empty.
  tString getUrlPrefix() const;
  tString getCanonicalResourceString() const;

  u32 kind;
  u32 remote;
  tString scheme;
  tString host;
  tString port;
  tString device;
  u32 index;
  tResourceStringParser* alias;

 private:
  iAliasHostOpener* aliasHosts_;

  const tResourceStringParser& innermost() const;
  const tResourceStringParser& firstRemoteBelow() const;
  void reset();
  // Answers where the name starts; null on an error.
  const char* parsePrefix(const char* at, const char* end, tStatus& status);
  // True when the parse ended in a nested result.
  bool resolveAlias(const char* name, const char* nameEnd, u8* notAnAlias, tStatus& status);
  void classifyName(const char* name, const char* nameEnd, u8 notAnAlias, tStatus& status);
  bool anyAllocFailed() const;
};

// What counts as a resource name in the host settings: a numbered device, local
// or remote, becomes its canonical resource string; anything else reports
// -63192 and leaves name as it was.
void normalizeResourceName(tString& name, u8 allowEmpty, tStatus& status);
