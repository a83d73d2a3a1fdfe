// The device session of another machine: the indirect session on top of a
// remote chain, with a keep-alive thread and the refusals of a remote peer.
#pragma once

#include "TaVelSrv/remote/tFpgaSessionIndirect.h"
#include "tamur/tString.h"
#include "taorda/protons/tThreadController.h"
#include "taorda/quarks/tEventObject.h"

// Pause between two keep-alive pings: half the session time-out, with the
// setting held to 2 .. 86400 seconds so that 0 cannot make a ping storm.
u32 keepAlivePeriodMs(u32 rpcSessionTimeoutSeconds);

class tFpgaSessionIndirectRemote : public tFpgaSessionIndirect {
 public:
  // Takes transport over. urlPrefix ("vel://host[:port]/") is put in front of
  // the resource name the peer reports. Starts the keep-alive thread only when
  // everything before went well; the caller deletes the object on an error.
  tFpgaSessionIndirectRemote(tTransport* transport, const tString& urlPrefix,
                             u32 rpcSessionTimeoutSeconds, tStatus& status);
  // Wakes the keep-alive thread and joins it before the chain goes.
  ~tFpgaSessionIndirectRemote() override;

  // Attribute 2 comes back with urlPrefix in front, fetched whole so that the
  // needed length is right the first time.
  void getString(u32 attribute, char* buffer, u32 bufferSize, u32* needed,
                 tStatus& status) override;
  // Refuses attributes 1000 to 1256 with -63193 and answers 0xFFFFFFFF.
  u32 get32(u32 attribute, tStatus& status) override;
  // Addresses and windows of the other machine are of no use here: -63193.
  void fifoAcquireElements(u32 channel, void** elements, u64 count, const tFifoElementType* type,
                           bool forWrite, u32 timeout, u32* acquired, u32* remaining,
                           tStatus& status) override;
  void fifoReleaseElements(u32 channel, u64 count, tStatus& status) override;
  u64 mapRegisterWindow(u32 size, tStatus& status) override;
  // 0 without asking, so register access goes through the session.
  u32 getRegisterWindowSize(tStatus& status) override;
  void invoke0(u64 in0, u64 in1, u64* out0, u64* out1, tStatus& status) override;
  void invoke1(u32 value, tStatus& status) override;

 private:
  class tKeepAlive : public iRunnable {
   public:
    explicit tKeepAlive(tFpgaSessionIndirectRemote& session) : session_(session) {}
    i32 run() override;

   private:
    tFpgaSessionIndirectRemote& session_;
  };

  tString urlPrefix_;
  u32 periodMs_;
  tEventObject stopEvent_;
  tKeepAlive keepAliveBody_;
  tThreadController keepAlive_;
};
