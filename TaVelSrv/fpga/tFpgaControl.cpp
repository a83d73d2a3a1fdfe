#include "TaVelSrv/fpga/tFpgaControl.h"

#include <cstring>

#include "TaVelSrv/fpga/tFpgaOperations.h"
#include "TaVelSrv/settings/tSettingsPaths.h"
#include "taorda/quarks/tClock.h"
#include "tavelshared/ini/tIniText.h"
#include "tavelsrv/device/tDeviceAttribute.h"

namespace {

using tNum = tDeviceAttribute::tNumeric;
using tText = tDeviceAttribute::tText;

constexpr u32 kStateMask = 3;
constexpr u32 kRunningBit = 2;
constexpr u32 kRegisterInvalid = 1;
constexpr u32 kRegisterRunning = 2;
constexpr u32 kRegisterStopped = 3;

// Error bits of ViControl in the order they are looked at.
struct tViErrorBit {
  u32 mask;
  i32 code;
};
constexpr tViErrorBit kViErrorBits[] = {{1u << 6, kStatusViErrorBit6},
                                        {1u << 4, kStatusViAccessTimedOut},
                                        {1u << 7, kStatusViErrorBit7}};

void merge(i32& code, const tStatus& status) {
  tStatus into;
  into.code = code;
  tStatus::merge(into, status);
  code = into.code;
}

void merge(i32& code, i32 other) {
  tStatus status;
  status.code = other;
  merge(code, status);
}

u64 elapsedMs(u64 startNs) {
  return convertTimeUnits(clockNowNs() - startNs, kTimeUnitNanoseconds, kTimeUnitMilliseconds);
}

// The value read, or the code of the first error bit (the outputs untouched).
i32 readViControl(tFpgaSession* session, u32 viControl, u32* value) {
  tStatus status;
  *value = session->peek32(viControl, status);
  if (status.isError()) return status.code;
  for (const tViErrorBit& bit : kViErrorBits)
    if (*value & bit.mask) return bit.code;
  return status.code;
}

void enableInterrupts(tFpgaSession* session, u32 interruptEnable, tStatus& status) {
  session->set32(tNum::kInterruptEnableAddress, interruptEnable, status);
  session->set32(tNum::kInterruptsEnabled, 1, status);
}

bool isErrorBitCode(i32 code) {
  for (const tViErrorBit& bit : kViErrorBits)
    if (code == bit.code) return true;
  return false;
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
  u32 words[4] = {};
  session->readBlock(info.viSignatureAddress() & ~0x80000000u, 4, words, 4, own);
  return !own.isError() && memcmp(words, info.signature(), sizeof words) == 0;
}

bool resetsAfterDownload(const iSessionInfo& info) {
  return !info.allowImplicitEnableRemoval() && !info.resetNotSupported() &&
         !info.autoRunWhenDownloaded() && info.bitstreamVersion() < 2;
}

void download(iSessionInfo& info, tFpgaSession* session, bool loaded, i32& code, u8* autoRan) {
  tStatus status;
  status.code = code;
  session->fifoStopAll(status);
  if (loaded) abortVi(session, info.viControlAddress(), status);
  code = status.code;
  if (code < 0) return;
  tKvString bitstream = info.bitstream(&code);
  tKvString document = info.xml(&code);
  if (code < 0) return;
  void* bits = bitstream.block();
  void* xml = document.block();
  merge(code, fpgaDownloadImpl(session, handleOf(&bits), handleOf(&xml)));
  if (code < 0) return;
  if (resetsAfterDownload(info)) {
    tStatus reset;
    session->reset(reset);
    merge(code, reset);
  }
  if (info.autoRunWhenDownloaded()) merge(code, waitUntilRunning(session, info.viControlAddress()));
  if (code >= 0) *autoRan = 1;
}

void configure(iSessionInfo& info, tFpgaSession* session, const tAutoArray& channels, i32& code) {
  tStatus status;
  status.code = code;
  tStatus local;
  tKvString results(local, info.compilationResultsTreeText());
  merge(status.code, local);
  void* resultsBlock = results.block();
  if (resultsBlock) fpgaGetCompilationResultsImpl(session, handleOf(&resultsBlock), status);
  enableInterrupts(session, info.interruptEnableAddress(), status);
  void* channelBlock = const_cast<u8*>(channels.block());
  fpgaReconfigureDmaChannels(session, handleOf(&channelBlock), status);
  code = status.code;
}

}  // namespace

