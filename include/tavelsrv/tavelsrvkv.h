/* TaVelSrv: the host-environment variants of the device and host functions.
 *
 * They return the status code instead of taking a status word (0 success,
 * negative an error, positive a warning); the FIFO functions start from the
 * caller's statusIn. Texts and arrays are the environment's handles: a
 * handle points at the pointer to a block {int32_t count or length; elements}
 * whose elements start at offset 4, or 8 for eight-byte elements. Output
 * handles are sized through the environment's run-time functions, and the
 * sessions (and reference blocks) these functions open are registered for
 * the environment's clean-up. */
#ifndef TAVELSRV_TAVELSRVKV_H
#define TAVELSRV_TAVELSRVKV_H

#include <stdint.h>

#include "tavelsrv/tavelsrv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Two dereferences reach the data: the first gives the block, whose first four bytes hold the
   count, and the elements follow. A text of 5 bytes is the int32_t 5 and then its bytes at offsets
   4 to 8. Sizing a handle may move its block, so read the block pointer again after a call that
   fills the handle. The handle itself is passed by value here, so these functions can change what
   it points at but not the caller's variable. */
typedef void** TaVelSrvKV_handle;
/* The library's reference block; callers pass the address of their variable
 * that holds a pointer to one. */
struct tKvReference;

/* ---- sessions by handle ---- */
TAVELSRV_API int32_t TaVelSrvKV_device_open(TaVelSrvKV_handle resource, uint32_t* session);
/* Not registered for the environment's clean-up and makes no reservations. */
TAVELSRV_API int32_t TaVelSrvKV_getDeviceByRsrcString(TaVelSrvKV_handle resource,
                                                      uint32_t* session);
/* Returns 0 without closing when the environment no longer holds the
 * session's clean-up registration (its clean-up closes it then). */
TAVELSRV_API int32_t TaVelSrvKV_device_close(uint32_t session);
TAVELSRV_API int32_t TaVelSrvKV_releaseDevice(uint32_t session);
/* Status and value travel apart: the return value is the status and the attribute comes through
   the pointer. A value of 0xFFFFFFFF is therefore not mistaken for an error, but the status has to
   be checked before the value is used. */
TAVELSRV_API int32_t TaVelSrvKV_device_get32(uint32_t session, uint32_t attribute, uint32_t* value);
/* The caller supplies an existing handle and its block is sized to the text, so no buffer length
   is passed. A block pointer taken from the handle before the call may be stale after it. */
TAVELSRV_API int32_t TaVelSrvKV_device_getString(uint32_t session, uint32_t attribute,
                                                 TaVelSrvKV_handle out);
TAVELSRV_API int32_t TaVelSrvKV_device_set32(uint32_t session, uint32_t attribute, uint32_t value);
/* An input text carries its length in its block, which is why there is neither a length argument
   nor a need for a closing zero byte. */
TAVELSRV_API int32_t TaVelSrvKV_device_setString(uint32_t session, uint32_t attribute,
                                                 TaVelSrvKV_handle value);
TAVELSRV_API int32_t TaVelSrvKV_device_eventEnable(uint32_t session, uint32_t event);
TAVELSRV_API int32_t TaVelSrvKV_device_eventDisable(uint32_t session, uint32_t event);
/* There is no output argument, so the returned code is the sole sign of whether the event came or
   the wait ended in another way. */
TAVELSRV_API int32_t TaVelSrvKV_device_eventWait(uint32_t session, uint32_t event,
                                                 uint32_t timeout);
TAVELSRV_API int32_t TaVelSrvKV_device_configSet(uint32_t session, uint32_t configuration);
/* The arguments are all uint32_t, so the compiler accepts them in any order. Keep session,
   channel, address, depth; a swapped address and depth would go unnoticed until run time. */
TAVELSRV_API int32_t TaVelSrvKV_device_configAddFifoInput(uint32_t session, uint32_t channel,
                                                          uint32_t address, uint32_t depth);
TAVELSRV_API int32_t TaVelSrvKV_device_configAddFifoOutput(uint32_t session, uint32_t channel,
                                                           uint32_t address, uint32_t depth);
/* Takes the arguments of the plain form in the same order, with the bitstream version added at the
   end. */
TAVELSRV_API int32_t TaVelSrvKV_device_configAddFifoInputEx(uint32_t session, uint32_t channel,
                                                            uint32_t baseAddress, uint32_t depth,
                                                            uint32_t bitstreamVersion);
TAVELSRV_API int32_t TaVelSrvKV_device_configAddFifoOutputEx(uint32_t session, uint32_t channel,
                                                             uint32_t baseAddress, uint32_t depth,
                                                             uint32_t bitstreamVersion);
