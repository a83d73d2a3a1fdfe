// The host-environment variants of the host family: texts in and out as host
// string handles, the code returned.
#include "TaVelSrv/conversions/tKvBoundMemory.h"
#include "TaVelSrv/exports/tKvDeviceCalls.h"
#include "tavelsrv/tavelsrvkv.h"

namespace {

// A plain host function that returns a malloc'd text, its text stored in out.
template <class Call>
i32 textInto(TaVelSrvKV_handle out, Call call) {
  // Refused before the call, since a text returned with no handle to store it in would have to be
  // freed here.
  if (!out) return kStatusInvalidArgument;
  i32 word = 0;
  char* text = call(&word);
  tKvBoundMemory bound;
  // Takes over text: it is copied into out and freed, and a null text sets the count of out to 0.
  putOutputString(bound, out, text, word);
  return word;
}

}  // namespace

extern "C" {

int32_t TaVelSrvKV_host_get32(TaVelSrvKV_handle server, uint32_t attribute, uint32_t* value) {
  if (!value) return kStatusInvalidArgument;
  return onWord([&](i32* word) {
    tHostText host(server, *word);
    *value = TaVelSrv_host_get32(host.cStr(), attribute, word);
  });
}

int32_t TaVelSrvKV_host_set32(TaVelSrvKV_handle server, uint32_t attribute, uint32_t value) {
  return onWord([&](i32* word) {
    // The host text lives until the plain call has returned, and its conversion error is in *word
    // before that call.
    tHostText host(server, *word);
    TaVelSrv_host_set32(host.cStr(), attribute, value, word);
  });
}

int32_t TaVelSrvKV_host_getString(TaVelSrvKV_handle server, uint32_t attribute,
                                  TaVelSrvKV_handle out) {
  return textInto(out, [&](i32* word) {
    tHostText host(server, *word);
    return TaVelSrv_host_getString(host.cStr(), attribute, word);
  });
}

int32_t TaVelSrvKV_host_setAliases(TaVelSrvKV_handle server, TaVelSrvKV_handle aliases) {
  return onWord([&](i32* word) {
    tHostText host(server, *word);
    // Both texts report into the one word, so the plain function sees a failure of either.
    tHostText text(aliases, *word);
    TaVelSrv_host_setAliases(host.cStr(), text.cStr(), word);
  });
}

int32_t TaVelSrvKV_host_setAlias(TaVelSrvKV_handle server, TaVelSrvKV_handle alias,
                                 TaVelSrvKV_handle resource) {
  return onWord([&](i32* word) {
    tHostText host(server, *word);
    tHostText name(alias, *word);
    tHostText device(resource, *word);
    TaVelSrv_host_setAlias(host.cStr(), name.cStr(), device.cStr(), word);
  });
}

int32_t TaVelSrvKV_host_getAliases(TaVelSrvKV_handle server, uint32_t index,
                                   TaVelSrvKV_handle alias, TaVelSrvKV_handle resource) {
  if (!alias || !resource) return kStatusInvalidArgument;
  i32 word = 0;
  char* name = nullptr;
  char* device = nullptr;
  {
    tHostText host(server, word);
    if (!TaVelSrv_host_getAliases(host.cStr(), index, &name, &device, &word)) {
      // After a false answer the pointers are not used; as null they make putOutputString set both
      // output counts to 0.
      name = device = nullptr;
    }
  }
  // The first failing resize decides the code: the merge keeps the first error.
  tKvBoundMemory bound;
  putOutputString(bound, alias, name, word);
  // Runs even when storing the alias failed, so that device is freed as well.
  putOutputString(bound, resource, device, word);
  return word;
}

int32_t TaVelSrvKV_host_resolveAlias(TaVelSrvKV_handle server, TaVelSrvKV_handle alias,
                                     TaVelSrvKV_handle out, uint32_t reverse) {
  return textInto(out, [&](i32* word) {
    tHostText host(server, *word);
    tHostText text(alias, *word);
    return TaVelSrv_host_resolveAlias(host.cStr(), text.cStr(), reverse, word);
  });
}

int32_t TaVelSrvKV_host_setDeviceAccess(TaVelSrvKV_handle server, TaVelSrvKV_handle accessList) {
  return onWord([&](i32* word) {
    tHostText host(server, *word);
    tHostText list(accessList, *word);
    TaVelSrv_host_setDeviceAccess(host.cStr(), list.cStr(), word);
  });
}

int32_t TaVelSrvKV_host_getDeviceAccess(TaVelSrvKV_handle server, uint32_t index, uint8_t* sign,
                                        TaVelSrvKV_handle out) {
  // found stays 0 unless the call sets it, and sign is written only for a code of 0 or above with
  // a non-zero found. Otherwise *sign keeps the caller's value, and a null sign is allowed.
  char found = 0;
  i32 word = textInto(out, [&](i32* w) {
    tHostText host(server, *w);
    return TaVelSrv_host_getDeviceAccess(host.cStr(), index, &found, w);
  });
  if (sign && word >= 0 && found) *sign = static_cast<u8>(found);
  return word;
}

int32_t TaVelSrvKV_host_getResourceString(TaVelSrvKV_handle server, TaVelSrvKV_handle filter,
                                          uint32_t index, TaVelSrvKV_handle out) {
  return textInto(out, [&](i32* word) {
    tHostText host(server, *word);
    tHostText pattern(filter, *word);
    return TaVelSrv_host_getResourceString(host.cStr(), pattern.cStr(), index, word);
  });
}

int32_t TaVelSrvKV_getRsrcString(uint32_t index, TaVelSrvKV_handle out) {
  // Handles to empty counted strings: the local host and no filter.
  i32 emptyBlock = 0;
  // A handle points to a pointer to a block that begins with its i32 count. emptyBlock is that
  // count, 0, so no characters need to follow it, and both arguments can share the one handle.
  void* emptyText = &emptyBlock;
  i32 code = TaVelSrvKV_host_getResourceString(&emptyText, &emptyText, index, out);
  // Only an exact 0 becomes the warning: an error such as kStatusInvalidArgument for a null out
  // passes through unchanged.
  return code == 0 ? kWarningResourceLookup : code;
}

}  // extern "C"
