// Any bytes through the JSON reader, plus a write/read round trip of the
// bytes before the first NUL.
#include <cstdlib>
#include <cstring>

#include "tabexa/internal/tJsonReader.h"
#include "tabexa/internal/tJsonStatus.h"
#include "tabexa/internal/tJsonWriter.h"

namespace {

void readValue(const char* at) {
  tJsonValue value;
  if (!jsonParseValue(at, &value)) return;
  if (value.type == kJsonTypeString) {
    char* out = static_cast<char*>(malloc(value.length + 1));
    jsonUnescape(value.start, value.length, out);
    free(out);
  } else if (value.type == kJsonTypeNumber) {
    i32 n;
    (void)jsonReadInt(value, n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  char* text = static_cast<char*>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = 0;

  readValue(text);
  jsonEndOfTop(text);
  static const char* const kKeys[] = {"file", "line", "component", ""};
  for (const char* key : kKeys) readValue(jsonFindMember(text, key));
  // Raw content as the folding code sees it: a string's bytes without quotes.
  char* out = static_cast<char*>(malloc(size + 1));
  jsonUnescape(text, strlen(text), out);

  tJsonStatus status;
  if (tJsonStatus::grow(&status, 4)) {
    char* end = jsonAddString(jsonEndOfTop(status.json), "k", text,
                              tJsonGrower{jsonGrowRelocating, &status});
    const char* at = end ? jsonFindMember(status.json, "k") : nullptr;
    tJsonValue value;
    if (!at || !jsonParseValue(at, &value) || !jsonUnescape(value.start, value.length, out) ||
        strcmp(out, text) != 0) {
      abort();
    }
  }
  free(out);
  free(text);
  return 0;
}
