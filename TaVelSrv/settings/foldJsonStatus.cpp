/*
 * Turns the JSON error text of a file operation into the code, component, file and line of a
 * status record, with empty text or 0 for what cannot be read.
 */
#include "TaVelSrv/settings/foldJsonStatus.h"

#include "tabexa/internal/tJsonReader.h"

namespace {

// The last `keep` raw bytes of a string member, decoded into out.
void readStringMember(const char* json, const char* key, u64 keep, char* out) {
  out[0] = 0;
  const char* at = jsonFindMember(json, key);
  if (!at) return;
  tJsonValue value;
  if (!jsonParseValue(at, &value) || value.type != kJsonTypeString) return;
  // Keeps the tail, where a path is most telling: 130 raw bytes with keep 100 skip the first 30.
  // The caller's buffer holds keep + 1 bytes.
  const u64 skip = value.length > keep ? value.length - keep : 0;
  if (!jsonUnescape(value.start + skip, value.length - skip, out)) out[0] = 0;
}

}  // namespace

bool foldJsonStatus(const tJsonStatus& json, tStatus& status) {
  if (json.code == 0 || status.isError()) return true;
  char component[10] = {0};
  char file[101] = {0};
  i32 line = 0;
  if (json.json) {
    readStringMember(json.json, "component", 9, component);
    readStringMember(json.json, "file", 100, file);
    const char* at = jsonFindMember(json.json, "line");
    tJsonValue value;
    if (at && jsonParseValue(at, &value) && value.type == kJsonTypeNumber &&
        !jsonReadInt(value, line))
      line = 0;
  }
  tStatus::set(status, json.code, component, file, static_cast<u32>(line));
  return true;
}
