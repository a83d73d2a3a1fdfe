// Any byte string through the resource-string parser and the resource-name
// rule. A numbered device's canonical string must parse back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/resource/tResourceStringParser.h"

// Parses the input once and, where that yields a numbered device without error, feeds the
// canonical string to a second parser and aborts on any difference. The accessors run even after a
// failed parse. The name rule and the alias check then take the same bytes, with their results
// ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  tString input(text, text + size);

  tResourceStringParser parser;
  tStatus status;
  parser.parse(input, 0, status);
  tString canonical = parser.getCanonicalResourceString();
  (void)parser.isRemote();
  (void)parser.getHost().size();
  (void)parser.getPort().size();

  if (!status.isError() && parser.getKind() == tResourceStringParser::kNumberedDevice) {
    if (parser.getIndex() > tResourceStringParser::kMaxDeviceNumber) abort();
    tResourceStringParser again;
    tStatus second;
    again.parse(canonical, 0, second);
    tString twice = again.getCanonicalResourceString();
    if (second.code != 0 || twice.size() != canonical.size() ||
        memcmp(twice.cStr(), canonical.cStr(), canonical.size()) != 0)
      abort();
  }

  // A copy, so the alias check below still gets the input unchanged.
  tString name(input);
  tStatus normalized;
  // The flag is the low bit of the length: 3 bytes give 1, 4 give 0.
  normalizeResourceName(name, static_cast<u8>(size & 1), normalized);
  tStatus aliasStatus;
  validateAliasName(input, 0, aliasStatus);
  return 0;
}
