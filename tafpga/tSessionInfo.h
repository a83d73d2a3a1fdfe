// The session information of one bitfile: built once from the parsed document,
// then read by the session for the life of the bitfile.
#pragma once

#include "tafpga/iSessionInfo.h"
#include "tafpga/tBitfileInformation.h"
#include "tamur/tString.h"
#include "tavelsrv/tStatusCodes.h"

// The personality a session announces, chosen by the open attribute masked
// with kPersonalitySelectorMask.
constexpr u32 kPersonalitySelectorMask = 0x1C000000;
const char* personalityText(u32 selector);

// '0'-'9', 'A'-'F', 'a'-'f'; anything else gives 0 and -52005.
u32 parseHexDigit(char c, i32* status);

class tSessionInfo : public iSessionInfo {
 public:
  // isContents: how bitfile is handed over, one of the forms of
  // tBitfileInformation. The object is usable whatever the status says; it
  // then holds what was derived before the failure.
  tSessionInfo(const char* bitfile, u8 isContents, u32 personalitySelector, i32* status);
  ~tSessionInfo() override = default;

  bool isForwarder() const override { return false; }
  bool allowImplicitEnableRemoval() const override { return allowImplicitEnableRemoval_; }
  bool resetNotSupported() const override { return resetNotSupported_; }
  bool abortNotSupported() const override { return abortNotSupported_; }
  bool hasRunRestrictions() const override {
    return allowImplicitEnableRemoval() || resetNotSupported() || abortNotSupported();
  }
  i32* viStateCell() override { return &viState_; }
  const char* personality() const override { return personality_; }
  u32 interruptEnableAddress() const override { return interruptEnable_; }
  u32 interruptStatusAddress() const override { return interruptStatus_; }
  u32 viControlAddress() const override { return viControl_; }
  u32 diagramResetAddress() const override { return diagramReset_; }
  u32 busWidth() const override { return busWidth_; }
  u32 viSignatureAddress() const override { return viSignature_; }
  bool autoRunWhenDownloaded() const override { return autoRunWhenDownloaded_; }
  const u32* signature() const override { return signature_; }
  const char* bitfileText() const override { return info_.text; }
  const char* compilationResultsTreeText() const override { return compilationResultsTree_.cStr(); }
  tKvString bitstream(i32* status) override;
  i32 writeXml(char* buffer, u64* size, i32* status) override;
  tKvString xml(i32* status) override;
  void findRegister(const char* name, i32 index, u32* offset, i32* status) override;
  void findFifo(const char* name, i32 index, u32* fifo, i32* status) override;
  u32 bitstreamVersion() const override { return bitstreamVersion_; }
  const char* targetClass() const override { return targetClass_.cStr(); }
  tAutoArray dmaChannels(i32* status) override;
  bool is16BitBus() const override { return is16BitBus_; }
  bool hasZynqBsEnablePatch() const override { return hasZynqBsEnablePatch_; }

 private:
  const tBitfileContent& bitfile() const { return info_.full.root.content; }
  void readProject(tStatus& status);
  void readSignature(tStatus& status);
  void readRegisterAddresses(tStatus& status);

  tBitfileInformation info_;
  u8 resetNotSupported_ = 0;
  u8 abortNotSupported_ = 0;
  u8 allowImplicitEnableRemoval_ = 0;
  i32 viState_ = -1;
  const char* personality_;
  tString compilationResultsTree_;
  u8 autoRunWhenDownloaded_ = 0;
  u32 signature_[kSignatureWords] = {0, 0, 0, 0};
  u32 bitstreamVersion_ = 0;
  tString targetClass_;
  u32 interruptEnable_ = 0;
  u32 interruptStatus_ = 0;
  u32 diagramReset_ = 0;
  u32 busWidth_ = 32;
  u32 viControl_ = 0;
  u32 viSignature_ = 0;
  u8 hasZynqBsEnablePatch_ = 0;
  u8 is16BitBus_ = 0;
};

// The Offset of the first register of exactly that name, read with "%u"; a
// missing register or an unreadable Offset is -61070 and 0.
u32 registerOffsetByName(const tBitfileDocument& document, const char* name, tStatus& status);
// BaseAddressOnDevice with "%u", else the target class's default.
u32 bitfileBaseAddress(const tBitfileDocument& document);
