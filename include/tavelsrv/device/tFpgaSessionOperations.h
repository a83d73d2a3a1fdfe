// The operations of tFpgaSession, described once. Every layer that implements
// or carries them (null, restricted, adapter, indirect, transport end, version
// layers) expands this list instead of writing forty bodies of its own.
#pragma once

#include <type_traits>

#include "tavelsrv/device/tFpgaSession.h"

// Function number of the operations that the remote protocol does not carry.
constexpr u32 kFunctionNotCarried = 0xFFFFFFFFu;
// Sub-function of configSet: the value itself travels there.
constexpr u32 kSubFunctionIsValue = 0xFFFFFFFFu;

// X(slot, name, result, access, function, subFunction, parameters, arguments)
//   slot         1-based position in the interface
//   access       attributeRead, attributeWrite or device: what a restricted peer is judged by
//   function, subFunction  the numbers of the request record
//   parameters   the full parameter list, status last and always named status
//   arguments    the same names, for forwarding
// Slots 37 (release) and 40 (the destructor) are not calls on the device; every
// implementation shares their bodies, so they are not listed.
// clang-format off
#define TAVEL_FPGA_SESSION_OPERATIONS(X)                                                         \
  X( 1, getString, void, attributeRead, 14, 0,                                                   \
    (u32 attribute, char* buffer, u32 bufferSize, u32* needed, tStatus& status),                 \
    (attribute, buffer, bufferSize, needed, status))                                             \
  X( 2, get32, u32, attributeRead, 1, 0,                                                         \
    (u32 attribute, tStatus& status),                                                            \
    (attribute, status))                                                                         \
  X( 3, setString, void, attributeWrite, 15, 0,                                                  \
    (u32 attribute, const char* text, tStatus& status),                                          \
    (attribute, text, status))                                                                   \
  X( 4, set32, void, attributeWrite, 2, 0,                                                       \
    (u32 attribute, u32 value, tStatus& status),                                                 \
    (attribute, value, status))                                                                  \
  X( 5, download, void, device, 19, 0,                                                           \
    (const u8* bitstream, u32 bitstreamLength, const char* xml, u32 xmlLength, u32 flags,        \
     tStatus& status),                                                                           \
    (bitstream, bitstreamLength, xml, xmlLength, flags, status))                                 \
  X( 6, reset, void, device, 20, 0,                                                              \
    (tStatus& status),                                                                           \
    (status))                                                                                    \
  X( 7, configAddFifoInputEx, void, device, 13, 0xD0000001u,                                     \
    (u32 number, u32 baseAddress, u32 depth, const tFifoElementType* type, u32 bitstreamVersion, \
     tStatus& status),                                                                           \
    (number, baseAddress, depth, type, bitstreamVersion, status))                                \
  X( 8, configAddFifoOutputEx, void, device, 13, 0xD0000002u,                                    \
    (u32 number, u32 baseAddress, u32 depth, const tFifoElementType* type, u32 bitstreamVersion, \
     tStatus& status),                                                                           \
    (number, baseAddress, depth, type, bitstreamVersion, status))                                \
  X( 9, configSet, void, device, 7, kSubFunctionIsValue,                                         \
    (u32 value, tStatus& status),                                                                \
    (value, status))                                                                             \
  X(10, eventEnable, void, device, 11, 0xB0000001u,                                              \
    (u32 event, tStatus& status),                                                                \
    (event, status))                                                                             \
  X(11, eventDisable, void, device, 11, 0xB0000003u,                                             \
    (u32 event, tStatus& status),                                                                \
    (event, status))                                                                             \
  X(12, eventWait, void, device, 11, 0xB0000005u,                                                \
    (u32 event, u32 timeout, tStatus& status),                                                   \
    (event, timeout, status))                                                                    \
  X(13, fifoConfig, void, device, 8, 0x80000001u,                                                \
    (u32 channel, u64 depth, u64* actualDepth, u64* second, tStatus& status),                    \
    (channel, depth, actualDepth, second, status))                                               \
  X(14, fifoStart, void, device, 8, 0x80000002u,                                                 \
    (u32 channel, tStatus& status),                                                              \
    (channel, status))                                                                           \
  X(15, fifoStop, void, device, 8, 0x80000003u,                                                  \
    (u32 channel, tStatus& status),                                                              \
    (channel, status))                                                                           \
  X(16, fifoRead, void, device, 8, 0x80000004u,                                                  \
    (u32 channel, void* buffer, u32 count, const tFifoElementType* type, u32 timeout,            \
     u32* elementsRead,        u32* elementsRemaining, tStatus& status),                         \
    (channel, buffer, count, type, timeout, elementsRead, elementsRemaining, status))            \
  X(17, fifoWrite, void, device, 8, 0x80000005u,                                                 \
    (u32 channel, const void* buffer, u32 count, const tFifoElementType* type, u32 timeout,      \
            u32* emptyElementsRemaining, tStatus& status),                                       \
    (channel, buffer, count, type, timeout, emptyElementsRemaining, status))                     \
  X(18, fifoAcquireElements, void, device, 8, 0x80000006u,                                       \
    (u32 channel, void** elements, u64 count, const tFifoElementType* type, bool forWrite,       \
     u32 timeout,        u32* acquired, u32* remaining, tStatus& status),                        \
    (channel, elements, count, type, forWrite, timeout, acquired, remaining, status))            \
  X(19, fifoReleaseElements, void, device, 8, 0x80000007u,                                       \
    (u32 channel, u64 count, tStatus& status),                                                   \
    (channel, count, status))                                                                    \
  X(20, fifoStopAll, void, device, 12, 0,                                                        \
    (tStatus& status),                                                                           \
    (status))                                                                                    \
  X(21, reserved20, void, device, kFunctionNotCarried, 0,                                        \
    (u64 first, u64 second, u64 third, tStatus& status),                                         \
    (first, second, third, status))                                                              \
  X(22, readBlock, void, device, 10, 0xA000000Du,                                                \
    (u32 offset, u32 count, void* buffer, u32 flags, tStatus& status),                           \
    (offset, count, buffer, flags, status))                                                      \
  X(23, writeBlock, void, device, 10, 0xA000000Eu,                                               \
    (u32 offset, u32 count, const void* buffer, u32 flags, tStatus& status),                     \
    (offset, count, buffer, flags, status))                                                      \
  X(24, peek64, u64, device, 10, 0xA0000009u,                                                    \
    (u32 offset, tStatus& status),                                                               \
    (offset, status))                                                                            \
  X(25, peek32, u32, device, 10, 0xA000000Au,                                                    \
    (u32 offset, tStatus& status),                                                               \
    (offset, status))                                                                            \
  X(26, peek16, u16, device, 10, 0xA000000Bu,                                                    \
    (u32 offset, tStatus& status),                                                               \
    (offset, status))                                                                            \
  X(27, peek8, u8, device, 10, 0xA000000Cu,                                                      \
    (u32 offset, tStatus& status),                                                               \
    (offset, status))                                                                            \
  X(28, poke64, void, device, 10, 0xA0000005u,                                                   \
    (u32 offset, u64 value, tStatus& status),                                                    \
    (offset, value, status))                                                                     \
  X(29, poke32, void, device, 10, 0xA0000006u,                                                   \
    (u32 offset, u32 value, tStatus& status),                                                    \
    (offset, value, status))                                                                     \
  X(30, poke16, void, device, 10, 0xA0000007u,                                                   \
    (u32 offset, u16 value, tStatus& status),                                                    \
    (offset, value, status))                                                                     \
  X(31, poke8, void, device, 10, 0xA0000008u,                                                    \
    (u32 offset, u8 value, tStatus& status),                                                     \
    (offset, value, status))                                                                     \
  X(32, getRegisterWindowSize, u32, device, 10, 0xA0000010u,                                     \
    (tStatus& status),                                                                           \
    (status))                                                                                    \
  X(33, mapRegisterWindow, u64, device, 10, 0xA000000Fu,                                         \
    (u32 size, tStatus& status),                                                                 \
    (size, status))                                                                              \
  X(34, irqReserve, void, device, 18, 0x12000001u,                                               \
    (tStatus& status),                                                                           \
    (status))                                                                                    \
  X(35, irqUnreserve, void, device, 18, 0x12000003u,                                             \
    (tStatus& status),                                                                           \
    (status))                                                                                    \
  X(36, irqWait, u32, device, 18, 0x12000004u,                                                   \
    (u32 irqs, u32 timeout, tStatus& status),                                                    \
    (irqs, timeout, status))                                                                     \
  /* 37 release */                                                                               \
  X(38, invoke0, void, device, kFunctionNotCarried, 0,                                           \
    (u64 in0, u64 in1, u64* out0, u64* out1, tStatus& status),                                   \
    (in0, in1, out0, out1, status))                                                              \
  X(39, invoke1, void, device, kFunctionNotCarried, 0,                                           \
    (u32 value, tStatus& status),                                                                \
    (value, status))                                                                             \
  /* 40 destructor */
