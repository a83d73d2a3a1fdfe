// Writes what the host environment has in hand when it drives the fpga family
// through a download: our bitfile's decoded bitstream, its document without
// the bitstream, and its DMA channel list, made by the session information
// from a bitfile of our generator. One host-to-target and one target-to-host
// channel of each element type, in that order, so the walk can loop each pair.
//
// usage: fpga_walk_fixture <folder>   (writes walk.bitstream, walk.document, walk.dma)
#include <cstdio>
#include <string>
#include <vector>

#include "tafpga/tSessionInfo.h"
#include "tests/fixtures/session_bitfile.h"

namespace {

struct tType {
  const char* subType;
  const char* wordLength;
  const char* signedText;  // FXP only
};

const tType kTypes[] = {
    {"Boolean", "1", nullptr}, {"I8", "8", nullptr},   {"I16", "16", nullptr},
    {"I32", "32", nullptr},    {"I64", "64", nullptr}, {"U8", "8", nullptr},
    {"U16", "16", nullptr},    {"U32", "32", nullptr}, {"U64", "64", nullptr},
    {"SGL", "32", nullptr},    {"DBL", "64", nullptr}, {"FXP", "40", "true"},
};

bool writeFile(const std::string& path, const void* bytes, size_t length) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(bytes, 1, length, file) == length;
  return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  fixture::tSessionBitfileSpec spec;
  spec.targetClass = "SimTarget-100";
  spec.bitstream.clear();
  for (int i = 0; i < 300; ++i) spec.bitstream.push_back(static_cast<uint8_t>(i * 37 + 5));
  int number = 0;
  for (const tType& type : kTypes) {
    for (const char* implementation : {"taFpgaHostToTarget", "taFpgaTargetToHost"}) {
      fixture::tSessionChannel channel;
      channel.name = std::string("dma") + std::to_string(number);
      channel.implementation = std::string(implementation);
      channel.number = std::to_string(number);
      channel.elements = "64";
      channel.subType = type.subType;
      channel.wordLength = type.wordLength;
      if (type.signedText) channel.signedText = std::string(type.signedText);
      channel.baseAddress = std::to_string(0x10000 + 0x100 * number);
      spec.channels.push_back(channel);
      ++number;
    }
  }
  const std::string text = fixture::sessionBitfile(spec);
  i32 status = 0;
  tSessionInfo info(text.c_str(), 1, 0, &status);
  tKvString bitstream = info.bitstream(&status);
  tKvString document = info.xml(&status);
  tAutoArray channels = info.dmaChannels(&status);
  if (status != 0) {
    fprintf(stderr, "session information of the walk's bitfile: %d\n", static_cast<int>(status));
    return 1;
  }
  const std::string folder = argv[1];
  const bool written =
      writeFile(folder + "/walk.bitstream", bitstream.bytes(), bitstream.length()) &&
      writeFile(folder + "/walk.document", document.bytes(), document.length()) &&
      writeFile(folder + "/walk.dma", channels.block(), 4 + 24 * size_t{channels.count()});
  if (!written) {
    fprintf(stderr, "cannot write the walk's files in %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
