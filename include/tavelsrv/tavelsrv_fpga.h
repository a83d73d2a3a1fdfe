/* TaVelSrv: the fpga and cfpga families and the broker exports, for the host
 * environment and for C programs that act as one.
 *
 * Every function of the fpga and cfpga families starts on a fresh status and
 * returns its code: 0 success, negative an error, positive a warning. Output
 * pointers are checked first (-52005 when null).
 *
 * Host strings and arrays are the environment's handles, as in tavelsrvkv.h.
 * Arrays that a function fills are resized through the run-time functions
 * that the open stored for the session.
 *
 * Channel numbers and register offsets passed with a session handle whose bit
 * 14 (0x4000) is set are named-register numbers when the session has named
 * items; an access through a flagged item ends with the warning 63185 after
 * the data moved. */
#ifndef TAVELSRV_TAVELSRV_FPGA_H
#define TAVELSRV_TAVELSRV_FPGA_H

#include <stdint.h>

#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrvkv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- open, close, download and configuration ---- */

/* mode 0, 1 or 2 (else -52005). The session is registered for the
 * environment's clean-up through the run-time module's "Vintrasp"; arrays are
 * resized with its "Brolvane" and strings made with its "Kestrip". A failed
 * open leaves 0 in *session. */
TAVELSRV_API int32_t TaVelSrv_fpga_Open(TaVelSrvKV_handle resource, TaVelSrvKV_handle target,
                                        uint32_t* session);
TAVELSRV_API int32_t TaVelSrv_fpga_OpenEx(TaVelSrvKV_handle resource, TaVelSrvKV_handle target,
                                          uint32_t mode, uint32_t* session);
/* The three functions come from the library at the absolute path library:
 * names[0] the clean-up registration, names[1] the array resize, names[2] the
 * handle allocation (nameCount at least 3). The library stays loaded until
 * the session is closed. */
TAVELSRV_API int32_t TaVelSrv_fpga_Open_myCall(TaVelSrvKV_handle resource, TaVelSrvKV_handle target,
                                               uint32_t* session, const char* library,
                                               uint32_t nameCount, const char* const names[]);
TAVELSRV_API int32_t TaVelSrv_fpga_Open_myCallEx(TaVelSrvKV_handle resource,
                                                 TaVelSrvKV_handle target, uint32_t mode,
                                                 uint32_t* session, const char* library,
                                                 uint32_t nameCount, const char* const names[]);
/* Always closes an open session; -63195 for a handle that is not open (the
 * environment's clean-up may have closed it already). */
TAVELSRV_API int32_t TaVelSrv_fpga_Close(uint32_t session, uint32_t resetFlag);
TAVELSRV_API int32_t TaVelSrv_fpga_Download(uint32_t session, TaVelSrvKV_handle bitstream);
TAVELSRV_API int32_t TaVelSrv_Private_Download(uint32_t session, TaVelSrvKV_handle bitstream,
                                               TaVelSrvKV_handle document);
TAVELSRV_API int32_t TaVelSrv_fpga_GetCompilationResults(uint32_t session, TaVelSrvKV_handle text);
/* keepOpen 0 closes the session; otherwise the personality is written, the
 * download phase ends and the register access path is chosen again. */
TAVELSRV_API int32_t TaVelSrv_fpga_CleanUpAfterDownload(uint32_t session, uint32_t keepOpen,
                                                        TaVelSrvKV_handle personality);
TAVELSRV_API int32_t TaVelSrv_fpga_ConfigureRegisterAddresses(uint32_t session, uint32_t a,
                                                              uint32_t b, uint32_t c);
TAVELSRV_API int32_t TaVelSrv_fpga_ConfigureBitstreamVersion(uint32_t session, uint32_t version);
/* lines gets the device's personality, one string per line that ends with a
 * line feed. */
TAVELSRV_API int32_t TaVelSrv_fpga_IsItOKToDownload(uint32_t session, uint32_t* ok,
                                                    TaVelSrvKV_handle lines);
TAVELSRV_API int32_t TaVelSrv_fpga_PrepareForDownload(uint32_t session, uint32_t* value,
                                                      TaVelSrvKV_handle lines);
/* channels: {int32_t count; 24-byte DMA channel records from offset 4}. */
TAVELSRV_API int32_t TaVelSrv_fpga_DMAReconfigureDriverWithScalarType(uint32_t session,
                                                                      TaVelSrvKV_handle channels);
TAVELSRV_API int32_t TaVelSrv_fpga_Reset(uint32_t session);

/* ---- DMA FIFOs ----
 * typeCode 1 to 4 signed, 5 to 8 unsigned elements of 1, 2, 4 and 8 bytes; bits
 * is the width the device moves, from 1 to the element's size in bits (else
 * -52005 before anything moves). Counts handed back never exceed the count
 * asked. */
TAVELSRV_API int32_t TaVelSrv_cfpga_DMAConfigure2(uint32_t session, uint32_t channel,
                                                  uint64_t depth, uint64_t* actualDepth);
TAVELSRV_API int32_t TaVelSrv_fpga_DMAConfigure(uint32_t session, uint32_t channel, uint32_t depth);
TAVELSRV_API int32_t TaVelSrv_fpga_DMAStart(uint32_t session, uint32_t channel);
TAVELSRV_API int32_t TaVelSrv_fpga_DMAStop(uint32_t session, uint32_t channel);
TAVELSRV_API int32_t TaVelSrv_fpga_DMAStopAll(uint32_t session);
TAVELSRV_API int32_t TaVelSrv_fpga_DMAWriteWithScalarType(uint32_t session, uint32_t channel,
                                                          TaVelSrvKV_handle data, uint32_t typeCode,
                                                          uint32_t bits, uint32_t timeout,
                                                          uint32_t* remaining);
