// What alias resolution in the resource parser calls up through: the host
// settings of one machine.
#pragma once

#include "taorda/protons/tStatus.h"

// The host settings of one machine as alias resolution sees them. A parser
// handed no opener never takes a name for an alias.
class iAliasHost {
 public:
  virtual ~iAliasHost() = default;
  // One attempt: the resolved resource into buffer, or -63080 with the length
  // it needs in *needed. -63181 no such alias, -63180 not an alias name.
  virtual void resolveAlias(const char* name, char* buffer, u32 bufferSize, u32* needed, u8 reverse,
                            tStatus& status) = 0;
};

class iAliasHostOpener {
 public:
  virtual ~iAliasHostOpener() = default;
  // The host for a URL prefix ("" is the local host); -63194 when that host
  // has no host services. The caller deletes the answer.
  virtual iAliasHost* openAliasHost(const char* urlPrefix, tStatus& status) = 0;
};
