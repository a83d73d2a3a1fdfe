// The configuration text that says which simulated boards exist: sections
// "[VELn]" followed by "key = value" lines (docs/simulated-board.md).
#pragma once

#include "tamur/tString.h"
#include "tamur/tVector.h"

struct tSimDeviceConfig {
  static constexpr u32 kMaxLoopbacks = 8;
  u32 number = 0;
  tString string1;
  tString token;  // string 2: kept with aliases, so it must survive renumbering
  tString secondaryName;
  tString alias;  // empty: the device keeps none
  tString target;
  tString target2;
  u32 registerBytes = kDefaultRegisterBytes;
  u8 present = 1;
  u8 window = 1;
  // The program's own data flow and interrupt, for boards in another process
  // (a server's), where the test control cannot reach: host-to-target FIFO
  // loopFrom[i] feeds target-to-host FIFO loopTo[i]; irqOnRun is raised
  // whenever the program starts running.
  u32 loopFrom[kMaxLoopbacks] = {};
  u32 loopTo[kMaxLoopbacks] = {};
  u32 loopbacks = 0;
  u32 irqOnRun = 0;

  static constexpr u32 kDefaultRegisterBytes = 256 * 1024;
  static constexpr u32 kMinRegisterBytes = 4096;
  static constexpr u32 kMaxRegisterBytes = 64 * 1024 * 1024;
};

inline bool elementAllocFailed(const tSimDeviceConfig& c) {
  return c.string1.allocFailed || c.token.allocFailed || c.secondaryName.allocFailed ||
         c.alias.allocFailed || c.target.allocFailed || c.target2.allocFailed;
}

// Bounds on what a configuration may ask for.
constexpr u64 kSimConfigMaxBytes = 1024 * 1024;
constexpr u64 kSimConfigMaxLine = 4096;
constexpr u64 kSimConfigMaxValue = 255;
constexpr u32 kSimConfigMaxDevices = 256;

// A device with every default for its number.
void defaultSimDevice(u32 number, tSimDeviceConfig& device);

// Parses length bytes of text (no NUL needed) into devices. A malformed text
// reports -52005 with *errorLine (may be null) at its 1-based line and leaves
// devices empty; -52000 when memory runs out.
void parseSimConfig(const char* text, u64 length, tVector<tSimDeviceConfig>& devices,
                    u32* errorLine, tStatus& status);

// Reads and parses a file; unreadable or too large: -52008 with *errorLine 0.
void loadSimConfigFile(const char* path, tVector<tSimDeviceConfig>& devices, u32* errorLine,
                       tStatus& status);
