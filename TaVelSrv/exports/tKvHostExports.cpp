// The host-environment variants of the host family: texts in and out as host
// string handles, the code returned.
#include "TaVelSrv/conversions/tKvBoundMemory.h"
#include "TaVelSrv/exports/tExportCalls.h"
#include "TaVelSrv/exports/tKvDeviceCalls.h"
#include "tavelsrv/tavelsrvkv.h"

namespace {

// A host call that returns a malloc'd text, on a word that starts at word; its
// text stored in out.
template <class Call>
i32 textInto(TaVelSrvKV_handle out, i32 word, Call call) {
  char* text = nullptr;
  word = onCall([&](tStatus& status) { text = call(status); }, word);
  tKvBoundMemory bound;
  putOutputString(bound, out, text, word);
  return word;
}

}  // namespace

extern "C" {

int32_t TaVelSrvKV_host_get32(TaVelSrvKV_handle server, uint32_t attribute, uint32_t* value) {
  if (!value) return kStatusInvalidArgument;
  i32 word = 0;
  tHostText host(server, word);
  return onCall(
      [&](tStatus& status) { *value = hostCalls().get32(host.cStr(), attribute, status); }, word);
}

int32_t TaVelSrvKV_host_set32(TaVelSrvKV_handle server, uint32_t attribute, uint32_t value) {
  i32 word = 0;
  tHostText host(server, word);
  return onCall([&](tStatus& status) { hostCalls().set32(host.cStr(), attribute, value, status); },
                word);
}

int32_t TaVelSrvKV_host_getString(TaVelSrvKV_handle server, uint32_t attribute,
                                  TaVelSrvKV_handle out) {
  if (!out) return kStatusInvalidArgument;
  i32 word = 0;
  tHostText host(server, word);
  return textInto(out, word, [&](tStatus& status) {
    return hostCalls().getString(host.cStr(), attribute, status);
  });
}

int32_t TaVelSrvKV_host_setAliases(TaVelSrvKV_handle server, TaVelSrvKV_handle aliases) {
  i32 word = 0;
  tHostText host(server, word);
  tHostText text(aliases, word);
  return onCall(
      [&](tStatus& status) {
        hostCalls().setString(host.cStr(), kHostStringAllAliases, text.cStr(), status);
      },
      word);
}

int32_t TaVelSrvKV_host_setAlias(TaVelSrvKV_handle server, TaVelSrvKV_handle alias,
                                 TaVelSrvKV_handle resource) {
  i32 word = 0;
  tHostText host(server, word);
  tHostText name(alias, word);
  tHostText device(resource, word);
  return onCall(
      [&](tStatus& status) {
        hostCalls().setAlias(host.cStr(), name.cStr(), device.cStr(), status);
      },
      word);
}

int32_t TaVelSrvKV_host_getAliases(TaVelSrvKV_handle server, uint32_t index,
                                   TaVelSrvKV_handle alias, TaVelSrvKV_handle resource) {
  if (!alias || !resource) return kStatusInvalidArgument;
  i32 word = 0;
  char* name = nullptr;
  char* device = nullptr;
  {
    tHostText host(server, word);
    word = onCall(
        [&](tStatus& status) {
          if (!hostCalls().getAliases(host.cStr(), index, &name, &device, status)) {
            name = device = nullptr;
          }
        },
        word);
  }
  // The first failing resize decides the code: the merge keeps the first error.
  tKvBoundMemory bound;
  putOutputString(bound, alias, name, word);
  putOutputString(bound, resource, device, word);
  return word;
}

int32_t TaVelSrvKV_host_resolveAlias(TaVelSrvKV_handle server, TaVelSrvKV_handle alias,
                                     TaVelSrvKV_handle out, uint32_t reverse) {
  if (!out) return kStatusInvalidArgument;
  i32 word = 0;
  tHostText host(server, word);
  tHostText text(alias, word);
  return textInto(out, word, [&](tStatus& status) {
    return hostCalls().resolveAlias(host.cStr(), text.cStr(), reverse, status);
  });
}

int32_t TaVelSrvKV_host_setDeviceAccess(TaVelSrvKV_handle server, TaVelSrvKV_handle accessList) {
  i32 word = 0;
  tHostText host(server, word);
  tHostText list(accessList, word);
  return onCall(
      [&](tStatus& status) {
        hostCalls().setString(host.cStr(), kHostStringDeviceAccess, list.cStr(), status);
      },
      word);
}

int32_t TaVelSrvKV_host_getDeviceAccess(TaVelSrvKV_handle server, uint32_t index, uint8_t* sign,
                                        TaVelSrvKV_handle out) {
  if (!out) return kStatusInvalidArgument;
  char found = 0;
  i32 word = 0;
  tHostText host(server, word);
  word = textInto(out, word, [&](tStatus& status) {
    return hostCalls().getDeviceAccess(host.cStr(), index, &found, status);
  });
  if (sign && word >= 0 && found) *sign = static_cast<u8>(found);
  return word;
}

int32_t TaVelSrvKV_host_getResourceString(TaVelSrvKV_handle server, TaVelSrvKV_handle filter,
                                          uint32_t index, TaVelSrvKV_handle out) {
  if (!out) return kStatusInvalidArgument;
  i32 word = 0;
  tHostText host(server, word);
  tHostText pattern(filter, word);
  return textInto(out, word, [&](tStatus& status) {
    return hostCalls().getResourceString(host.cStr(), pattern.cStr(), index, status);
  });
}

int32_t TaVelSrvKV_getRsrcString(uint32_t index, TaVelSrvKV_handle out) {
  if (!out) return kStatusInvalidArgument;
  // The local host and no filter.
  const i32 code = textInto(out, 0, [&](tStatus& status) {
    return hostCalls().getResourceString("", "", index, status);
  });
  return code == 0 ? kWarningResourceLookup : code;
}

}  // extern "C"
