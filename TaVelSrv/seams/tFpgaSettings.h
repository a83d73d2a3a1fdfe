// The host setting that the FPGA control reads: how long an open or a reset
// waits for child devices. The library hands the host settings' reader in;
// code handed the default below reads no settings at all.
#pragma once

#include "taorda/protons/tStatus.h"

constexpr u32 kDefaultFpgaChildPollMs = 20000;

class iFpgaSettings {
 public:
  virtual ~iFpgaSettings() = default;
  // General/FpgaChildPollMs, asked afresh on every wait: the default whenever
  // it cannot be read, which is no error.
  virtual u32 fpgaChildPollMs(tStatus& status) = 0;
};

// The settings without host settings.
class tDefaultFpgaSettings : public iFpgaSettings {
 public:
  u32 fpgaChildPollMs(tStatus&) override { return kDefaultFpgaChildPollMs; }
};
