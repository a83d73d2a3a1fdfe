#include "TaVelSrv/calls/tKvHostCalls.h"

#include "TaVelSrv/calls/tKvDeviceCalls.h"
#include "TaVelSrv/conversions/tKvBoundMemory.h"

namespace {

// The first check of the calls that fill a handle.
bool given(const void* handle, tStatus& status) {
  if (!handle) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  return handle != nullptr;
}

}  // namespace

tHostCalls& tKvHostCalls::hosts(tStatus& status) {
  reportFailedAttach(attachCode_, status);
  return hosts_;
}

template <class Call>
void tKvHostCalls::textInto(tKvHandle out, Call call, tStatus& status) {
  char* text = call(hosts(status));
  tKvBoundMemory bound;
  putOutputString(bound, out, text, status);
}

void tKvHostCalls::get32(const tKvHandle server, u32 attribute, u32* value, tStatus& status) {
  if (!given(value, status)) return;
  tHostText host(server, status);
  *value = hosts(status).get32(host.cStr(), attribute, status);
}

void tKvHostCalls::set32(const tKvHandle server, u32 attribute, u32 value, tStatus& status) {
  tHostText host(server, status);
  hosts(status).set32(host.cStr(), attribute, value, status);
}

void tKvHostCalls::getString(const tKvHandle server, u32 attribute, tKvHandle out,
                             tStatus& status) {
  if (!given(out, status)) return;
  tHostText host(server, status);
  textInto(
      out, [&](tHostCalls& calls) { return calls.getString(host.cStr(), attribute, status); },
      status);
}

void tKvHostCalls::setString(const tKvHandle server, u32 attribute, const tKvHandle text,
                             tStatus& status) {
  tHostText host(server, status);
  tHostText value(text, status);
  hosts(status).setString(host.cStr(), attribute, value.cStr(), status);
}

void tKvHostCalls::setAlias(const tKvHandle server, const tKvHandle alias, const tKvHandle resource,
                            tStatus& status) {
  tHostText host(server, status);
  tHostText name(alias, status);
  tHostText device(resource, status);
  hosts(status).setAlias(host.cStr(), name.cStr(), device.cStr(), status);
}

void tKvHostCalls::getAliases(const tKvHandle server, u32 index, tKvHandle alias,
                              tKvHandle resource, tStatus& status) {
  if (!given(alias, status) || !given(resource, status)) return;
  char* name = nullptr;
  char* device = nullptr;
  {
    tHostText host(server, status);
    if (!hosts(status).getAliases(host.cStr(), index, &name, &device, status)) {
      name = device = nullptr;
    }
  }
  // The first failing resize decides the code: the merge keeps the first error.
  tKvBoundMemory bound;
  putOutputString(bound, alias, name, status);
  putOutputString(bound, resource, device, status);
}

void tKvHostCalls::resolveAlias(const tKvHandle server, const tKvHandle alias, tKvHandle out,
                                u32 reverse, tStatus& status) {
  if (!given(out, status)) return;
  tHostText host(server, status);
  tHostText text(alias, status);
  textInto(
      out,
      [&](tHostCalls& calls) {
        return calls.resolveAlias(host.cStr(), text.cStr(), reverse, status);
      },
      status);
}

void tKvHostCalls::getDeviceAccess(const tKvHandle server, u32 index, u8* sign, tKvHandle out,
                                   tStatus& status) {
  if (!given(out, status)) return;
  char found = 0;
  tHostText host(server, status);
  textInto(
      out,
      [&](tHostCalls& calls) { return calls.getDeviceAccess(host.cStr(), index, &found, status); },
      status);
  if (sign && !status.isError() && found) *sign = static_cast<u8>(found);
}

void tKvHostCalls::getResourceString(const tKvHandle server, const tKvHandle filter, u32 index,
                                     tKvHandle out, tStatus& status) {
  if (!given(out, status)) return;
  tHostText host(server, status);
  tHostText pattern(filter, status);
  textInto(
      out,
      [&](tHostCalls& calls) {
        return calls.getResourceString(host.cStr(), pattern.cStr(), index, status);
      },
      status);
}

void tKvHostCalls::getLocalResourceString(u32 index, tKvHandle out, tStatus& status) {
  if (!given(out, status)) return;
  textInto(
      out, [&](tHostCalls& calls) { return calls.getResourceString("", "", index, status); },
      status);
  if (status.code == 0) TAVEL_SET_STATUS(status, kWarningResourceLookup);
}
