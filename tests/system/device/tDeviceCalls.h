// Every export of the plain device family that has the common shape, as a
// table: tests run each row against handles and status words of their choice.
#pragma once

#include <stdint.h>

#include "tavelsrv/tavelsrv.h"

namespace tavel_system {

// Board state the rows touch: a register pattern, a number and a text.
constexpr uint32_t kPatternOffset = 0x40;
constexpr uint32_t kNumberAttribute = 100;
constexpr uint32_t kTextAttribute = 1;

// One export of the common shape; run returns what a reading export returned
// (a getString result counts as 1 when it is not null) and 0 otherwise.
struct tCall {
  // Streamed into failure messages to tell which row went wrong.
  const char* name;
  // A plain function pointer: the lambdas below capture nothing, so they convert to it, and what
  // they share lies in the globals.
  uint64_t (*run)(uint32_t session, int32_t* status);
  // True where a prepared board gives a result other than zero. irqWait also returns a value but
  // is marked false, since without an interrupt it returns 0.
  bool reads;
};

// Buffer shared by the FIFO and block rows. Its eight words are exactly what the block rows move,
// and reading rows may overwrite it, so its contents depend on what ran before.
inline uint32_t gWords[8] = {1, 2, 3, 4, 5, 6, 7, 8};
inline uint32_t gCount = 0, gRemaining = 0;
// Written by the irqReserve row. Tests preset it to a nonzero value and expect 0 afterwards, which
// shows that a refused reservation clears it.
inline uint64_t gContext = 0;

// Rows that read come before the set32, setString and poke rows, which would change the values
// they look for. The irqWait row passes context 1 because a context of 0 is refused before the
// handle is even looked at.
inline const tCall kDeviceCalls[] = {
    {"get32",
     [](uint32_t h, int32_t* s) -> uint64_t {
       return TaVelSrv_device_get32(h, kNumberAttribute, s);
     },
     true},
    {"getString",
     [](uint32_t h, int32_t* s) -> uint64_t {
       char* text = TaVelSrv_device_getString(h, kTextAttribute, s);
       // The answer is taken before the text is freed, as the pointer may not be used afterwards.
       // On a refused call freeString receives null.
       const bool got = text != nullptr;
       TaVelSrv_freeString(text);
       return got;
     },
     true},
    {"peek64",
     [](uint32_t h, int32_t* s) -> uint64_t {
       return TaVelSrv_device_peek64(h, kPatternOffset, s);
     },
     true},
    {"peek32",
     [](uint32_t h, int32_t* s) -> uint64_t {
       return TaVelSrv_device_peek32(h, kPatternOffset, s);
     },
     true},
    {"peek16",
     [](uint32_t h, int32_t* s) -> uint64_t {
       return TaVelSrv_device_peek16(h, kPatternOffset, s);
     },
     true},
    {"peek8",
     [](uint32_t h, int32_t* s) -> uint64_t { return TaVelSrv_device_peek8(h, kPatternOffset, s); },
     true},
    {"irqWait",
     [](uint32_t h, int32_t* s) -> uint64_t { return TaVelSrv_device_irqWait(h, 1, 1, 0, s); },
     false},
    {"set32",
     [](uint32_t h, int32_t* s) -> uint64_t {
       // Differs from the 0x5EED that the edge tests store, so a write that wrongly reached the
       // board shows up when the attribute is read again.
       TaVelSrv_device_set32(h, kNumberAttribute, 7, s);
       return 0;
     },
     false},
    {"setString",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_setString(h, kTextAttribute, "changed", s);
       return 0;
     },
     false},
    {"eventEnable",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_eventEnable(h, 1, s);
       return 0;
     },
     false},
    {"eventDisable",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_eventDisable(h, 1, s);
       return 0;
     },
     false},
    {"eventWait",
     [](uint32_t h, int32_t* s) -> uint64_t {
       // A time-out of 0 keeps the row from holding up the loop when the event was not signalled.
       TaVelSrv_device_eventWait(h, 1, 0, s);
       return 0;
     },
     false},
    {"configSet",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_configSet(h, 0, s);
       return 0;
     },
     false},
    {"configAddFifoInputEx",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_configAddFifoInputEx(h, 0, 0x3000, 16, 1, s);
       return 0;
     },
     false},
    {"configAddFifoOutputEx",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_configAddFifoOutputEx(h, 1, 0x3100, 16, 1, s);
       return 0;
     },
     false},
    {"configAddFifoInput",
     [](uint32_t h, int32_t* s) -> uint64_t {
       // The older form takes its address 0x8000 above the base: 0xB000 means base 0x3000, the
       // same as in the row for configAddFifoInputEx.
       TaVelSrv_device_configAddFifoInput(h, 0, 0xB000, 16, s);
       return 0;
     },
     false},
    {"configAddFifoOutput",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_configAddFifoOutput(h, 1, 0xB100, 16, s);
       return 0;
     },
     false},
    {"fifoConfig",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_fifoConfig(h, 0, 16, s);
       return 0;
     },
     false},
    {"fifoStart",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_fifoStart(h, 0, s);
       return 0;
     },
     false},
    {"fifoStop",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_fifoStop(h, 0, s);
       return 0;
     },
     false},
    {"fifoStopAll",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_fifoStopAll(h, s);
       return 0;
     },
     false},
    {"fifoRead",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_fifoRead(h, 0, gWords, 1, 0, &gCount, &gRemaining, s);
       return 0;
     },
     false},
    {"fifoWrite",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_fifoWrite(h, 1, gWords, 1, 0, &gRemaining, s);
       return 0;
     },
     false},
    {"readBlock",
     [](uint32_t h, int32_t* s) -> uint64_t {
       // Eight elements of 4 bytes are 32 bytes, offsets 0x40 to 0x5F: all of gWords and the whole
       // register pattern of the edge tests.
       TaVelSrv_device_readBlock(h, kPatternOffset, 8, gWords, 4, s);
       return 0;
     },
     false},
    {"writeBlock",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_writeBlock(h, kPatternOffset, 8, gWords, 4, s);
       return 0;
     },
     false},
    {"poke64",
     [](uint32_t h, int32_t* s) -> uint64_t {
       // The four poke rows write zeros side by side at 0x40, 0x48, 0x4C and 0x4E, each aligned to
       // its width. The edge tests fill this range with nonzero bytes, so a stray poke is visible.
       TaVelSrv_device_poke64(h, kPatternOffset, 0, s);
       return 0;
     },
     false},
    {"poke32",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_poke32(h, kPatternOffset + 8, 0, s);
       return 0;
     },
     false},
    {"poke16",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_poke16(h, kPatternOffset + 12, 0, s);
       return 0;
     },
     false},
    {"poke8",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_poke8(h, kPatternOffset + 14, 0, s);
       return 0;
     },
     false},
    {"irqReserve",
     [](uint32_t h, int32_t* s) -> uint64_t {
       TaVelSrv_device_irqReserve(h, &gContext, s);
       return 0;
     },
     false},
    {"irqUnreserve",
     [](uint32_t h, int32_t* s) -> uint64_t {
       // A fixed 1 instead of gContext, which a refused irqReserve leaves at 0.
       TaVelSrv_device_irqUnreserve(h, 1, s);
       return 0;
     },
     false},
};

}  // namespace tavel_system