/* The depth goes in by value and nothing but a status comes back, so a depth that differs from the
   requested one cannot be reported through this call. */
TAVELSRV_API int32_t TaVelSrvKV_device_fifoConfig(uint32_t session, uint32_t channel,
                                                  uint32_t depth);
TAVELSRV_API int32_t TaVelSrvKV_device_fifoStart(uint32_t session, uint32_t channel);
TAVELSRV_API int32_t TaVelSrvKV_device_fifoStop(uint32_t session, uint32_t channel);
/* Takes no channel, so the caller need not keep a list of the channels it started. */
TAVELSRV_API int32_t TaVelSrvKV_device_fifoStopAll(uint32_t session);
/* data is sized to count unsigned 32-bit elements; a nonzero statusIn is
 * returned with an empty array and nothing read. */
TAVELSRV_API int32_t TaVelSrvKV_device_fifoRead(uint32_t session, uint32_t channel,
                                                uint32_t timeout, int32_t statusIn, uint32_t count,
                                                TaVelSrvKV_handle data, uint32_t* remaining);
/* Unlike the read, this has no count argument: the array's own block carries it. An array of 100
   32-bit elements is a block of 404 bytes, the count 100 and then the elements from offset 4. Set
   the stored count to the number of elements meant to be sent, not to the room in the block. */
TAVELSRV_API int32_t TaVelSrvKV_device_fifoWrite(uint32_t session, uint32_t channel,
                                                 uint32_t timeout, int32_t statusIn,
                                                 TaVelSrvKV_handle data, uint32_t* remaining);
/* The low four bits of flags give the element width (1, 2, 4 or 8 bytes). */
TAVELSRV_API int32_t TaVelSrvKV_device_readBlock(uint32_t session, uint32_t offset, uint32_t count,
                                                 TaVelSrvKV_handle data, uint32_t flags);
/* The element count comes from the array's block, so only the width is left to describe. The width
   also decides where the elements begin: at offset 8 for eight-byte elements and at offset 4 for
   narrower ones, so an array built for one width cannot be passed as another. */
TAVELSRV_API int32_t TaVelSrvKV_device_writeBlock(uint32_t session, uint32_t offset,
                                                  TaVelSrvKV_handle data, uint32_t flags);
/* The third argument holds a place and has no effect; the count is the fourth. Both are uint32_t,
   so a count put in the third place compiles without a warning. */
TAVELSRV_API int32_t TaVelSrvKV_device_atomicRead32(uint32_t session, uint32_t offset,
                                                    uint32_t ignored, uint32_t count,
                                                    TaVelSrvKV_handle data);
/* Keeps the same unused third argument as the atomic read, but the number of elements comes from
   the array's block. */
TAVELSRV_API int32_t TaVelSrvKV_device_atomicWrite32(uint32_t session, uint32_t offset,
                                                     uint32_t ignored, TaVelSrvKV_handle data);
/* The width of each peek is fixed by its pointer type, so the variable must have exactly that
   type. The offset is 32 bits wide in all of them, even for 64-bit values, which makes 0xFFFFFFFF
   the largest that can be expressed. */
TAVELSRV_API int32_t TaVelSrvKV_device_peek64(uint32_t session, uint32_t offset, uint64_t* value);
TAVELSRV_API int32_t TaVelSrvKV_device_peek32(uint32_t session, uint32_t offset, uint32_t* value);
TAVELSRV_API int32_t TaVelSrvKV_device_peek16(uint32_t session, uint32_t offset, uint16_t* value);
TAVELSRV_API int32_t TaVelSrvKV_device_peek8(uint32_t session, uint32_t offset, uint8_t* value);
/* The value is passed by value and only the status comes back; reading back what the register
   holds afterwards takes a separate peek. */
TAVELSRV_API int32_t TaVelSrvKV_device_poke64(uint32_t session, uint32_t offset, uint64_t value);
TAVELSRV_API int32_t TaVelSrvKV_device_poke32(uint32_t session, uint32_t offset, uint32_t value);
/* C converts the argument to 16 bits before the call, so 0x12345 arrives as 0x2345 and no error
   code can tell of it. Check the range before calling. */
