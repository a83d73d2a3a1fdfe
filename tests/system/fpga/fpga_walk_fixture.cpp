// Writes the bitfile of the fpga family's walk with our generator: one
// host-to-target and one target-to-host DMA channel of each element type, in
// that order, so the walk can loop each pair through the board.
//
// usage: fpga_walk_fixture <bitfile>
#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <bitfile>\n", argv[0]);
    return 2;
  }
  fixture::tSessionBitfileRecipe recipe;
  recipe.targetClass = "SimTarget-100";
  recipe.bitstream.clear();
  for (int i = 0; i < 300; ++i) recipe.bitstream.push_back(static_cast<uint8_t>(i * 37 + 5));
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
      recipe.channels.push_back(channel);
      ++number;
    }
  }
  const std::string text = fixture::sessionBitfile(recipe);
  FILE* file = fopen(argv[1], "wb");
  bool written = file && fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file && fclose(file) != 0) written = false;
  if (!written) {
    fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
