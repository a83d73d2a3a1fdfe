// The host settings of another machine: every operation becomes one request
// record and one reply record handed to the host chain to that machine.
#pragma once

#include "TaVelSrv/remote/tIndirectRecords.h"
#include "TaVelSrv/remote/tTransport.h"
#include "TaVelSrv/seams/iHost.h"

class tHostIndirect : public iHost {
 public:
  // Takes transport (the top of the chain) over; null reports -52005.
  tHostIndirect(tTransport* transport, tStatus& status);
  ~tHostIndirect() override;

  // The three text reads store the peer's length whenever required is given and
  // never leave a buffer without a NUL inside it.
  void getString(u32 attribute, char* buffer, u32 bufferSize, u32* required,
                 tStatus& status) override;
  // 0xFFFFFFFF with an error.
  u32 get32(u32 attribute, tStatus& status) override;
  void setString(u32 attribute, const char* text, tStatus& status) override;
  void set32(u32 attribute, u32 value, tStatus& status) override;
  // A null filter or text travels as the empty text.
  void getResourceString(const char* filter, char* buffer, u32 bufferSize, u32* required,
                         tStatus& status) override;
  void resolveAlias(const char* text, char* buffer, u32 bufferSize, u32* required, u32 reverse,
                    tStatus& status) override;
  // Not carried to another machine: -52002 (and null).
  char* renameAlias(const char* resource, const char* alias, u32 flags, tStatus& status) override;
  void registerNotificationHandler(tHostNotificationHandler callback, void* context, u8 remove,
                                   tStatus& status) override;

 private:
  // One round trip; the records live on the caller's stack.
  void exchange(const tIndirectRequest& request, tIndirectReply& reply, tStatus& status);
  // A text read: request with the receiving buffer, the length, the NUL.
  void readText(tIndirectRequest& request, char* buffer, u32 bufferSize, u32* required,
                tStatus& status);

  tTransport* transport_;
};