i32 readViControlState(tFpgaSession* session, u32 viControl, u8* running, i32* viState) {
  u32 value = 0;
  const i32 code = readViControl(session, viControl, &value);
  if (code < 0) return code;
  switch (value & kStateMask) {
    case kRegisterInvalid:
      *running = 0;
      *viState = kViStateInvalid;
      return kStatusViInvalid;
    case kRegisterRunning:
      *running = 1;
      *viState = kViStateRunning;
      return code;
    case kRegisterStopped:
      *running = 0;
      *viState = kViStateStopped;
      return code;
    default:
      *running = 0;
      *viState = kViStateNotRunning;
      return code;
  }
}

// Starting takes microseconds on a board, so the wait spins rather than sleeps.
i32 waitUntilRunning(tFpgaSession* session, u32 viControl) {
  const u64 start = clockNowNs();
  for (;;) {
    tStatus status;
    if (session->peek32(viControl, status) & kRunningBit && !status.isError()) return status.code;
    if (status.isError()) return status.code;
    if (elapsedMs(start) > kWaitUntilRunningMs) {
      if (session->peek32(viControl, status) & kRunningBit && !status.isError()) return status.code;
      TAVEL_SET_STATUS(status, kStatusNotRunningInTime);
      return status.code;
    }
  }
}

void abortVi(tFpgaSession* session, u32 viControl, tStatus& status) {
  session->poke32(viControl, kViControlAbort, status);
  session->poke32(viControl, 0, status);
}

void stopDmaAndAbortVi(tFpgaSession* session, u32 viControl, tStatus& status) {
  session->fifoStopAll(status);
  abortVi(session, viControl, status);
}

i32 startVi(tFpgaSession* session, u32 interruptEnable, u32 viControl, u8 hasRunRestrictions,
            u8 allowImplicitEnableRemoval) {
  u32 value = 0;
  i32 code = readViControl(session, viControl, &value);
  if (code < 0) return code;
  const u32 state = value & kStateMask;
  if (state == kRegisterInvalid) return kStatusViInvalid;
  tStatus status;
  status.code = code;
  if (state == kRegisterRunning) {
    enableInterrupts(session, interruptEnable, status);
    return status.code;
  }
  if (state == kRegisterStopped) {
    if (allowImplicitEnableRemoval) return kStatusStoppedImplicitEnableRemoval;
    if (hasRunRestrictions) return kStatusStoppedRunRestricted;
  }
  tStatus abort;
  abortVi(session, viControl, abort);
  tStatus::merge(status, abort);
  enableInterrupts(session, interruptEnable, status);
  if (status.isError()) return status.code;
  tStatus run;
  session->poke32(viControl, kViControlRun, run);
  if (!run.isError()) merge(run.code, waitUntilRunning(session, viControl));
  tStatus::merge(status, run);
  return status.code;
}