TAVELSRV_API int32_t TaVelSrvKV_device_poke16(uint32_t session, uint32_t offset, uint16_t value);
/* The same narrowing applies with 8 bits: 0x1FF arrives as 0xFF. */
TAVELSRV_API int32_t TaVelSrvKV_device_poke8(uint32_t session, uint32_t offset, uint8_t value);
TAVELSRV_API int32_t TaVelSrvKV_device_downloadBegin(uint32_t session);
TAVELSRV_API int32_t TaVelSrvKV_device_downloadEnd(uint32_t session);
/* Each later TaVelSrvKV_device_open reserves one IRQ context per reservation. */
TAVELSRV_API int32_t TaVelSrvKV_irqReserve(void);
/* Reservations belong to no session, as neither this call nor its counterpart takes one. With two
   in force, an opening through TaVelSrvKV_device_open reserves two IRQ contexts, while
   TaVelSrvKV_getDeviceByRsrcString reserves none. */
TAVELSRV_API int32_t TaVelSrvKV_irqUnreserve(void);

/* ---- sessions by reference block ---- */
/* *out must be null; it gets the new reference. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_open(TaVelSrvKV_handle resource,
                                               struct tKvReference** out);
TAVELSRV_API int32_t TaVelSrvKVRef_device_open_mycall(TaVelSrvKV_handle resource,
                                                      struct tKvReference** out);
/* Gets the address of the caller's variable, not the reference itself. Copies of the pointer kept
   in other variables cannot be updated through this argument, so keep one variable per reference. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_close(struct tKvReference** ref);
TAVELSRV_API int32_t TaVelSrvKVRef_device_get32(struct tKvReference** ref, uint32_t attribute,
                                                uint32_t* value);
/* The reference and the text are both double pointers but of different types, so the compiler can
   tell when they are swapped. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_getString(struct tKvReference** ref, uint32_t attribute,
                                                    TaVelSrvKV_handle out);
/* Writing attribute 25 makes the library choose the register path again. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_set32(struct tKvReference** ref, uint32_t attribute,
                                                uint32_t value);
TAVELSRV_API int32_t TaVelSrvKVRef_device_setString(struct tKvReference** ref, uint32_t attribute,
                                                    TaVelSrvKV_handle value);
TAVELSRV_API int32_t TaVelSrvKVRef_device_configSet(struct tKvReference** ref,
                                                    uint32_t configuration);
/* References have only this longer form for adding a FIFO, so a caller moving from the session
   functions has to supply a bitstream version. The four numbers after the reference share one type
   and depend on their order. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_configAddFifoInputEx(struct tKvReference** ref,
                                                               uint32_t channel,
                                                               uint32_t baseAddress, uint32_t depth,
                                                               uint32_t bitstreamVersion);
TAVELSRV_API int32_t TaVelSrvKVRef_device_configAddFifoOutputEx(struct tKvReference** ref,
                                                                uint32_t channel,
                                                                uint32_t baseAddress,
                                                                uint32_t depth,
                                                                uint32_t bitstreamVersion);
TAVELSRV_API int32_t TaVelSrvKVRef_device_fifoConfig(struct tKvReference** ref, uint32_t channel,
                                                     uint32_t depth);
TAVELSRV_API int32_t TaVelSrvKVRef_device_fifoStart(struct tKvReference** ref, uint32_t channel);
TAVELSRV_API int32_t TaVelSrvKVRef_device_fifoStop(struct tKvReference** ref, uint32_t channel);
TAVELSRV_API int32_t TaVelSrvKVRef_device_fifoStopAll(struct tKvReference** ref);
/* An error in statusIn is returned and the array is left as it was. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_fifoRead(struct tKvReference** ref, uint32_t channel,
                                                   uint32_t timeout, int32_t statusIn,
                                                   uint32_t count, TaVelSrvKV_handle data,
                                                   uint32_t* remaining);
/* The number of elements comes from the array's block, as in the session form. statusIn lets calls
   be chained by passing on the code that the previous one returned, instead of testing it between
   them. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_fifoWrite(struct tKvReference** ref, uint32_t channel,
                                                    uint32_t timeout, int32_t statusIn,
                                                    TaVelSrvKV_handle data, uint32_t* remaining);
/* The array stands between the count and the flags, so the last argument is the flags and not the
   count. The handle must be a valid one to be sized, even if it is empty. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_readBlock(struct tKvReference** ref, uint32_t offset,
                                                    uint32_t count, TaVelSrvKV_handle data,
                                                    uint32_t flags);
TAVELSRV_API int32_t TaVelSrvKVRef_device_writeBlock(struct tKvReference** ref, uint32_t offset,
                                                     TaVelSrvKV_handle data, uint32_t flags);
/* These take the same offsets and value types as the session peeks; only the first argument
   differs, being the address of the variable that holds the reference. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_peek64(struct tKvReference** ref, uint32_t offset,
                                                 uint64_t* value);
TAVELSRV_API int32_t TaVelSrvKVRef_device_peek32(struct tKvReference** ref, uint32_t offset,
                                                 uint32_t* value);
TAVELSRV_API int32_t TaVelSrvKVRef_device_peek16(struct tKvReference** ref, uint32_t offset,
                                                 uint16_t* value);
TAVELSRV_API int32_t TaVelSrvKVRef_device_peek8(struct tKvReference** ref, uint32_t offset,
                                                uint8_t* value);
TAVELSRV_API int32_t TaVelSrvKVRef_device_poke64(struct tKvReference** ref, uint32_t offset,
                                                 uint64_t value);
TAVELSRV_API int32_t TaVelSrvKVRef_device_poke32(struct tKvReference** ref, uint32_t offset,
                                                 uint32_t value);
/* The conversion to 16 bits happens at the call here too, before the library sees the value. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_poke16(struct tKvReference** ref, uint32_t offset,
                                                 uint16_t value);
TAVELSRV_API int32_t TaVelSrvKVRef_device_poke8(struct tKvReference** ref, uint32_t offset,
                                                uint8_t value);
/* The context is 64 bits wide, so storing it in a uint32_t on the way would cut it. The interrupts
   waited for go in by value and the asserted ones come back through a separate pointer, which
   leaves the request unchanged for a repeated wait. */
