#include "TaVelSrv/fpgasession/FpgaSession.h"

#include <cstring>
#include <new>
#include <utility>

#include "TaVelSrv/fpga/tFpgaControl.h"
#include "TaVelSrv/session/tTargetCheck.h"
#include "tafpga/tSessionInfo.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

using tNum = tDeviceAttribute::tNumeric;
using tText = tDeviceAttribute::tText;

constexpr u32 kDigitsPerWord = 8;

// Targets whose bitstreams need the Zynq enable patch.
const char* const kZynqTargetClasses[] = {"Zerrow-610", "Zerrow-620", "Zerrow-630", "Yendle 710"};

bool needsZynqPatch(const char* targetClass) {
  for (const char* name : kZynqTargetClasses) {
    // A null target class matches no name and so needs no patch.
    if (targetClass && strcmp(targetClass, name) == 0) return true;
  }
  return false;
}

}  // namespace

FpgaSession::FpgaSession(iFpgaSettings& settings, tFpgaSession* deviceSession, tTableEntry* entry,
                         u32 ownTag, tSessionInfoRef info)
    : settings_(settings),
      deviceSession_(deviceSession),
      entry_(entry),
      tag_(ownTag),
      info_(std::move(info)),
      implicitEnableRemoval_(info_ ? info_->allowImplicitEnableRemoval() : 0) {}

FpgaSession::~FpgaSession() {
  // The entry is touched only while it is still this object's; the
  // information and then the session go with the members.
  tWriteLockGuard hold(entry_->entryLock());
  entry_->detachOwner(this, tag_, deviceSession());
}

bool FpgaSession::ready(tStatus& status) const {
  if (status.isError()) return false;
  if (!info_ || !bound()) {
    TAVEL_SET_STATUS(status, kStatusNotRunning);
    return false;
  }
  return true;
}

// Adds to ready that the information is not a forwarder's; forwarders may open and close but not
// run, abort, reset or download.
bool FpgaSession::readyToControl(tStatus& status) const {
  if (!ready(status)) return false;
  if (info_->isForwarder()) {
    TAVEL_SET_STATUS(status, kStatusNotAvailable);
    return false;
  }
  return true;
}

bool FpgaSession::enableRemoved(tStatus& status) const {
  if (!implicitEnableRemoval_ || loadViState(*info_) != kViStateNotRunning) return false;
  TAVEL_SET_STATUS(status, kStatusEnableRemoved);
  return true;
}

i32 FpgaSession::refreshViState(tStatus& status) {
  u8 running = 0;
  // Only this entry's open, download and run write the cache, and never at
  // once, so the copy cannot lose another writer's state.
  i32 state = loadViState(*info_);
  readViControlState(deviceSession(), info_->viControlAddress(), &running, &state, status);
  storeViState(*info_, state);
  return state;
}

bool FpgaSession::configureFromInfo(iSessionInfo& info, tFpgaSession* session, u8 forceDownload,
                                    u8 neverDownload, u8* autoRan, tStatus& status) const {
  if (status.isError()) return false;
  i32 code = 0;
  tAutoArray channels = info.dmaChannels(&code);
  TAVEL_MERGE_CODE(status, code);
  if (status.isError()) return false;
  u8 ran = 0;
  configureFpga(info, session, settings_, channels, forceDownload, neverDownload, &ran, status);
  if (autoRan) *autoRan = ran;
  return true;
}

void FpgaSession::open(const char* bitfile, const char* signature, u32 attribute, tStatus& status) {
  if (!status.isError() && !bitfile) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  i32 code = 0;
  tSessionInfoRef fresh;
  // The bitfile is read and parsed before the entry is locked. A text is
  // copied: the information may outlive the call, in shared sessions too.
  if (!status.isError()) {
    const u8 form = (attribute & kOpenBitfileIsText) ? kBitfileTextCopied : kBitfilePath;
    tSessionInfo* built =
        new (std::nothrow) tSessionInfo(bitfile, form, attribute & kPersonalitySelectorMask, &code);
    if (!built) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    fresh = tSessionInfoRef::adopt(built, status);
  }
  // Exclusive: the information is replaced under the readers' feet, the
  // FPGA is downloaded and the register path chosen again. Shared sessions
  // keep the information they were made from.
  tWriteLockGuard hold(entry_->entryLock());
  info_ = std::move(fresh);
  // The flag belongs to the bitfile it came from.
  implicitEnableRemoval_ = 0;
  TAVEL_MERGE_CODE(status, code);
  if (!ready(status)) return;
  configure(signature, attribute, status);
}

