// The parser with the bitfile binding on top, then the writer over what
// parsed, with and without the bitstream.
#include <cstring>
#include <vector>

#include "tafpga/tBitfileInformation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  i32 code = 0;
  tBitfileInformation info(text.data(), 1, &code);
  if (!info.full.parsed()) return 0;
  for (bool omit : {false, true}) {
    info.full.root.content.Bitstream.setOmitted(omit);
    tXmlFormat format{0, 1};
    u64 n = info.full.size(format);
    std::vector<char> out(n + 1, 0);
    tStatus status;
    info.full.write(format, out.data(), status);
    if (out[n] != 0) __builtin_trap();
  }
  return 0;
}
