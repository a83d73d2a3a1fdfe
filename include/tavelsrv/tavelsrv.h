/* TaVelSrv: the exported C functions of the device-services library.
 *
 * Every function of the plain families takes an int32_t status word last
 * (it may be null): 0 success, negative an error, positive a warning. A call
 * keeps an error that the word already holds and does no device work then
 * (closing still closes); a warning is replaced only by an error.
 * Strings returned by the library are released with TaVelSrv_freeString. */
#ifndef TAVELSRV_TAVELSRV_H
#define TAVELSRV_TAVELSRV_H

#include <stdbool.h>
#include <stdint.h>

#include "tavelsrv/tavelsrv_attributes.h"
#include "tavelsrv/tavelsrv_codes.h"

#if defined(__GNUC__)
#define TAVELSRV_API __attribute__((visibility("default")))
#else
#define TAVELSRV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

TAVELSRV_API void TaVelSrv_freeString(void* p);
TAVELSRV_API int32_t TaVelSrv_test32(void);

/* Sessions on devices: "VEL0", an alias, "NULL", or "vel://host[:port]/VEL0". */
TAVELSRV_API uint32_t TaVelSrv_device_open(const char* resource, int32_t* status);
TAVELSRV_API uint32_t TaVelSrv_getDeviceByRsrcString(const char* resource, int32_t* status);
TAVELSRV_API uint32_t TaVelSrv_device_openNoAliases(const char* resource, int32_t* status);
TAVELSRV_API void TaVelSrv_device_close(uint32_t session, int32_t* status);
TAVELSRV_API void TaVelSrv_releaseDevice(uint32_t session, int32_t* status);

/* Attributes. */
TAVELSRV_API char* TaVelSrv_device_getString(uint32_t session, uint32_t attribute, int32_t* status);
TAVELSRV_API uint32_t TaVelSrv_device_get32(uint32_t session, uint32_t attribute, int32_t* status);
TAVELSRV_API void TaVelSrv_device_setString(uint32_t session, uint32_t attribute, const char* value,
                                            int32_t* status);
TAVELSRV_API void TaVelSrv_device_set32(uint32_t session, uint32_t attribute, uint32_t value,
                                        int32_t* status);

/* Events. */
TAVELSRV_API void TaVelSrv_device_eventEnable(uint32_t session, uint32_t event, int32_t* status);
TAVELSRV_API void TaVelSrv_device_eventDisable(uint32_t session, uint32_t event, int32_t* status);
TAVELSRV_API void TaVelSrv_device_eventWait(uint32_t session, uint32_t event, uint32_t timeout,
                                            int32_t* status);

/* FIFOs; the elements are unsigned 32-bit words. */
TAVELSRV_API void TaVelSrv_device_configSet(uint32_t session, uint32_t configuration,
                                            int32_t* status);
TAVELSRV_API void TaVelSrv_device_configAddFifoInputEx(uint32_t session, uint32_t channel,
                                                       uint32_t baseAddress, uint32_t depth,
                                                       uint32_t bitstreamVersion, int32_t* status);
TAVELSRV_API void TaVelSrv_device_configAddFifoOutputEx(uint32_t session, uint32_t channel,
                                                        uint32_t baseAddress, uint32_t depth,
                                                        uint32_t bitstreamVersion, int32_t* status);
TAVELSRV_API void TaVelSrv_device_configAddFifoInput(uint32_t session, uint32_t channel,
                                                     uint32_t address, uint32_t depth,
                                                     int32_t* status);
TAVELSRV_API void TaVelSrv_device_configAddFifoOutput(uint32_t session, uint32_t channel,
                                                      uint32_t address, uint32_t depth,
                                                      int32_t* status);
TAVELSRV_API void TaVelSrv_device_fifoConfig(uint32_t session, uint32_t channel, uint32_t depth,
                                             int32_t* status);
TAVELSRV_API void TaVelSrv_device_fifoStart(uint32_t session, uint32_t channel, int32_t* status);
TAVELSRV_API void TaVelSrv_device_fifoStop(uint32_t session, uint32_t channel, int32_t* status);
TAVELSRV_API void TaVelSrv_device_fifoStopAll(uint32_t session, int32_t* status);
TAVELSRV_API void TaVelSrv_device_fifoRead(uint32_t session, uint32_t channel, uint32_t* data,
                                           uint32_t count, uint32_t timeout, uint32_t* elementsRead,
                                           uint32_t* remaining, int32_t* status);
TAVELSRV_API void TaVelSrv_device_fifoWrite(uint32_t session, uint32_t channel,
                                            const uint32_t* data, uint32_t count, uint32_t timeout,
                                            uint32_t* remaining, int32_t* status);

/* Registers; the low four bits of flags give the element width in bytes. */
TAVELSRV_API void TaVelSrv_device_readBlock(uint32_t session, uint32_t offset, uint32_t count,
                                            void* data, uint32_t flags, int32_t* status);
TAVELSRV_API void TaVelSrv_device_writeBlock(uint32_t session, uint32_t offset, uint32_t count,
                                             const void* data, uint32_t flags, int32_t* status);
TAVELSRV_API uint64_t TaVelSrv_device_peek64(uint32_t session, uint32_t offset, int32_t* status);
TAVELSRV_API uint32_t TaVelSrv_device_peek32(uint32_t session, uint32_t offset, int32_t* status);
TAVELSRV_API uint16_t TaVelSrv_device_peek16(uint32_t session, uint32_t offset, int32_t* status);
TAVELSRV_API uint8_t TaVelSrv_device_peek8(uint32_t session, uint32_t offset, int32_t* status);
TAVELSRV_API void TaVelSrv_device_poke64(uint32_t session, uint32_t offset, uint64_t value,
                                         int32_t* status);
