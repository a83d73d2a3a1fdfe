// The plain host family: each export is one host call, with the caller's word
// converted once in and once out.
#include "TaVelSrv/exports/tExportCalls.h"
#include "tavelsrv/tavelsrv.h"

extern "C" {

uint32_t TaVelSrv_host_get32(const char* server, uint32_t attribute, int32_t* word) {
  tEntryStatus entry(word);
  return hostCalls().get32(server, attribute, entry.status());
}

void TaVelSrv_host_set32(const char* server, uint32_t attribute, uint32_t value, int32_t* word) {
  tEntryStatus entry(word);
  hostCalls().set32(server, attribute, value, entry.status());
}

char* TaVelSrv_host_getString(const char* server, uint32_t attribute, int32_t* word) {
  tEntryStatus entry(word);
  return hostCalls().getString(server, attribute, entry.status());
}

void TaVelSrv_host_setAliases(const char* server, const char* aliases, int32_t* word) {
  tEntryStatus entry(word);
  hostCalls().setString(server, kHostStringAllAliases, aliases, entry.status());
}

void TaVelSrv_host_setAlias(const char* server, const char* alias, const char* resource,
                            int32_t* word) {
  tEntryStatus entry(word);
  hostCalls().setAlias(server, alias, resource, entry.status());
}

bool TaVelSrv_host_getAliases(const char* server, uint32_t index, char** alias, char** resource,
                              int32_t* word) {
  tEntryStatus entry(word);
  return hostCalls().getAliases(server, index, alias, resource, entry.status());
}

char* TaVelSrv_host_resolveAlias(const char* server, const char* text, uint32_t reverse,
                                 int32_t* word) {
  tEntryStatus entry(word);
  return hostCalls().resolveAlias(server, text, reverse, entry.status());
}

char* TaVelSrv_host_renameAlias(const char* server, const char* resource, const char* alias,
                                uint32_t flags, int32_t* word) {
  tEntryStatus entry(word);
  return hostCalls().renameAlias(server, resource, alias, flags, entry.status());
}

void TaVelSrv_host_registerNotificationHandler(const char* server,
                                               TaVelSrv_host_notificationHandler callback,
                                               void* context, uint8_t remove, int32_t* word) {
  tEntryStatus entry(word);
  hostCalls().registerNotificationHandler(server, callback, context, remove, entry.status());
}

void TaVelSrv_host_setDeviceAccess(const char* server, const char* accessList, int32_t* word) {
  tEntryStatus entry(word);
  hostCalls().setString(server, kHostStringDeviceAccess, accessList, entry.status());
}

char* TaVelSrv_host_getDeviceAccess(const char* server, uint32_t index, char* sign, int32_t* word) {
  tEntryStatus entry(word);
  return hostCalls().getDeviceAccess(server, index, sign, entry.status());
}

void TaVelSrv_setRecentDevices(const char* server, const char* list, int32_t* word) {
  tEntryStatus entry(word);
  hostCalls().setString(server, kHostStringRecentDevices, list, entry.status());
}

char* TaVelSrv_getRecentDevices(const char* server, uint32_t index, int32_t* word) {
  tEntryStatus entry(word);
  return hostCalls().getRecentDevices(server, index, entry.status());
}

char* TaVelSrv_host_getResourceString(const char* server, const char* filter, uint32_t index,
                                      int32_t* word) {
  tEntryStatus entry(word);
  return hostCalls().getResourceString(server, filter, index, entry.status());
}

bool TaVelSrv_getRsrcString(uint32_t index, char* buffer, uint32_t bufferSize, uint32_t* required,
                            int32_t* word) {
  // A caller's word that holds nothing starts at the lookup warning.
  if (word && *word == 0) *word = kWarningResourceLookup;
  tEntryStatus entry(word);
  return hostCalls().copyLocalResourceString(index, buffer, bufferSize, required, entry.status());
}

}  // extern "C"