TAVELSRV_API int32_t TaVelSrv_cfpga_DMAWriteWithScalarType(uint32_t session, uint32_t channel,
                                                           uint32_t count, const void* data,
                                                           uint32_t typeCode, uint32_t bits,
                                                           uint32_t timeout, uint32_t* remaining);
/* data is resized to count elements of typeCode; its count becomes the
 * number read (0 on an error). */
TAVELSRV_API int32_t TaVelSrv_fpga_DMAReadWithScalarType(uint32_t session, uint32_t channel,
                                                         uint32_t count, uint32_t typeCode,
                                                         uint32_t bits, uint32_t timeout,
                                                         TaVelSrvKV_handle data,
                                                         uint32_t* remaining);
TAVELSRV_API int32_t TaVelSrv_cfpga_DMAReadWithScalarType(uint32_t session, uint32_t channel,
                                                          uint32_t count, uint32_t typeCode,
                                                          uint32_t bits, uint32_t timeout,
                                                          void* data, uint32_t* remaining);
TAVELSRV_API int32_t TaVelSrv_cfpga_AcquireFifoElementsScalar(
    uint32_t session, uint32_t channel, void** elements, uint64_t count, uint32_t typeCode,
    uint8_t forWrite, uint32_t bits, uint32_t timeout, uint32_t* acquired, uint32_t* remaining);
TAVELSRV_API int32_t TaVelSrv_cfpga_ReleaseFifoElements(uint32_t session, uint32_t channel,
                                                        uint64_t count);
/* channel below 256. */
TAVELSRV_API int32_t TaVelSrv_fpga_GetP2PEndpoint(uint32_t session, uint32_t channel,
                                                  uint32_t* endpoint);

/* ---- register blocks of 32-bit words ---- */
TAVELSRV_API int32_t TaVelSrv_fpga_WriteBig(uint32_t session, uint32_t offset,
                                            TaVelSrvKV_handle data);
TAVELSRV_API int32_t TaVelSrv_cfpga_WriteBig(uint32_t session, uint32_t offset, uint32_t count,
                                             const uint32_t* data);
TAVELSRV_API int32_t TaVelSrv_fpga_ReadBig(uint32_t session, uint32_t offset, uint32_t count,
                                           TaVelSrvKV_handle data);
TAVELSRV_API int32_t TaVelSrv_cfpga_ReadBig(uint32_t session, uint32_t offset, uint32_t count,
                                            uint32_t* data);

/* ---- single registers, without a session call when the device maps its
 * registers; 32-bit offsets are aligned down to 4 ---- */
TAVELSRV_API int32_t TaVelSrv_fpga_Read16(uint32_t session, uint32_t offset, uint16_t* value);
TAVELSRV_API int32_t TaVelSrv_fpga_Read32(uint32_t session, uint32_t offset, uint32_t* value);
TAVELSRV_API int32_t TaVelSrv_fpga_Write16(uint32_t session, uint32_t offset, uint16_t value);
TAVELSRV_API int32_t TaVelSrv_fpga_Write32(uint32_t session, uint32_t offset, uint32_t value);

/* ---- interrupts ---- */
TAVELSRV_API int32_t TaVelSrv_fpga_EnableInterrupts(uint32_t session, uint32_t value);
TAVELSRV_API int32_t TaVelSrv_fpga_DisableInterrupts(uint32_t session);
/* Each fpga open makes one IRQ reservation per reserve not yet unreserved. */
TAVELSRV_API int32_t TaVelSrv_fpga_IrqReserve(void);
TAVELSRV_API int32_t TaVelSrv_fpga_IrqUnreserve(void);
TAVELSRV_API int32_t TaVelSrv_cfpga_IrqReserve(uint32_t session, uint64_t* context);
TAVELSRV_API int32_t TaVelSrv_cfpga_IrqUnreserve(uint32_t session, uint64_t context);
/* A wait that times out returns 0 with *timedOut 1 and *ok 0. */
TAVELSRV_API int32_t TaVelSrv_fpga_WaitOnIRQ(uint32_t session, uint64_t context, uint32_t irqs,
                                             uint32_t timeout, uint32_t* ok, uint32_t* asserted,
                                             uint32_t* timedOut);

/* ---- named resources ---- */
TAVELSRV_API int32_t TaVelSrv_fpga_IndexToResource(uint32_t session, uint32_t index,
                                                   uint32_t* resource);
/* Not available: both return -63193 whatever they are given. */
TAVELSRV_API int32_t TaVelSrv_fpga_AddResources(uint32_t session, ...);
TAVELSRV_API int32_t TaVelSrv_fpga_GetResources(uint32_t session, ...);
/* Gives the session *child one named item: the name that holds resourceIndex,
 * with the value and flag of parent's named item index. parent may equal
 * *child. */
TAVELSRV_API int32_t TaVelSrv_fpga_AddParentResource(uint32_t parent, uint32_t index,
                                                     uint32_t resourceIndex, uint32_t* child);

/* The process-wide index of a resource name, counting one more reference;
 * 0xFFFFFFFF on any error. Names are case-sensitive. */
TAVELSRV_API uint32_t TaVelSrv_broker_GetResourceIndex(const char* name);
TAVELSRV_API void TaVelSrv_broker_ReleaseResourceIndex(const char* name);
/* *name gets the name that holds index, or null with -52003. The text is the
 * library's: it stays valid until the library is unloaded, even after the
 * name is released, and must not be freed. */
TAVELSRV_API int32_t TaVelSrv_broker_GetResourceName(uint32_t index, const char** name);

#ifdef __cplusplus
}
#endif

#endif