i32 runVi(tFpgaSession* session, u32 interruptEnable, u32 viControl, u8 waitUntilDone,
          u8 hasRunRestrictions, u8 allowImplicitEnableRemoval, u8* alreadyRunning,
          tStatus& status) {
  u8 running = 0;
  i32 state = kViStateInvalid;
  const i32 read = readViControlState(session, viControl, &running, &state);
  tStatus first;
  first.code = read;
  tStatus::merge(status, first);
  if (isErrorBitCode(read)) return status.code;
  if (running) {
    if (alreadyRunning) *alreadyRunning = 1;
    return status.code;
  }
  if (!status.isError()) {
    tStatus started;
    started.code = startVi(session, interruptEnable, viControl, hasRunRestrictions,
                           allowImplicitEnableRemoval);
    tStatus::merge(status, started);
  }
  // The program decides when it ends; look now and then rather than spin.
  while (waitUntilDone && !status.isError()) {
    sleepMilliseconds(kRunDonePollMs);
    tStatus again;
    again.code = readViControlState(session, viControl, &running, &state);
    tStatus::merge(status, again);
    if (!running) break;
  }
  return status.code;
}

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

i32 configureFpga(iSessionInfo& info, tFpgaSession* session, const tAutoArray& channels,
                  u8 forceDownload, u8 neverDownload, u8* autoRan) {
  *autoRan = 0;
  tStatus c;
  session->set32(tNum::kDownloadPhase, tDeviceAttribute::kDownloadPhaseBegin, c);
  bool configureIt = false;
  {
    tOwnedText personality(tFpgaSession::getStringAttribute(session, tText::kPersonality, c));
    const u32 preparation = session->get32(tNum::kDownloadPreparation, c);
    if (!c.isError() && preparation == 0) {
      TAVEL_SET_STATUS(c, personalityBusyCode(personality.cStr()));
    } else if (!c.isError()) {
      const bool loaded = session->get32(tNum::kBitfileLoaded, c) != 0;
      bool downloadIt = false;
      if (forceDownload || !loaded) {
        downloadIt = configureIt = true;
      } else if (!neverDownload) {
        configureIt = true;
        downloadIt = !c.isError() && !signatureMatches(session, info);
      }
      const u32 permitted = session->get32(tNum::kDownloadPermitted, c);
      tOwnedText again(tFpgaSession::getStringAttribute(session, tText::kPersonality, c));
      if (downloadIt && permitted == 0 && !c.isError())
        TAVEL_SET_STATUS(c, personalityBusyCode(again.cStr()));
      session->set32(tNum::kDiagramResetAddress, info.diagramResetAddress(), c);
      session->set32(tNum::kRegisterBusWidth, info.busWidth(), c);
      session->set32(tNum::kViControlAddress, info.viControlAddress(), c);
      session->set32(tNum::kBitstreamVersion, info.bitstreamVersion(), c);
      i32 code = c.code;
      if (configureIt && downloadIt && code >= 0) download(info, session, loaded, code, autoRan);
      if (configureIt && code >= 0) configure(info, session, channels, code);
      c.code = code;
    }
  }
  session->setString(tText::kPersonality, info.personality(), c);
  session->set32(tNum::kDownloadPhase, tDeviceAttribute::kDownloadPhaseCleanedUp, c);
  waitForChildDevices(session, c);
  return c.code;
}

void waitForChildDevices(tFpgaSession* session, tStatus& status) {
  if (status.isError()) return;
  const u64 start = clockNowNs();
  const u32 limit = readFpgaChildPollMs();
  while (!status.isError()) {
    tStatus child;
    child.code = static_cast<i32>(session->get32(tNum::kChildDevicesStatus, status));
    tStatus::merge(status, child);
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

u32 readFpgaChildPollMs() {
  tStatus status;
  tString path;
  getSettingsFolderPath(path, status);
  if (status.isError()) return kDefaultFpgaChildPollMs;
  path.appendText(kSettingsFileName);
  tIniText* ini = path.allocFailed ? nullptr : tIniText::create();
  if (!ini) return kDefaultFpgaChildPollMs;
  u32 result = kDefaultFpgaChildPollMs;
  u32 value = 0;
  if (ini->load(path.cStr()) == 0 && ini->getGeneralInt("FpgaChildPollMs", value) == 1)
    result = value;
  tIniText::destroy(ini);
  return result;
}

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
