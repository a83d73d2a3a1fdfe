// The session's bitstream (the whole-text check, then libb64) against libb64
// alone over the same 3 MiB text.
#include <benchmark/benchmark.h>

extern "C" {
#include <b64/cdecode.h>
}

#include <memory>
#include <string>
#include <vector>

#include "tafpga/tSessionInfo.h"
#include "tests/fixtures/session_bitfile.h"

namespace {

struct tBitstreamFixture {
  tBitstreamFixture() {
    fixture::tSessionBitfileRecipe recipe;
    recipe.bitstream.resize(3u << 20);
    for (size_t i = 0; i < recipe.bitstream.size(); ++i)
      recipe.bitstream[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    bitstreamText = fixture::base64Lines(recipe.bitstream);
    text = fixture::sessionBitfile(recipe);
    info.reset(new tSessionInfo(text.c_str(), 1, 0, &code));
  }
  std::string bitstreamText;
  std::string text;
  i32 code = 0;
  std::unique_ptr<tSessionInfo> info;
};

const tBitstreamFixture& bitstreams() {
  static const tBitstreamFixture f;
  return f;
}

void BM_SessionBitstream(benchmark::State& state) {
  const tBitstreamFixture& f = bitstreams();
  if (f.code) state.SkipWithError("bitfile refused");
  for (auto _ : state) {
    i32 code = 0;
    tKvString bits = f.info->bitstream(&code);
    if (code) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bits.block());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bitstreamText.size()));
}

void BM_Libb64Alone(benchmark::State& state) {
  const tBitstreamFixture& f = bitstreams();
  std::vector<char> out(f.bitstreamText.size() + 1);
  for (auto _ : state) {
    base64_decodestate decoder;
    base64_init_decodestate(&decoder);
    int n = base64_decode_block(f.bitstreamText.data(), static_cast<int>(f.bitstreamText.size()),
                                out.data(), &decoder);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bitstreamText.size()));
}

BENCHMARK(BM_SessionBitstream);
BENCHMARK(BM_Libb64Alone);

}  // namespace

BENCHMARK_MAIN();
