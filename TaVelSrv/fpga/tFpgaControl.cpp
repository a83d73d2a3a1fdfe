#include "TaVelSrv/fpga/tFpgaControl.h"

#include <algorithm>
#include <cstring>

#include "TaVelSrv/session/getStringAttribute.h"
#include "TaVelSrv/session/tFpgaOperations.h"
#include "taorda/quarks/tClock.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/tDeviceAttribute.h"

namespace {

using tNum = tDeviceAttribute::tNumeric;
using tText = tDeviceAttribute::tText;

constexpr u32 kStateMask = 3;
// This bit is set in state 2 and also in state 3, so a poll for it also accepts a program that has
// already started and stopped by itself.
constexpr u32 kRunningBit = 2;
constexpr u32 kRegisterInvalid = 1;
constexpr u32 kRegisterRunning = 2;
constexpr u32 kRegisterStopped = 3;

// Error bits of ViControl in the order they are looked at.
struct tViErrorBit {
  u32 mask;
  i32 code;
};
// The first match wins: a value of 0x50 has bits 6 and 4 set and yields the code of bit 6.
constexpr tViErrorBit kViErrorBits[] = {{1u << 6, kStatusViErrorBit6},
                                        {1u << 4, kStatusViAccessTimedOut},
                                        {1u << 7, kStatusViErrorBit7}};

u64 elapsedMs(u64 startNs) {
  return convertTimeUnits(clockNowNs() - startNs, kTimeUnitNanoseconds, kTimeUnitMilliseconds);
}

// The pause before the next look of waitUntilRunning, which never sleeps past
// the moment its limit is reached.
void pauseAfterLook(u32 looks, u64 startNs, u32& pauseMs) {
  if (looks < kWaitUntilRunningQuickLooks) return;
  const u64 elapsed = std::min<u64>(elapsedMs(startNs), kWaitUntilRunningMs);
  sleepMilliseconds(static_cast<u32>(std::min<u64>(pauseMs, kWaitUntilRunningMs + 1 - elapsed)));
  pauseMs = std::min(2 * pauseMs, kWaitUntilRunningLongestPauseMs);
}

// The value read; the code of the first error bit set goes into status.
u32 readViControl(tFpgaSession* session, u32 viControl, tStatus& status) {
  const u32 value = session->peek32(viControl, status);
  if (status.isError()) return value;
  for (const tViErrorBit& bit : kViErrorBits) {
    if (value & bit.mask) {
      TAVEL_SET_STATUS(status, bit.code);
      break;
    }
  }
  return value;
}

void enableInterrupts(tFpgaSession* session, u32 interruptEnable, tStatus& status) {
  session->set32(tNum::kInterruptEnableAddress, interruptEnable, status);
  session->set32(tNum::kInterruptsEnabled, 1, status);
}

bool startsWith(const char* text, u64 length, const char* prefix) {
  const u64 n = strlen(prefix);
  return length >= n && memcmp(text, prefix, n) == 0;
}

bool lineIs(const char* text, u64 length, const char* word) {
  return length == strlen(word) && memcmp(text, word, length) == 0;
}

bool contains(const char* text, u64 length, const char* word) {
  const u64 n = strlen(word);
  // Written as i + n so that a word longer than the text ends the loop at once; length - n is
  // unsigned and would wrap round.
  for (u64 i = 0; i + n <= length; ++i)
    if (memcmp(text + i, word, n) == 0) return true;
  return false;
}

// A string attribute, "" when it cannot be read; the code goes into C.
struct tOwnedText {
  explicit tOwnedText(char* text) : text(text) {}
  ~tOwnedText() { TaVelSrv_freeString(text); }
  tOwnedText(const tOwnedText&) = delete;
  tOwnedText& operator=(const tOwnedText&) = delete;
  const char* cStr() const { return text ? text : ""; }
  char* text;
};

tKvHandle handleOf(void** block) { return block; }

bool signatureMatches(tFpgaSession* session, const iSessionInfo& info) {
  // A failed read means "download" and is nobody's error.
  tStatus own;
  u32 words[kSignatureWords] = {};
  session->readBlock(info.viSignatureAddress() & ~kMayTimeOutFlag, kSignatureWords, words, 4, own);
  return !own.isError() && memcmp(words, info.signature(), sizeof words) == 0;
}

// Any one of the four conditions is enough to skip the reset. A program that starts itself after
// the download is among them, so download never does both the reset and the wait for running.
bool resetsAfterDownload(const iSessionInfo& info) {
  return !info.allowImplicitEnableRemoval() && !info.resetNotSupported() &&
         !info.autoRunWhenDownloaded() && info.bitstreamVersion() < 2;
}

void download(iSessionInfo& info, tFpgaSession* session, bool loaded, u8* autoRan,
              tStatus& status) {
  session->fifoStopAll(status);
  if (loaded) abortVi(session, info.viControlAddress(), status);
  if (status.isError()) return;
  i32 code = 0;
  tKvString bitstream = info.bitstream(&code);
  tKvString document = info.xml(&code);
  TAVEL_MERGE_CODE(status, code);
  if (status.isError()) return;
  void* bits = bitstream.block();
  void* xml = document.block();
  fpgaDownloadImpl(session, handleOf(&bits), handleOf(&xml), status);
  if (status.isError()) return;
  if (resetsAfterDownload(info)) session->reset(status);
  if (info.autoRunWhenDownloaded()) waitUntilRunning(session, info.viControlAddress(), status);
  if (!status.isError()) *autoRan = 1;
}

void configure(iSessionInfo& info, tFpgaSession* session, const tAutoArray& channels,
               tStatus& status) {
  tKvString results(status, info.compilationResultsTreeText());
  void* resultsBlock = results.block();
  if (resultsBlock) fpgaGetCompilationResultsImpl(session, handleOf(&resultsBlock), status);
  enableInterrupts(session, info.interruptEnableAddress(), status);
  void* channelBlock = const_cast<u8*>(channels.block());
  fpgaReconfigureDmaChannels(session, handleOf(&channelBlock), status);
}

}  // namespace

