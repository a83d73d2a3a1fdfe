// Parse and bind of bitfiles against a bare expat parse of the same bytes, and
// base64 decoding of the bitstream against a memcpy of the same size.
#include <benchmark/benchmark.h>
#include <expat.h>

extern "C" {
#include <b64/cdecode.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "tafpga/tBitfileDocument.h"
#include "tests/fixtures/bitfile_generator.h"

namespace {

// The document is built once, on the first call. The callers take its text before their timed loop
// starts, so generating it is never measured. The last argument, 3u << 20, is 3,145,728.
const fixture::tGenBitfile& realistic() {
  static const fixture::tGenBitfile g = fixture::generateBitfile(700, 6, 3u << 20);
  return g;
}

// About 100 KB, nearly all of it registers.
const fixture::tGenBitfile& registerHeavy() {
  static const fixture::tGenBitfile g = fixture::generateBitfile(150, 2, 1024);
  return g;
}

// Document and parser are new in each iteration, so their construction and destruction are part of
// the measured time and nothing parsed earlier is reused.
void parseAndBind(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    tBitfileDocument doc;
    tXmlParser parser(text.c_str());
    tStatus status;
    bool ok = doc.parse(parser, status);
    if (!ok) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The handlers do nothing, yet expat still has to tokenize everything and make the calls, which
// gives a floor without any storing or binding.
void StartElement(void*, const XML_Char*, const XML_Char**) {}
void EndElement(void*, const XML_Char*) {}
void CharacterData(void*, const XML_Char*, int) {}

void expatParse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, StartElement, EndElement);
    XML_SetCharacterDataHandler(parser, CharacterData);
    // The final argument 1 marks this buffer as the last one, so a truncated document fails here
    // instead of waiting for more input.
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseBindRealistic(benchmark::State& state) { parseAndBind(state, realistic().text); }
void BM_ExpatRealistic(benchmark::State& state) { expatParse(state, realistic().text); }
void BM_ParseBindRegisterHeavy(benchmark::State& state) {
  parseAndBind(state, registerHeavy().text);
}
void BM_ExpatRegisterHeavy(benchmark::State& state) { expatParse(state, registerHeavy().text); }

void BM_Base64Decode(benchmark::State& state) {
  const std::string& in = realistic().bitstreamBase64;
  std::vector<char> out(in.size());
  for (auto _ : state) {
    base64_decodestate decoder;
    // The decoder state carries its position and leftover bits from block to block, so each
    // iteration must start it afresh.
    base64_init_decodestate(&decoder);
    int n = base64_decode_block(in.data(), static_cast<int>(in.size()), out.data(), &decoder);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Copies the length of the base64 text, not of the decoded bytes, so that both rates count the
// same input bytes.
void BM_MemcpySameSize(benchmark::State& state) {
  const std::string& in = realistic().bitstreamBase64;
  std::vector<char> out(in.size());
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

}  // namespace

BENCHMARK(BM_ParseBindRealistic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatRealistic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBindRegisterHeavy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpatRegisterHeavy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameSize)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
