#include "tafpga/tSessionInfo.h"

#include <cstring>

#include "tafpga/tBitfileParts.h"
#include "tafpga/tTargetClassRules.h"
#include "tavelshared/tXmlValue.h"

namespace {

constexpr u32 kDigitsPerWord = 8;
constexpr u32 kSignatureDigits = kSignatureWords * kDigitsPerWord;
constexpr u32 kMaxControlSet = 32768;
// Control sets stay below 32768, which leaves bit 15 of the upper half free for this flag.
constexpr u32 kControlSetFlag = 0x8000;

// Exact, case-sensitive match. The length is compared first, so memcmp stays within both texts.
bool spanEquals(const tXmlText& span, const char* word) {
  const u64 n = strlen(word);
  return span.length == n && (n == 0 || memcmp(span.text, word, n) == 0);
}

// An unreadable text and a failed allocation are reported separately, since only the first is the
// bitfile's fault.
void readText(const tXmlText& span, tString& out, tStatus& status) {
  if (!tXmlValue::readString(span, out)) TAVEL_SET_STATUS(status, kStatusBitfileInvalid);
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

const tBitfileCompilationResultsContent& compilationResults(const tBitfileDocument& document) {
  return document.root.content.Project.content.CompilationResultsTree.content.content;
}

// The first match wins when a name occurs twice. The pointer leads into the document and lives
// only as long as it does.
const tBitfileRegister* findRegisterItem(const tBitfileDocument& document, const char* name) {
  for (const tBitfileRegister& item : document.root.content.VI.content.RegisterList.content.items)
    if (spanEquals(item.content.Name.value, name)) return &item;
  return nullptr;
}

struct tSubTypeCode {
  const char* subType;
  u32 typeCode;
};
// Codes are not unique: Boolean shares 1 with I8, SGL shares 7 with U32 and DBL shares 8 with U64.
// A code therefore cannot be turned back into a subtype.
constexpr tSubTypeCode kSubTypeCodes[] = {
    {"Boolean", 1}, {"I8", 1},  {"I16", 2}, {"I32", 3}, {"I64", 4}, {"U8", 5},
    {"U16", 6},     {"U32", 7}, {"SGL", 7}, {"U64", 8}, {"DBL", 8},
};
constexpr u32 kFixedPointSignedCode = 4;
constexpr u32 kFixedPointUnsignedCode = 8;

bool channelTypeCode(const tBitfileDataTypeContent& type, u32& code) {
  for (const tSubTypeCode& entry : kSubTypeCodes)
    if (spanEquals(type.SubType.value, entry.subType)) {
      code = entry.typeCode;
      return true;
    }
  // FXP is not in the table because its code also depends on Signed: 4 when signed, as for I64,
  // and 8 when unsigned, as for U64. Without a readable Signed element there is no code.
  bool isSigned = false;
  if (!spanEquals(type.SubType.value, "FXP") || !type.Signed.present ||
      !tXmlValue::readBool(type.Signed.inner.value, isSigned))
    return false;
  code = isSigned ? kFixedPointSignedCode : kFixedPointUnsignedCode;
  return true;
}

bool channelBaseAddress(const tBitfileChannelContent& channel, const tBitfileTaFpgaContent& taFpga,
                        u32& baseAddress) {
  // A tag takes precedence over a direct address. Once it is present, a missing block list or an
  // unknown tag fails, and BaseAddress is not tried instead.
  if (!channel.BaseAddressTag.present)
    return channel.BaseAddress.present &&
           tXmlValue::readHex(channel.BaseAddress.inner.value, baseAddress);
  if (!taFpga.RegisterBlockList.present) return false;
  const tXmlText& tag = channel.BaseAddressTag.inner.value;
  for (const tBitfileRegisterBlock& block : taFpga.RegisterBlockList.inner.content.items) {
    const tXmlText& name = block.attributes.value;
    if (name.length == tag.length && (!tag.length || memcmp(name.text, tag.text, tag.length) == 0))
      return tXmlValue::readHex(block.content.value, baseAddress);
  }
  return false;
}

// False at the first step that fails; the record keeps what came before it.
bool makeDmaChannel(tDmaChannel& record, const tBitfileChannelContent& channel,
                    const tBitfileTaFpgaContent& taFpga) {
  if (!tXmlValue::readU32(channel.NumberOfElements.value, record.numberOfElements) ||
      !tXmlValue::readU32(channel.Number.value, record.number) ||
      !tXmlValue::readU32(channel.DataType.content.WordLength.value, record.wordLength))
    return false;
  // A control set that differs from the channel number is packed into the upper half of the
  // record's number. Control set 3 with number 5 gives (0x8003 << 16) | 5 = 0x80030005; control
  // set 5 with number 5 leaves plain 5.
  if (channel.ControlSet.present) {
    u32 controlSet = 0;
    if (!tXmlValue::readU32(channel.ControlSet.inner.value, controlSet) ||
        controlSet >= kMaxControlSet)
      return false;
    if (controlSet != record.number)
      record.number = ((controlSet | kControlSetFlag) << 16) | record.number;
  }
  // The comparison yields 1 only for target to host. dmaChannels has already dropped everything
  // except the two DMA kinds, so 0 there means host to target.
  record.direction = channel.Implementation.present &&
                     spanEquals(channel.Implementation.inner.value, "taFpgaTargetToHost");
  return channelBaseAddress(channel, taFpga, record.baseAddress) &&
         channelTypeCode(channel.DataType.content, record.typeCode);
}

bool isDmaImplementation(const tBitfileChannelContent& channel) {
  if (!channel.Implementation.present) return false;
  const tXmlText& text = channel.Implementation.inner.value;
  return spanEquals(text, "taFpgaHostToTarget") || spanEquals(text, "taFpgaTargetToHost");
}

// Names are looked up only with index -1.
bool lookupMayStart(const char* name, i32 index, const u32* out, tStatus& status) {
  // An earlier error ends the lookup unchanged; a wrong index or a null pointer sets its own.
  if (status.isError()) return false;
  if (index == -1 && name && out) return true;
  TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  return false;
}

}  // namespace

// Expects the selector already masked. Zero and unlisted values fall to the default text. The
// results are string literals, so the session may keep the pointer without owning it.
const char* personalityText(u32 selector) {
  switch (selector) {
    case 0x04000000:
      return "other;The chassis is in Scan Interface programming mode. In order to run FPGA VIs, "
             "you must go to the chassis properties page, select FPGA programming mode, and "
             "deploy settings";
    case 0x08000000:
      return "FPGAInterface";
    case 0x0C000000:
      return "interactive";
    case 0x10000000:
      return "emulation";
    case 0x14000000:
      return "other;configuration";
    default:
      return "other;Quendra";
  }
}

u32 parseHexDigit(char c, i32* status) {
  if (c >= '0' && c <= '9') return static_cast<u32>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<u32>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<u32>(c - 'a' + 10);
  // The status is touched only for a bad character, so good digits leave an earlier error
  // standing.
  tStatusInt32Writeback word(status);
  TAVEL_SET_STATUS(word.status(), kStatusInvalidArgument);
  return 0;
}

u32 registerOffsetByName(const tBitfileDocument& document, const char* name, tStatus& status) {
  const tBitfileRegister* item = findRegisterItem(document, name);
  u32 offset = 0;
  if (!item || !tXmlValue::readU32(item->content.Offset.value, offset)) {
    TAVEL_SET_STATUS(status, kStatusBitfileInvalid);
    return 0;
  }
  return offset;
}

u32 bitfileBaseAddress(const tBitfileDocument& document) {
  const auto& results = compilationResults(document);
  u32 base = 0;
  if (results.TaFpga.present && results.TaFpga.inner.content.BaseAddressOnDevice.present &&
      tXmlValue::readU32(results.TaFpga.inner.content.BaseAddressOnDevice.inner.value, base))
    return base;
  // A missing or unreadable element is not an error here; the target class decides instead.
  const tXmlText& targetClass = document.root.content.Project.content.TargetClass.value;
  return targetDefaultBaseAddress(targetClass.text, targetClass.length);
}

tSessionInfo::tSessionInfo(const char* path, u8 isContents, u32 personalitySelector, i32* status)
    : info_(path, isContents, status), personality_(personalityText(personalitySelector)) {
  tStatusInt32Writeback word(status);
  tStatus& st = word.status();
  readProject(st);
  readSignature(st);
  if (!tXmlValue::readU32(bitfile().BitstreamVersion.value, bitstreamVersion_))
    TAVEL_SET_STATUS(st, kStatusBitfileInvalid);
  readText(bitfile().Project.content.TargetClass.value, targetClass_, st);
  readRegisterAddresses(st);
  const auto& results = compilationResults(info_.full);
  hasZynqBsEnablePatch_ =
      results.TaVel.present && results.TaVel.inner.content.ZynqBsEnablePatch.present;
  is16BitBus_ = targetHas16BitBus(targetClass_.cStr(), targetClass_.size());
  // Marked once here: sessions on several entries read the document at once.
  omitBitstream(info_.full);
}

// ResetNotSupported and AbortNotSupported count by presence alone, while
// AllowImplicitEnableRemoval is read as a boolean and stays off when absent. An unreadable boolean
// sets the error and leaves its field at 0.
void tSessionInfo::readProject(tStatus& status) {
  const tBitfileProjectContent& project = bitfile().Project.content;
  resetNotSupported_ = project.ResetNotSupported.present;
  abortNotSupported_ = project.AbortNotSupported.present;
  bool value = false;
  if (project.AllowImplicitEnableRemoval.present) {
    if (tXmlValue::readBool(project.AllowImplicitEnableRemoval.inner.value, value))
      allowImplicitEnableRemoval_ = value;
    else
      TAVEL_SET_STATUS(status, kStatusBitfileInvalid);
  }
  readText(project.CompilationResultsTree.contentText, compilationResultsTree_, status);
  if (tXmlValue::readBool(project.AutoRunWhenDownloaded.value, value))
    autoRunWhenDownloaded_ = value;
  else
    TAVEL_SET_STATUS(status, kStatusBitfileInvalid);
}

// The text comes from a file: it is read only within its length, and each
// missing digit counts as a bad one.
void tSessionInfo::readSignature(tStatus& status) {
  if (status.isError()) return;
  const tXmlText& text = bitfile().SignatureRegister.value;
  i32 digits = 0;
  for (u32 i = 0; i < kSignatureDigits; ++i) {
    u32 digit = 0;
    if (i < text.length)
      digit = parseHexDigit(text.text[i], &digits);
    else if (digits == 0)
      digits = kStatusInvalidArgument;
    signature_[i / kDigitsPerWord] = (signature_[i / kDigitsPerWord] << 4) | digit;
  }
  // Digits that are not hexadecimal make a bitfile that lacks its signature.
  if (digits) TAVEL_SET_STATUS(status, kStatusBitfileInvalid);
}

// Adds the base address to each register's offset. The two interrupt registers may be missing and
// then take defaults, so their lookups use a local status; the other three are required and report
// to the caller's status.
void tSessionInfo::readRegisterAddresses(tStatus& status) {
  const u32 base = bitfileBaseAddress(info_.full);
  tStatus optional;
  u32 enableOffset = registerOffsetByName(info_.full, "InterruptEnable", optional);
  if (optional.isError())
    enableOffset = targetDefaultInterruptEnableOffset(targetClass_.cStr(), targetClass_.size());
  interruptEnable_ = enableOffset + base;
  // Reset first, or an error left by the InterruptEnable lookup would make a found InterruptStatus
  // look missing.
  optional = tStatus();
  u32 statusOffset = registerOffsetByName(info_.full, "InterruptStatus", optional);
  // The default follows enableOffset, whether that came from the document or from the target
  // class.
  if (optional.isError()) statusOffset = enableOffset + kInterruptStatusDistance;
  interruptStatus_ = base + statusOffset;
  diagramReset_ = base + registerOffsetByName(info_.full, "DiagramReset", status);
  busWidth_ = targetHas16BitBus(targetClass_.cStr(), targetClass_.size()) ? 16 : 32;
  viControl_ = base + registerOffsetByName(info_.full, "ViControl", status);
  viSignature_ = base + registerOffsetByName(info_.full, "ViSignature", status);
}

tKvString tSessionInfo::bitstream(i32* status) {
  tStatusInt32Writeback word(status);
  return decodeBitfileBitstream(info_.full, word.status());
}

// A caller can learn the size by passing a *size that is too small: it is raised to the needed
// size and the call fails with kStatusInvalidArgument. A large enough *size is left as it is, even
// when a null buffer makes the call fail.
i32 tSessionInfo::writeXml(char* buffer, u64* size, i32* status) {
  tStatusInt32Writeback word(status);
  tStatus& st = word.status();
  if (st.isError()) return st.code;
  const u64 needed = bitfileXmlSize(info_.full);
  if (!size || *size < needed || !buffer) {
    if (size && *size < needed) *size = needed;
    TAVEL_SET_STATUS(st, kStatusInvalidArgument);
    return st.code;
  }
  writeBitfileXml(info_.full, buffer, st);
  return st.code;
}

tKvString tSessionInfo::xml(i32* status) {
  tStatusInt32Writeback word(status);
  return markedBitfileXml(info_.full, word.status());
}

void tSessionInfo::findRegister(const char* name, i32 index, u32* offset, i32* status) {
  tStatusInt32Writeback word(status);
  tStatus& st = word.status();
  if (!lookupMayStart(name, index, offset, st)) return;
  const tBitfileRegister* item = findRegisterItem(info_.full, name);
  if (!item) {
    TAVEL_SET_STATUS(st, kStatusNoSuchName);
    return;
  }
  u32 value = 0;
  bool mayTimeOut = false;
  if (!tXmlValue::readUnsignedAnyBase(item->content.Offset.value, value) ||
      !tXmlValue::readBool(item->content.AccessMayTimeout.value, mayTimeOut)) {
    TAVEL_SET_STATUS(st, kStatusBitfileInvalid);
    return;
  }
  *offset = mayTimeOut ? value | kMayTimeOutFlag : value;
}

void tSessionInfo::findFifo(const char* name, i32 index, u32* fifo, i32* status) {
  tStatusInt32Writeback word(status);
  tStatus& st = word.status();
  if (!lookupMayStart(name, index, fifo, st)) return;
  const auto& taFpga = compilationResults(info_.full).TaFpga;
  if (!taFpga.present) {
    TAVEL_SET_STATUS(st, kStatusNoSuchName);
    return;
  }
  for (const auto& item : taFpga.inner.content.DmaChannelAllocationList.content.items) {
    // Other kinds of list entry are passed over. The channel's implementation is not checked,
    // unlike in dmaChannels.
    if (item.selected != 1 || !spanEquals(item.Channel.attributes.value, name)) continue;
    const tBitfileChannelContent& channel = item.Channel.content;
    // The control set, when there is one, stands in for the channel number.
    const tXmlText& text =
        channel.ControlSet.present ? channel.ControlSet.inner.value : channel.Number.value;
    if (!tXmlValue::readUnsignedAnyBase(text, *fifo)) TAVEL_SET_STATUS(st, kStatusBitfileInvalid);
    return;
  }
  TAVEL_SET_STATUS(st, kStatusNoSuchName);
}

// Allocates for every list entry, fills in only the DMA channels, then lowers the count to those
// filled. With no TaFpga section the result is a block with count 0.
tAutoArray tSessionInfo::dmaChannels(i32* status) {
  const auto& taFpga = compilationResults(info_.full).TaFpga;
  const auto& items = taFpga.inner.content.DmaChannelAllocationList.content.items;
  u64 count = 0;
  if (taFpga.present)
    for (auto it = items.begin(); it != items.end(); ++it) ++count;
  tAutoArray channels = tAutoArray::create(count, nullptr, status);
  // No block means create has failed or status already held an error; there is nothing to fill.
  if (!channels.block()) return channels;
  // Built only after create has returned, because create uses a writeback of its own on the same
  // status.
  tStatusInt32Writeback word(status);
  u32 filled = 0;
  if (taFpga.present)
    for (const auto& item : items) {
      if (item.selected != 1 || !isDmaImplementation(item.Channel.content)) continue;
      tDmaChannel record = {};
      if (!makeDmaChannel(record, item.Channel.content, taFpga.inner.content))
        TAVEL_SET_STATUS(word.status(), kStatusBitfileInvalid);
      // A record that could not be completed is still stored with the fields read so far, and
      // zeros for the rest, while the status reports the error.
      channels.setRecord(filled++, record);
    }
  channels.setCount(filled);
  return channels;
}