void readViControlState(tFpgaSession* session, u32 viControl, u8* running, i32* viState,
                        tStatus& status) {
  tStatus own;
  const u32 value = readViControl(session, viControl, own);
  if (!own.isError()) {
    switch (value & kStateMask) {
      case kRegisterInvalid:
        *running = 0;
        *viState = kViStateInvalid;
        TAVEL_SET_STATUS(own, kStatusViInvalid);
        break;
      case kRegisterRunning:
        *running = 1;
        *viState = kViStateRunning;
        break;
      case kRegisterStopped:
        *running = 0;
        *viState = kViStateStopped;
        break;
      default:
        *running = 0;
        *viState = kViStateNotRunning;
        break;
    }
  }
  tStatus::merge(status, own);
}

// A program starts within microseconds on a board, so the first looks follow
// each other at once; later ones are spaced out, so that a remote session is
// not asked in a tight loop.
void waitUntilRunning(tFpgaSession* session, u32 viControl, tStatus& status) {
  if (status.isError()) return;
  const u64 start = clockNowNs();
  u32 pauseMs = kWaitUntilRunningFirstPauseMs;
  for (u32 looks = 1;; ++looks) {
    // Each look on a status of its own: only the last one's code counts.
    tStatus look;
    if (session->peek32(viControl, look) & kRunningBit || look.isError()) {
      tStatus::merge(status, look);
      return;
    }
    if (elapsedMs(start) > kWaitUntilRunningMs) {
      const bool running = session->peek32(viControl, look) & kRunningBit;
      if (!running && !look.isError()) TAVEL_SET_STATUS(look, kStatusNotRunningInTime);
      tStatus::merge(status, look);
      return;
    }
    pauseAfterLook(looks, start, pauseMs);
  }
}

// The abort value is written and then taken back with 0, so the command is not left standing in
// the register.
void abortVi(tFpgaSession* session, u32 viControl, tStatus& status) {
  session->poke32(viControl, kViControlAbort, status);
  session->poke32(viControl, 0, status);
}

void stopDmaAndAbortVi(tFpgaSession* session, u32 viControl, tStatus& status) {
  session->fifoStopAll(status);
  abortVi(session, viControl, status);
}

void startVi(tFpgaSession* session, u32 interruptEnable, u32 viControl, u8 hasRunRestrictions,
             u8 allowImplicitEnableRemoval, tStatus& status) {
  if (status.isError()) return;
  const u32 state = readViControl(session, viControl, status) & kStateMask;
  if (status.isError()) return;
  if (state == kRegisterInvalid) {
    TAVEL_SET_STATUS(status, kStatusViInvalid);
    return;
  }
  if (state == kRegisterRunning) {
    enableInterrupts(session, interruptEnable, status);
    return;
  }
  if (state == kRegisterStopped && allowImplicitEnableRemoval) {
    TAVEL_SET_STATUS(status, kStatusStoppedImplicitEnableRemoval);
    return;
  }
  if (state == kRegisterStopped && hasRunRestrictions) {
    TAVEL_SET_STATUS(status, kStatusStoppedRunRestricted);
    return;
  }
  abortVi(session, viControl, status);
  enableInterrupts(session, interruptEnable, status);
  if (status.isError()) return;
  session->poke32(viControl, kViControlRun, status);
  waitUntilRunning(session, viControl, status);
}

i32 runVi(tFpgaSession* session, u32 interruptEnable, u32 viControl, u8 waitUntilDone,
          u8 hasRunRestrictions, u8 allowImplicitEnableRemoval, u8* alreadyRunning,
          tStatus& status) {
  u8 running = 0;
  i32 state = kViStateInvalid;
  // An error bit leaves running at 0 and status an error: nothing below runs.
  readViControlState(session, viControl, &running, &state, status);
  if (running) {
    if (alreadyRunning) *alreadyRunning = 1;
    return status.code;
  }
  startVi(session, interruptEnable, viControl, hasRunRestrictions, allowImplicitEnableRemoval,
          status);
  // The program decides when it ends; look now and then rather than spin.
  while (waitUntilDone && !status.isError()) {
    sleepMilliseconds(kRunDonePollMs);
    readViControlState(session, viControl, &running, &state, status);
    if (!running) break;
  }
  return status.code;
}