void FpgaSession::configure(const char* signature, u32 attribute, tStatus& status) {
  iSessionInfo& info = *this->info();
  tFpgaSession* device = deviceSession();

  tStatus probe;
  const bool deviceKeepsBitfile =
      device->get32(tNum::kDeviceKeepsBitfile, probe) != 0 && !probe.isError();
  if (deviceKeepsBitfile && info.bitfileText()) {
    device->setString(tText::kBitfileText, info.bitfileText(), probe);
    device->set32(tNum::kOpenAttribute, attribute, probe);
  }

  if (!info.hasZynqBsEnablePatch() && needsZynqPatch(info.targetClass())) {
    TAVEL_SET_STATUS(status, kStatusBitfileVersionUnsupported);
    return;
  }
  tString target(info.targetClass() ? info.targetClass() : "");
  if (target.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  TargetSpecificStringCheck(device, target, status);

  if (!(attribute & kOpenSkipSignature) && !signatureMatches(signature, status)) {
    TAVEL_SET_STATUS(status, kStatusWrongSignature);
    return;
  }

  const u32 viControl = info.viControlAddress();
  if (!status.isError()) {
    u8 autoRan = 0;
    const bool configured =
        configureFromInfo(info, device, (attribute & kOpenForceDownload) ? 1 : 0,
                          (attribute & kOpenNeverDownload) ? 1 : 0, &autoRan, status);
    if (!configured) return;
    if (!(attribute & kOpenNoRun) && !status.isError() && !deviceKeepsBitfile &&
        !(info.autoRunWhenDownloaded() && autoRan)) {
      startVi(device, info.interruptEnableAddress(), viControl, info.hasRunRestrictions(),
              info.allowImplicitEnableRemoval(), status);
    }
    // A fresh status: after a failed configure the path must still be chosen
    // again, or the entry would keep a window the download may have moved.
    tStatus path;
    tTableEntry::selectAccessPath(device, entry_, path);
    tStatus::merge(status, path);
  }
  if (info.hasRunRestrictions()) {
    refreshViState(status);
    implicitEnableRemoval_ = info.allowImplicitEnableRemoval();
  }
}

bool FpgaSession::signatureMatches(const char* signature, tStatus& status) const {
  if (!signature) return false;
  u32 words[kSignatureWords] = {0, 0, 0, 0};
  i32 parse = 0;
  if (!status.isError()) {
    bool ended = false;
    for (u32 digit = 0; digit < kSignatureWords * kDigitsPerWord; ++digit) {
      const char c = ended ? '\0' : signature[digit];
      ended = ended || c == '\0';
      words[digit / kDigitsPerWord] =
          (words[digit / kDigitsPerWord] << 4) | parseHexDigit(c, &parse);
    }
  }
  const u32* expected = info_->signature();
  for (u32 i = 0; i < kSignatureWords; ++i) {
    if (words[i] != expected[i]) return false;
  }
  TAVEL_MERGE_CODE(status, parse);
  return true;
}

void FpgaSession::close(u32 attribute, tStatus& status) {
  {
    tReadLockGuard hold(entry_->entryLock());
    if (info_) {
      u8 reset = (attribute & kCloseNoReset) ? 0 : 1;
      if (reset && info_->allowImplicitEnableRemoval()) {
        TAVEL_SET_STATUS(status, kStatusCloseResetImplicitEnableRemoval);
        reset = 0;
      } else if (reset && info_->resetNotSupported()) {
        TAVEL_SET_STATUS(status, kStatusCloseResetNotSupported);
        reset = 0;
      }
      if (bound()) {
        tStatus write;
        deviceSession_->set32(tNum::kResetOnLastClose, reset, write);
        tStatus::merge(status, write);
      }
    }
  }
  delete this;
}

namespace {

// The run lock, for programs with run restrictions only.
class tRunLockHold {
 public:
  // The choice is made once and kept as the pointer, so the destructor unlocks exactly what was
  // locked.
  explicit tRunLockHold(bool take) : mutex_(take ? &fpgaRunLock() : nullptr) {
    if (mutex_) mutex_->lock();
  }
  ~tRunLockHold() {
    if (mutex_) mutex_->unlock();
  }
  tRunLockHold(const tRunLockHold&) = delete;
  tRunLockHold& operator=(const tRunLockHold&) = delete;

 private:
  tStaticMutex* mutex_;
};

}  // namespace

void FpgaSession::run(u32 attribute, u8* alreadyRunning, tStatus& status) {
  if (!status.isError() && !alreadyRunning) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tReadLockGuard hold(entry_->entryLock());
  if (!readyToControl(status)) return;
  iSessionInfo& info = *this->info();
  const u32 viControl = info.viControlAddress();
  const u8 restricted = info.hasRunRestrictions();
  // The check of the cached state and the start are one step across sessions.
  tRunLockHold runLock(restricted);
  if (restricted && refreshViState(status) == kViStateStopped) {
    TAVEL_SET_STATUS(status, implicitEnableRemoval_ ? kStatusStoppedImplicitEnableRemoval
                                                    : kStatusStoppedRunRestricted);
    return;
  }
  runVi(deviceSession(), info.interruptEnableAddress(), viControl,
        (attribute & kRunWaitUntilDone) ? 1 : 0, restricted, implicitEnableRemoval_, alreadyRunning,
        status);
  if (restricted && !status.isError()) storeViState(info, kViStateRunning);
}

// The caller passes the query for its own operation, so abort and reset share these checks but
// keep distinct removal codes.
bool FpgaSession::readyToStop(i32 removalCode, bool (iSessionInfo::*notSupported)() const,
                              tStatus& status) const {
  if (!readyToControl(status)) return false;
  const iSessionInfo& information = *info();
  if (information.allowImplicitEnableRemoval()) {
    TAVEL_SET_STATUS(status, removalCode);
    return false;
  }
  if ((information.*notSupported)()) {
    TAVEL_SET_STATUS(status, kStatusNotAvailable);
    return false;
  }
  return true;
}

void FpgaSession::abort(tStatus& status) {
  tReadLockGuard hold(entry_->entryLock());
  if (!readyToStop(kStatusAbortImplicitEnableRemoval, &iSessionInfo::abortNotSupported, status))
    return;
  stopDmaAndAbortVi(deviceSession(), info_->viControlAddress(), status);
}

void FpgaSession::reset(tStatus& status) {
  {
    // The checks read the information under the lock: open may replace it.
    tReadLockGuard hold(entry_->entryLock());
    if (!readyToStop(kStatusResetImplicitEnableRemoval, &iSessionInfo::resetNotSupported, status))
      return;
    stopDmaAndAbortVi(deviceSession(), info_->viControlAddress(), status);
  }
  // No register access while the device resets: the window goes away until
  // the children are back.
  tWriteLockGuard hold(entry_->entryLock());
  if (!bound()) {
    TAVEL_SET_STATUS(status, kStatusNotRunning);
    return;
  }
  tRegisterWindowAside aside(entry_);
  deviceSession_->reset(status);
  waitForChildDevices(deviceSession(), settings_, status);
}

void FpgaSession::download(u8* failed, tStatus& status) {
  if (!status.isError() && !failed) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (failed) *failed = 0;
  // Exclusive: the window is cleared and chosen again while nobody reads it.
  tWriteLockGuard hold(entry_->entryLock());
  if (!readyToControl(status)) return;
  iSessionInfo& info = *this->info();
  entry_->clearRegisterWindow();
  const bool configured = configureFromInfo(info, deviceSession(), 1, 0, nullptr, status);
  if (configured && status.isError()) {
    *failed = 1;
  } else if (configured && info.hasRunRestrictions()) {
    refreshViState(status);
  }
  tStatus path;
  tTableEntry::selectAccessPath(deviceSession(), entry_, path);
  tStatus::merge(status, path);
}
