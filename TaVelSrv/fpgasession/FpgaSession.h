// The typed FPGA session over one session-table entry and the device session
// bound to it: opens a bitfile, runs, aborts and resets the FPGA program.
#pragma once

#include <cstddef>

#include "TaVelSrv/seams/tFpgaSettings.h"
#include "TaVelSrv/session/tOwnedSession.h"
#include "TaVelSrv/table/tTableEntry.h"
#include "tafpga/iSessionInfo.h"
#include "tafpga/tSessionInfoRef.h"
#include "tavelsrv/IFpgaSession.h"

// Bits of the open attribute; bits 1-24 only travel to device attribute 87.
enum : u32 {
  kOpenNoRun = 1u << 0,
  kOpenNeverDownload = 1u << 25,
  kOpenForceDownload = 1u << 29,
  kOpenBitfileIsText = 1u << 30,
  kOpenSkipSignature = 1u << 31,
};
constexpr u32 kCloseNoReset = 1u << 0;
constexpr u32 kRunWaitUntilDone = 1u << 0;

#define TAVEL_IFPGA_SESSION_SKIP(result, name, parameters)
#define TAVEL_IFPGA_SESSION_OVERRIDE(result, name, parameters) result name parameters override;

// Any thread may call any operation. close and release end the object, so
// nothing else may run on it then or afterwards. The object owns its device
// session and holds its information with the shared sessions made from it;
// the entry lends its lock, its register path and its handle while it names
// this object as its owner. Closing the handle first detaches the object,
// which then answers -52010 and still releases its session when it goes.
class FpgaSession : public IFpgaSession {
 public:
  u64 reserved() override { return 0; }
  void open(const char* bitfile, const char* signature, u32 attribute, tStatus& status) override;
  void close(u32 attribute, tStatus& status) override;
  void release() override { delete this; }
  void download(u8* failed, tStatus& status) override;
  void reset(tStatus& status) override;
  void abort(tStatus& status) override;
  void run(u32 attribute, u8* alreadyRunning, tStatus& status) override;
  TAVEL_IFPGA_SESSION_OPERATIONS(TAVEL_IFPGA_SESSION_SKIP, TAVEL_IFPGA_SESSION_OVERRIDE)

  // The C heap, as for device sessions: a failed allocation answers null.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

 protected:
  // Takes over deviceSession (may be null) and holds info (may be empty);
  // entry is the entry the object will be bound to, under the handle tag
  // ownTag. settings outlives the object.
  FpgaSession(iFpgaSettings& settings, tFpgaSession* deviceSession, tTableEntry* entry, u32 ownTag,
              tSessionInfoRef info);
  ~FpgaSession() override;

  tTableEntry* entry() const { return entry_; }
  tReaderWriterLock& entryLock() const TAVEL_RETURN_CAPABILITY(entry_->entryLock()) {
    return entry_->entryLock();
  }
  tFpgaSession* deviceSession() const { return deviceSession_.get(); }
  bool bound() const TAVEL_REQUIRES_SHARED(entry_->entryLock()) {
    return entry_->isOwnedBy(this, tag_, deviceSession_.get());
  }
  // Opened and bound, else -52010.
  bool ready(tStatus& status) const TAVEL_REQUIRES_SHARED(entry_->entryLock());
  // ready, and not a shared session (-63193).
  bool readyToControl(tStatus& status) const TAVEL_REQUIRES_SHARED(entry_->entryLock());
  // readyToControl, and the bitfile lets the program be stopped: removalCode
  // when it allows implicit enable removal, -63193 when notSupported says so.
  bool readyToStop(i32 removalCode, bool (iSessionInfo::*notSupported)() const,
                   tStatus& status) const TAVEL_REQUIRES_SHARED(entry_->entryLock());
  iSessionInfo* info() const { return info_.get(); }
  const tSessionInfoRef& sharedInfo() const { return info_; }
  u8 implicitEnableRemoval() const { return implicitEnableRemoval_; }
  // The bitfile allows implicit enable removal and the cached state says the
  // program is not running, so its enable is gone: -61214.
  bool enableRemoved(tStatus& status) const TAVEL_REQUIRES_SHARED(entry_->entryLock());
  void setImplicitEnableRemoval(u8 value) { implicitEnableRemoval_ = value; }
  // The configure sequence with the information's DMA channels; false when it
  // did not run because the channel list failed or an error stood.
  bool configureFromInfo(iSessionInfo& info, tFpgaSession* session, u8 forceDownload,
                         u8 neverDownload, u8* autoRan, tStatus& status) const;
  // What the child waits of this object and its shared sessions read.
  iFpgaSettings& settings() const { return settings_; }

 private:
  // The data operations, written once over the table of value types.
  friend class tFpgaSessionData;

  // The steps of open after the information, on a bound session.
  void configure(const char* signature, u32 attribute, tStatus& status)
      TAVEL_REQUIRES(entry_->entryLock());
  // Reads the program's state into the information's cache and returns the
  // cached state.
  i32 refreshViState(tStatus& status) TAVEL_REQUIRES_SHARED(entry_->entryLock());
  // The text's 32 digits against the bitfile's signature; the text is read up
  // to its end only. With an error standing the digits count as 0.
  bool signatureMatches(const char* signature, tStatus& status) const;

  iFpgaSettings& settings_;
  tOwnedSession<tFpgaSession> deviceSession_;
  tTableEntry* entry_;
  u32 tag_;
  // Replaced only under the entry's exclusive lock; read under its lock.
  // Let go of before the session, which it may describe.
  tSessionInfoRef info_;
  u8 implicitEnableRemoval_;
};