// The exact lines are tested before the bare prefix, which would otherwise swallow them.
// "other;Scan Interface" followed by a line feed has a first line of 20 characters, fails both
// exact tests, matches the prefix and gives the scan interface code. Null, empty and unknown texts
// give the general code.
i32 personalityBusyCode(const char* personality) {
  const char* text = personality ? personality : "";
  const char* lf = strchr(text, '\n');
  const u64 length = lf ? static_cast<u64>(lf - text) : strlen(text);
  if (lineIs(text, length, "other;Quendra")) return kStatusBusyQuendra;
  if (lineIs(text, length, "other;configuration")) return kStatusBusyConfiguration;
  if (startsWith(text, length, "other;"))
    return contains(text, length, "Scan Interface") ? kStatusBusyScanInterface : kStatusBusyOther;
  if (lineIs(text, length, "FPGAInterface")) return kStatusBusyFpgaInterface;
  if (lineIs(text, length, "interactive")) return kStatusBusyInteractive;
  if (lineIs(text, length, "emulation")) return kStatusBusyEmulation;
  return kStatusBusyOther;
}

void configureFpga(iSessionInfo& info, tFpgaSession* session, iFpgaSettings& settings,
                   const tAutoArray& channels, u8 forceDownload, u8 neverDownload, u8* autoRan,
                   tStatus& status) {
  *autoRan = 0;
  if (status.isError()) return;
  session->set32(tNum::kDownloadPhase, tDeviceAttribute::kDownloadPhaseBegin, status);
  bool configureIt = false;
  {
    tOwnedText personality(getStringAttribute(session, tText::kPersonality, status));
    const u32 preparation = session->get32(tNum::kDownloadPreparation, status);
    if (!status.isError() && preparation == 0) {
      TAVEL_SET_STATUS(status, personalityBusyCode(personality.cStr()));
    } else if (!status.isError()) {
      const bool loaded = session->get32(tNum::kBitfileLoaded, status) != 0;
      bool downloadIt = false;
      if (forceDownload || !loaded) {
        downloadIt = configureIt = true;
      } else if (!neverDownload) {
        configureIt = true;
        downloadIt = !status.isError() && !signatureMatches(session, info);
      }
      const u32 permitted = session->get32(tNum::kDownloadPermitted, status);
      tOwnedText again(getStringAttribute(session, tText::kPersonality, status));
      if (downloadIt && permitted == 0 && !status.isError())
        TAVEL_SET_STATUS(status, personalityBusyCode(again.cStr()));
      session->set32(tNum::kDiagramResetAddress, info.diagramResetAddress(), status);
      session->set32(tNum::kRegisterBusWidth, info.busWidth(), status);
      session->set32(tNum::kViControlAddress, info.viControlAddress(), status);
      session->set32(tNum::kBitstreamVersion, info.bitstreamVersion(), status);
      if (configureIt && downloadIt && !status.isError())
        download(info, session, loaded, autoRan, status);
      if (configureIt && !status.isError()) configure(info, session, channels, status);
    }
  }
  session->setString(tText::kPersonality, info.personality(), status);
  session->set32(tNum::kDownloadPhase, tDeviceAttribute::kDownloadPhaseCleanedUp, status);
  waitForChildDevices(session, settings, status);
}

void waitForChildDevices(tFpgaSession* session, iFpgaSettings& settings, tStatus& status) {
  if (status.isError()) return;
  const u64 start = clockNowNs();
  const u32 limit = settings.fpgaChildPollMs(status);
  while (!status.isError()) {
    // The device reports the child devices' own code there.
    const i32 children = static_cast<i32>(session->get32(tNum::kChildDevicesStatus, status));
    TAVEL_MERGE_CODE(status, children);
    if (status.isError()) return;
    if (session->get32(tNum::kChildDevicesReady, status)) return;
    if (elapsedMs(start) > limit) {
      if (session->get32(tNum::kChildDevicesReady, status)) return;
      TAVEL_SET_STATUS(status, kStatusChildDevicesNotReady);
      return;
    }
    sleepMilliseconds(kChildPollIntervalMs);
  }
}

// Built on the first call; C++ lets only one thread do that while others wait.
tStaticMutex& fpgaRunLock() {
  static tStaticMutex lock;
  return lock;
}

namespace {
tStaticMutex gViStateLock;
}  // namespace

i32 loadViState(iSessionInfo& info) {
  tStaticMutexLock hold(gViStateLock);
  return *info.viStateCell();
}

void storeViState(iSessionInfo& info, i32 state) {
  tStaticMutexLock hold(gViStateLock);
  *info.viStateCell() = state;
}
