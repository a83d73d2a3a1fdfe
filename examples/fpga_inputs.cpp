// What the host environment takes from a bitfile before it drives the fpga
// family through a download: the decoded bitstream, the document without the
// bitstream, and the DMA channel list ({int32 count; 24-byte records}). The
// demo and the tests use it in the environment's place.
//
// usage: fpga_inputs <bitfile> <prefix>
//        (writes <prefix>.bitstream, <prefix>.document and <prefix>.dma)
#include <cstdio>
#include <string>

#include "tafpga/tSessionInfo.h"

namespace {

bool writeFile(const std::string& path, const void* bytes, size_t length) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = length == 0 || fwrite(bytes, 1, length, file) == length;
  return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <bitfile> <prefix>\n", argv[0]);
    return 2;
  }
  i32 status = 0;
  tSessionInfo info(argv[1], 0, 0, &status);
  tKvString bitstream = info.bitstream(&status);
  tKvString document = info.xml(&status);
  tAutoArray channels = info.dmaChannels(&status);
  if (status != 0) {
    fprintf(stderr, "%s: session information reports %d\n", argv[1], static_cast<int>(status));
    return 1;
  }
  const std::string prefix = argv[2];
  const bool written =
      writeFile(prefix + ".bitstream", bitstream.bytes(), bitstream.length()) &&
      writeFile(prefix + ".document", document.bytes(), document.length()) &&
      writeFile(prefix + ".dma", channels.block(),
                kDmaChannelRecordsOffset + sizeof(tDmaChannel) * size_t{channels.count()});
  if (!written) {
    fprintf(stderr, "cannot write %s.*\n", prefix.c_str());
    return 1;
  }
  return 0;
}