// clang-format on

// Declares one operation as an override, for the classes that expand the list.
#define TAVEL_FPGA_SESSION_OVERRIDE(slot, name, result, access, function, subFunction, parameters, \
                                    arguments)                                                     \
  result name parameters override;

// Marks parameters as used in bodies that look at none of them.
template <class... T>
inline void ignoreArguments(const T&...) {}

// The list must say exactly what the interface declares.
#define TAVEL_FPGA_SESSION_CHECK_SIGNATURE(slot, name, result, access, function, subFunction, \
                                           parameters, arguments)                             \
  static_assert(                                                                              \
      std::is_same<decltype(&tFpgaSession::name), result(tFpgaSession::*) parameters>::value, \
      #name " differs from tFpgaSession");
// Expands to one static_assert per listed operation and emits no code. The parameters field brings
// its own parentheses, so entry 2 compares the type of &tFpgaSession::get32 with
// u32(tFpgaSession::*)(u32 attribute, tStatus& status); parameter names drop out of the type, but
// a changed width, pointer constness, result or a const-qualified method stops the build. An
// overloaded name would fail too, since its address has no single type. Slot, access, function,
// subFunction and arguments are not looked at here, so a wrong slot or request number still
// compiles, as does an interface method that has no entry; check those by hand when editing the
// list.
TAVEL_FPGA_SESSION_OPERATIONS(TAVEL_FPGA_SESSION_CHECK_SIGNATURE)
#undef TAVEL_FPGA_SESSION_CHECK_SIGNATURE
