// The host-environment variants of the host family: texts in and out as host
// string handles, the code returned.
#include "TaVelSrv/exports/tKvExportCalls.h"
#include "tavelsrv/tavelsrvkv.h"

extern "C" {

int32_t TaVelSrvKV_host_get32(TaVelSrvKV_handle server, uint32_t attribute, uint32_t* value) {
  return onKvCall([&](tStatus& status) { kvHostCalls().get32(server, attribute, value, status); });
}

int32_t TaVelSrvKV_host_set32(TaVelSrvKV_handle server, uint32_t attribute, uint32_t value) {
  return onKvCall([&](tStatus& status) { kvHostCalls().set32(server, attribute, value, status); });
}

int32_t TaVelSrvKV_host_getString(TaVelSrvKV_handle server, uint32_t attribute,
                                  TaVelSrvKV_handle out) {
  return onKvCall(
      [&](tStatus& status) { kvHostCalls().getString(server, attribute, out, status); });
}

int32_t TaVelSrvKV_host_setAliases(TaVelSrvKV_handle server, TaVelSrvKV_handle aliases) {
  return onKvCall([&](tStatus& status) {
    kvHostCalls().setString(server, kHostStringAllAliases, aliases, status);
  });
}

int32_t TaVelSrvKV_host_setAlias(TaVelSrvKV_handle server, TaVelSrvKV_handle alias,
                                 TaVelSrvKV_handle resource) {
  return onKvCall(
      [&](tStatus& status) { kvHostCalls().setAlias(server, alias, resource, status); });
}

int32_t TaVelSrvKV_host_getAliases(TaVelSrvKV_handle server, uint32_t index,
                                   TaVelSrvKV_handle alias, TaVelSrvKV_handle resource) {
  return onKvCall(
      [&](tStatus& status) { kvHostCalls().getAliases(server, index, alias, resource, status); });
}

int32_t TaVelSrvKV_host_resolveAlias(TaVelSrvKV_handle server, TaVelSrvKV_handle alias,
                                     TaVelSrvKV_handle out, uint32_t reverse) {
  return onKvCall(
      [&](tStatus& status) { kvHostCalls().resolveAlias(server, alias, out, reverse, status); });
}

int32_t TaVelSrvKV_host_setDeviceAccess(TaVelSrvKV_handle server, TaVelSrvKV_handle accessList) {
  return onKvCall([&](tStatus& status) {
    kvHostCalls().setString(server, kHostStringDeviceAccess, accessList, status);
  });
}

int32_t TaVelSrvKV_host_getDeviceAccess(TaVelSrvKV_handle server, uint32_t index, uint8_t* sign,
                                        TaVelSrvKV_handle out) {
  return onKvCall(
      [&](tStatus& status) { kvHostCalls().getDeviceAccess(server, index, sign, out, status); });
}

int32_t TaVelSrvKV_host_getResourceString(TaVelSrvKV_handle server, TaVelSrvKV_handle filter,
                                          uint32_t index, TaVelSrvKV_handle out) {
  return onKvCall([&](tStatus& status) {
    kvHostCalls().getResourceString(server, filter, index, out, status);
  });
}

int32_t TaVelSrvKV_getRsrcString(uint32_t index, TaVelSrvKV_handle out) {
  return onKvCall(
      [&](tStatus& status) { kvHostCalls().getLocalResourceString(index, out, status); });
}

}  // extern "C"
