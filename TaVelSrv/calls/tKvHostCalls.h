// The host operations with their texts in and out as host string handles,
// under the host-environment family; the texts are sized through the binding.
#pragma once

#include "TaVelSrv/calls/tHostCalls.h"
#include "TaVelSrv/conversions/tHostData.h"

class tKvHostCalls {
 public:
  tKvHostCalls(tHostCalls hosts, i32 attachCode) : hosts_(hosts), attachCode_(attachCode) {}

  void get32(const tKvHandle server, u32 attribute, u32* value, tStatus& status);
  void set32(const tKvHandle server, u32 attribute, u32 value, tStatus& status);
  void getString(const tKvHandle server, u32 attribute, tKvHandle out, tStatus& status);
  void setString(const tKvHandle server, u32 attribute, const tKvHandle text, tStatus& status);
  void setAlias(const tKvHandle server, const tKvHandle alias, const tKvHandle resource,
                tStatus& status);
  void getAliases(const tKvHandle server, u32 index, tKvHandle alias, tKvHandle resource,
                  tStatus& status);
  void resolveAlias(const tKvHandle server, const tKvHandle alias, tKvHandle out, u32 reverse,
                    tStatus& status);
  // *sign is set only when the entry has one and nothing failed.
  void getDeviceAccess(const tKvHandle server, u32 index, u8* sign, tKvHandle out, tStatus& status);
  void getResourceString(const tKvHandle server, const tKvHandle filter, u32 index, tKvHandle out,
                         tStatus& status);
  // Of the local host with no filter; a success is the lookup warning.
  void getLocalResourceString(u32 index, tKvHandle out, tStatus& status);

 private:
  // The host operations, after a failed attach is reported.
  tHostCalls& hosts(tStatus& status);
  // A host call that returns a malloc'd text, stored in out.
  template <class Call>
  void textInto(tKvHandle out, Call call, tStatus& status);

  tHostCalls hosts_;
  i32 attachCode_;
};
