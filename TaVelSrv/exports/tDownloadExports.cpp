// The bitfile download functions of the plain device family.
#include "TaVelSrv/exports/tExportCalls.h"
#include "tavelsrv/tavelsrv.h"

extern "C" {

void TaVelSrv_device_downloadBitfile(uint32_t session, const char* xml, void*, int32_t* status) {
  tEntryStatus entry(status);
  deviceCalls().downloadBitfile(session, xml, entry.status());
}

void TaVelSrv_device_download(uint32_t session, const void* bitstream, uint32_t length,
                              uint32_t flags, int32_t* status) {
  tEntryStatus entry(status);
  deviceCalls().download(session, bitstream, length, flags, entry.status());
}

void TaVelSrv_device_downloadBegin(uint32_t session, int32_t* status) {
  tEntryStatus entry(status);
  deviceCalls().downloadBegin(session, entry.status());
}

void TaVelSrv_device_downloadEnd(uint32_t session, int32_t* status) {
  tEntryStatus entry(status);
  deviceCalls().downloadEnd(session, entry.status());
}

}  // extern "C"