TAVELSRV_API int32_t TaVelSrvKVRef_device_irqWait(struct tKvReference** ref, uint64_t context,
                                                  uint32_t irqs, uint32_t timeout,
                                                  uint32_t* asserted);

/* ---- host settings; server, filter and texts are string handles (an empty
 * one for this machine) ---- */
TAVELSRV_API int32_t TaVelSrvKV_host_get32(TaVelSrvKV_handle server, uint32_t attribute,
                                           uint32_t* value);
TAVELSRV_API int32_t TaVelSrvKV_host_set32(TaVelSrvKV_handle server, uint32_t attribute,
                                           uint32_t value);
/* The server and the output handle have the same type, so swapping them compiles. The server comes
   first and the output last. */
TAVELSRV_API int32_t TaVelSrvKV_host_getString(TaVelSrvKV_handle server, uint32_t attribute,
                                               TaVelSrvKV_handle out);
/* Takes the aliases as one text, whereas TaVelSrvKV_host_setAlias takes a single alias and its
   resource as two. */
TAVELSRV_API int32_t TaVelSrvKV_host_setAliases(TaVelSrvKV_handle server,
                                                TaVelSrvKV_handle aliases);
/* Three handles of one type in a row: server, alias, resource. The compiler cannot notice an
   exchange of the last two. */
TAVELSRV_API int32_t TaVelSrvKV_host_setAlias(TaVelSrvKV_handle server, TaVelSrvKV_handle alias,
                                              TaVelSrvKV_handle resource);
/* Each call answers for one index and fills two handles, which must be distinct or the second text
   would replace the first. */
TAVELSRV_API int32_t TaVelSrvKV_host_getAliases(TaVelSrvKV_handle server, uint32_t index,
                                                TaVelSrvKV_handle alias,
                                                TaVelSrvKV_handle resource);
/* The text to look up stays in the second argument and the answer in the third, whichever
   direction the last argument selects. */
TAVELSRV_API int32_t TaVelSrvKV_host_resolveAlias(TaVelSrvKV_handle server, TaVelSrvKV_handle alias,
                                                  TaVelSrvKV_handle out, uint32_t reverse);
TAVELSRV_API int32_t TaVelSrvKV_host_setDeviceAccess(TaVelSrvKV_handle server,
                                                     TaVelSrvKV_handle accessList);
/* The list is set as one text but read back one entry per index, with the entry's sign split off
   into a byte of its own. */
TAVELSRV_API int32_t TaVelSrvKV_host_getDeviceAccess(TaVelSrvKV_handle server, uint32_t index,
                                                     uint8_t* sign, TaVelSrvKV_handle out);
/* No list handle is returned, so there is nothing to close after walking the resources; filter and
   index are given anew on each call. */
TAVELSRV_API int32_t TaVelSrvKV_host_getResourceString(TaVelSrvKV_handle server,
                                                       TaVelSrvKV_handle filter, uint32_t index,
                                                       TaVelSrvKV_handle out);
/* Answers the warning 63188 when it succeeds. */
TAVELSRV_API int32_t TaVelSrvKV_getRsrcString(uint32_t index, TaVelSrvKV_handle out);

#ifdef __cplusplus
}
#endif

#endif
