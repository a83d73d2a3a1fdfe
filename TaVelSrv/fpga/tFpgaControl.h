// The FPGA program's control register protocol, the configure and download
// sequence of an open, the wait for child devices, and the run lock. Every
// function works on a device session the caller holds and takes no lock.
#pragma once

#include "TaVelSrv/seams/tFpgaSettings.h"
#include "tafpga/iSessionInfo.h"
#include "taorda/quarks/tMutex.h"
#include "tavelsrv/device/tFpgaSession.h"

// Values written to ViControl.
constexpr u32 kViControlAbort = 4;
constexpr u32 kViControlRun = 2;

// The cached VI state of the session information. The register numbers its
// states differently (0 idle, 1 invalid, 2 running, 3 stopped by itself).
enum : i32 {
  kViStateInvalid = -1,
  kViStateNotRunning = 0,
  kViStateRunning = 1,
  kViStateStopped = 2,
};

constexpr u32 kWaitUntilRunningMs = 50;
// waitUntilRunning looks this many times at once, then sleeps between looks,
// from the first pause doubling up to the longest.
constexpr u32 kWaitUntilRunningQuickLooks = 3;
constexpr u32 kWaitUntilRunningFirstPauseMs = 1;
constexpr u32 kWaitUntilRunningLongestPauseMs = 8;
constexpr u32 kChildPollIntervalMs = 2;
// runVi's wait for the program to end looks this often.
constexpr u32 kRunDonePollMs = 2;

// One peek32 of ViControl on a status of its own, merged into status: the
// first of error bits 6, 4, 7 decides and leaves the outputs alone; otherwise
// they take the state. It reads also when status holds an error, so that a
// cached state is refreshed after a failed step.
void readViControlState(tFpgaSession* session, u32 viControl, u8* running, i32* viState,
                        tStatus& status);
// Looks until bit 1 is set, pausing longer between later looks; -61499 after
// 50 ms.
void waitUntilRunning(tFpgaSession* session, u32 viControl, tStatus& status);
void abortVi(tFpgaSession* session, u32 viControl, tStatus& status);
void stopDmaAndAbortVi(tFpgaSession* session, u32 viControl, tStatus& status);
void startVi(tFpgaSession* session, u32 interruptEnable, u32 viControl, u8 hasRunRestrictions,
             u8 allowImplicitEnableRemoval, tStatus& status);
// Returns the status's code.
i32 runVi(tFpgaSession* session, u32 interruptEnable, u32 viControl, u8 waitUntilDone,
          u8 hasRunRestrictions, u8 allowImplicitEnableRemoval, u8* alreadyRunning,
          tStatus& status);

// Who holds the device, by the first line of its personality.
[[nodiscard]] i32 personalityBusyCode(const char* personality);

// Downloads when forced, when nothing is loaded or when the loaded signature
// differs; configures unless told never to download a loaded device, then
// waits for the child devices.
void configureFpga(iSessionInfo& info, tFpgaSession* session, iFpgaSettings& settings,
                   const tAutoArray& channels, u8 forceDownload, u8 neverDownload, u8* autoRan,
                   tStatus& status);

// Waits for attribute 79 within the settings' child-poll time, asked on every
// wait, merging attribute 81's code.
void waitForChildDevices(tFpgaSession* session, iFpgaSettings& settings, tStatus& status);

// The one lock around runs of programs with run restrictions, process-wide.
// Only run takes it, and holds it for the whole run.
tStaticMutex& fpgaRunLock();

// The cached VI state of session information, which sessions on other
// entries share: copied in and out under a lock of its own that is never held
// across a device call.
[[nodiscard]] i32 loadViState(iSessionInfo& info);
void storeViState(iSessionInfo& info, i32 state);
