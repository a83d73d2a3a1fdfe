#include "TaVelSrv/session/tFpgaOperations.h"

#include <cstring>

#include "TaVelSrv/compilation/buildScanInterfaceCompilationResults.h"
#include "TaVelSrv/conversions/tHostData.h"
#include "tafpga/tDmaChannel.h"
#include "tavelsrv/device/tDeviceAttribute.h"

namespace {

// Counts past this are no block a bitfile can have produced.
constexpr u32 kMaxDmaChannelCount = 0x7FFFFFFF;

// The bytes and length of a counted string, or false for one that cannot be
// used. An empty one has no bytes: a device, or a remote peer, tells by the
// pointer whether a document came at all.
bool countedBytes(const tKvHandle text, const u8** bytes, u32* length) {
  if (!text || !*text) return false;
  i32 count;
  memcpy(&count, *text, sizeof count);
  if (count < 0) return false;
  *bytes = count == 0 ? nullptr : static_cast<const u8*>(*text) + sizeof count;
  *length = static_cast<u32>(count);
  return true;
}

}  // namespace

void fpgaGetCompilationResultsImpl(tFpgaSession* session, const tKvHandle results,
                                   tStatus& status) {
  if (status.isError()) return;
  tString input;
  hostStringToString(results, input, status);
  if (status.isError()) return;
  tString output("");
  // A text the rewriter does not take leaves the output empty, which is what
  // the device is told then.
  (void)buildScanInterfaceCompilationResults(input, output);
  if (output.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  session->setString(tDeviceAttribute::tText::kCompilationResults, output.cStr(), status);
}

void fpgaReconfigureDmaChannels(tFpgaSession* session, const tKvHandle channels, tStatus& status) {
  if (status.isError()) return;
  const void* block = channels ? *channels : nullptr;
  const u32 count = dmaChannelCount(block);
  if (!block || count > kMaxDmaChannelCount) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  if (count == 0) return;
  const u32 version = session->get32(tDeviceAttribute::tNumeric::kBitstreamVersion, status);
  for (u32 i = 0; i < count && !status.isError(); ++i) {
    const tDmaChannel channel = dmaChannelRecord(block, i);
    const tFifoElementType type = {channel.typeCode, channel.wordLength, 0};
    if (static_cast<u8>(channel.direction))
      session->configAddFifoInputEx(channel.number, channel.baseAddress, channel.numberOfElements,
                                    &type, version, status);
    else
      session->configAddFifoOutputEx(channel.number, channel.baseAddress, channel.numberOfElements,
                                     &type, version, status);
  }
  if (!status.isError()) session->configSet(0, status);
}

void fpgaDownloadImpl(tFpgaSession* session, const tKvHandle bitstream, const tKvHandle document,
                      tStatus& status) {
  if (status.isError()) return;
  const u8* bits = nullptr;
  const u8* xml = nullptr;
  u32 bitsLength = 0;
  u32 xmlLength = 0;
  if (!session || !countedBytes(bitstream, &bits, &bitsLength) ||
      !countedBytes(document, &xml, &xmlLength)) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  session->download(bits, bitsLength, reinterpret_cast<const char*>(xml), xmlLength, 1, status);
}