TAVELSRV_API void TaVelSrv_device_poke32(uint32_t session, uint32_t offset, uint32_t value,
                                         int32_t* status);
TAVELSRV_API void TaVelSrv_device_poke16(uint32_t session, uint32_t offset, uint16_t value,
                                         int32_t* status);
TAVELSRV_API void TaVelSrv_device_poke8(uint32_t session, uint32_t offset, uint8_t value,
                                        int32_t* status);

/* Interrupts. */
TAVELSRV_API void TaVelSrv_device_irqReserve(uint32_t session, uint64_t* context, int32_t* status);
TAVELSRV_API void TaVelSrv_device_irqUnreserve(uint32_t session, uint64_t context, int32_t* status);
TAVELSRV_API uint32_t TaVelSrv_device_irqWait(uint32_t session, uint64_t context, uint32_t irqs,
                                              uint32_t timeout, int32_t* status);

/* Bitfile downloads. downloadBitfile checks the bitfile text (an XML
 * document with a base64 bitstream) against the device and hands it the
 * decoded bitstream and the document without it; a null text downloads
 * nothing but still asks the device. download hands over a raw bitstream.
 * downloadBegin and downloadEnd frame a download the caller makes itself. */
TAVELSRV_API void TaVelSrv_device_downloadBitfile(uint32_t session, const char* xml, void* reserved,
                                                  int32_t* status);
TAVELSRV_API void TaVelSrv_device_download(uint32_t session, const void* bitstream, uint32_t length,
                                           uint32_t flags, int32_t* status);
TAVELSRV_API void TaVelSrv_device_downloadBegin(uint32_t session, int32_t* status);
TAVELSRV_API void TaVelSrv_device_downloadEnd(uint32_t session, int32_t* status);

/* Host settings. server names the host ("vel://host/" or "", null: this
 * machine). The list getters hand out entry index of a ';'-separated list;
 * index 0 always reads the list afresh, later indexes read the same copy. */
typedef void (*TaVelSrv_host_notificationHandler)(uint32_t kind, const char* text, void* context);

TAVELSRV_API uint32_t TaVelSrv_host_get32(const char* server, uint32_t attribute, int32_t* status);
TAVELSRV_API void TaVelSrv_host_set32(const char* server, uint32_t attribute, uint32_t value,
                                      int32_t* status);
TAVELSRV_API char* TaVelSrv_host_getString(const char* server, uint32_t attribute, int32_t* status);
/* "alias=VELn;..." replaces every alias. */
TAVELSRV_API void TaVelSrv_host_setAliases(const char* server, const char* aliases,
                                           int32_t* status);
/* An empty alias removes the resource's alias. */
TAVELSRV_API void TaVelSrv_host_setAlias(const char* server, const char* alias,
                                         const char* resource, int32_t* status);
TAVELSRV_API bool TaVelSrv_host_getAliases(const char* server, uint32_t index, char** alias,
                                           char** resource, int32_t* status);
/* reverse 0: alias to resource name; otherwise resource name to alias. */
TAVELSRV_API char* TaVelSrv_host_resolveAlias(const char* server, const char* text,
                                              uint32_t reverse, int32_t* status);
/* flags 1 takes the alias from the resource that holds it; the result names
 * that resource (also with -52013 for flags 0), or is null. */
TAVELSRV_API char* TaVelSrv_host_renameAlias(const char* server, const char* resource,
                                             const char* alias, uint32_t flags, int32_t* status);
/* Handlers are called on a thread of the library with the changed resource
 * names, each followed by ';'. They may register and remove handlers. */
TAVELSRV_API void TaVelSrv_host_registerNotificationHandler(
    const char* server, TaVelSrv_host_notificationHandler callback, void* context, uint8_t remove,
    int32_t* status);
TAVELSRV_API void TaVelSrv_host_setDeviceAccess(const char* server, const char* accessList,
                                                int32_t* status);
/* *sign gets '+' or '-'; the result is the pattern. */
TAVELSRV_API char* TaVelSrv_host_getDeviceAccess(const char* server, uint32_t index, char* sign,
                                                 int32_t* status);
TAVELSRV_API void TaVelSrv_setRecentDevices(const char* server, const char* list, int32_t* status);
TAVELSRV_API char* TaVelSrv_getRecentDevices(const char* server, uint32_t index, int32_t* status);
TAVELSRV_API char* TaVelSrv_host_getResourceString(const char* server, const char* filter,
                                                   uint32_t index, int32_t* status);
/* Leaves the warning 63188 in a word that held 0. */
TAVELSRV_API bool TaVelSrv_getRsrcString(uint32_t index, char* buffer, uint32_t bufferSize,
                                         uint32_t* required, int32_t* status);

/* The host environment's run-time module, which the host-environment families
 * call for their handles and clean-up. Each call uses the first of: the
 * calling thread's value under the pthread key given to SetKVRTTLSIndex, the
 * module given to SetKVRTModule, the main program when it defines
 * gKVRTVersion or Ulmerand, a loaded libkvrt.so, a loaded libkvffrt.so.
 * Modules are dlopen handles; 0xFFFFFFFF (the start) and null set none. The
 * library never loads the run time itself: a call without one, or with more
 * than eight copies of it in use, ends the process with a message on standard
 * error and exit code 1. The hooks do nothing; the setters call them. */
TAVELSRV_API void SetKVRTModule(void* module);
TAVELSRV_API void SetKVRTTLSIndex(uint32_t index);
TAVELSRV_API void SetKVRTModuleHook(void);
TAVELSRV_API void SetKVRTTLSIndexHook(void);

#ifdef __cplusplus
}
#endif

#endif
