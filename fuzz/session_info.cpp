// Session information over arbitrary bitfile text: construction, every
// lookup, the bitstream, the DMA channels and both forms of the document; and
// the input as a bitstream text against the decoder.
#include <cstring>
#include <vector>

#include "tafpga/tBitstreamText.h"
#include "tafpga/tSessionInfo.h"

namespace {

// The input as a bitstream text on its own: what the check accepts, the
// decoder turns into exactly the bytes the check counted.
void checkBitstreamText(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  u64 measured = 0;
  if (!measureBase64(text, size, &measured)) return;
  std::vector<u8> out(measured + 1);
  if (decodeBase64(text, size, out.data()) != measured) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkBitstreamText(data, size);
  std::vector<char> text(data, data + size);
  text.push_back(0);
  i32 code = 0;
  tSessionInfo info(text.data(), 1, 0x08000000, &code);
  if (code > 0) __builtin_trap();  // nothing here warns

  i32 step = 0;
  tKvString bits = info.bitstream(&step);
  if ((step < 0) == (bits.block() != nullptr)) __builtin_trap();
  if (bits.block() && bits.length() > size) __builtin_trap();

  step = 0;
  tAutoArray channels = info.dmaChannels(&step);
  if (channels.block())
    for (u32 i = 0; i < channels.count(); ++i) (void)channels.record(i);

  for (const char* name : {"ViControl", "InterruptEnable", "DMA_0", ""}) {
    u32 value = 0;
    step = 0;
    info.findRegister(name, -1, &value, &step);
    step = 0;
    info.findFifo(name, -1, &value, &step);
  }

  step = 0;
  u64 needed = 0;
  if (info.writeXml(nullptr, &needed, &step) != -52005) __builtin_trap();
  std::vector<char> out(needed + 1, 'x');
  step = 0;
  if (info.writeXml(out.data(), &needed, &step) == 0) {
    if (out[needed - 1] != 0 || out[needed] != 'x') __builtin_trap();
    step = 0;
    tKvString xml = info.xml(&step);
    if (step != 0 || xml.length() != needed || memcmp(xml.bytes(), out.data(), needed) != 0)
      __builtin_trap();
  }
  return 0;
}
