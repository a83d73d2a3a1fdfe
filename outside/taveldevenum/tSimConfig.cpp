/*
 * Turns configuration text into a list of device descriptions, one per section. loadSimConfigFile
 * reads a file into a temporary buffer and hands it to parseSimConfig, which walks the lines,
 * starts each section from defaultSimDevice and passes the key lines to applyKey. The small
 * parsers work on [first, last) ranges, so the text needs no terminator. Results gather in a local
 * vector and reach the caller in one swap at the end, so a failed parse changes nothing in
 * devices.
 */
#include "outside/taveldevenum/tSimConfig.h"

#include <cstdio>
#include <cstring>

#include "taorda/quarks/tMemory.h"

namespace {

// Counting '\r' as a blank lets lines with CRLF endings parse like plain ones, since trim drops it
// from the end.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// [first, last) without surrounding blanks.
void trim(const char*& first, const char*& last) {
  while (first < last && isBlank(*first)) ++first;
  while (last > first && isBlank(last[-1])) --last;
}

bool equals(const char* first, const char* last, const char* word) {
  u64 n = strlen(word);
  return static_cast<u64>(last - first) == n && memcmp(first, word, n) == 0;
}

// Decimal, or hexadecimal after 0x; no sign, no overflow past max.
bool parseNumber(const char* first, const char* last, u64 max, u64* value) {
  u64 base = 10;
  // Needs at least one digit after the prefix: a bare "0x" stays decimal and fails at the 'x'.
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
    base = 16;
    first += 2;
  }
  if (first == last) return false;
  u64 v = 0;
  for (; first < last; ++first) {
    char c = *first;
    u64 digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<u64>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<u64>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<u64>(c - 'A' + 10);
    } else {
      return false;
    }
    // Tests before multiplying, so v cannot wrap. With max 65535, "65536" stops at v = 6553 and
    // digit 6, because (65535 - 6) / 10 is 6552; "65535" passes because (65535 - 5) / 10 is 6553.
    if (digit >= base || v > (max - digit) / base) return false;
    v = v * base + digit;
  }
  *value = v;
  return true;
}

// "VEL" and a decimal number without leading zeros, as resource names are
// written.
bool parseDeviceName(const char* first, const char* last, u32* number) {
  if (last - first < 4 || memcmp(first, "VEL", 3) != 0) return false;
  first += 3;
  // "VEL0" is accepted but "VEL007" is not, so a number has one spelling.
  if (last - first > 1 && *first == '0') return false;
  for (const char* p = first; p < last; ++p)
    if (*p < '0' || *p > '9') return false;
  u64 v = 0;
  if (!parseNumber(first, last, 65535, &v)) return false;
  *number = static_cast<u32>(v);
  return true;
}

// Wider than parseDeviceName: it ignores case and accepts leading zeros and numbers of any length,
// so applyKey also refuses a token such as "vel007".
bool looksLikeResourceName(const tString& text) {
  u32 ignored;
  if (text.size() < 4) return false;
  char head[3] = {text[0], text[1], text[2]};
  for (char& c : head)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (memcmp(head, "VEL", 3) != 0) return false;
  for (u64 i = 3; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  (void)ignored;
  return true;
}

bool parseSwitch(const char* first, const char* last, const char* on, const char* off, u8* value) {
  if (equals(first, last, on)) {
    *value = 1;
    return true;
  }
  if (equals(first, last, off)) {
    *value = 0;
    return true;
  }
  return false;
}

// "FROM:TO" pairs of FIFO numbers separated by blanks.
bool parseLoopbacks(const char* first, const char* last, tSimDeviceConfig& device) {
  // "0:1 2:3" gives loopFrom {0, 2}, loopTo {1, 3} and a count of 2. A failure can leave some
  // pairs behind, but parseSimConfig then discards the whole parse.
  device.loopbacks = 0;
  while (first < last) {
    const char* end = first;
    while (end < last && !isBlank(*end)) ++end;
    const char* colon =
        static_cast<const char*>(memchr(first, ':', static_cast<size_t>(end - first)));
    u64 from = 0, to = 0;
    // The count is tested before the arrays are written, which keeps a ninth pair from running
    // past them. A second colon, as in "1:2:3", fails as a non-digit in the right-hand number.
    if (!colon || device.loopbacks == tSimDeviceConfig::kMaxLoopbacks ||
        !parseNumber(first, colon, 0xFFFFFFFEu, &from) ||
        !parseNumber(colon + 1, end, 0xFFFFFFFEu, &to))
      return false;
    device.loopFrom[device.loopbacks] = static_cast<u32>(from);
    device.loopTo[device.loopbacks] = static_cast<u32>(to);
    ++device.loopbacks;
    first = end;
    while (first < last && isBlank(*first)) ++first;
  }
  return device.loopbacks > 0;
}

// One "key = value" line into device; false when the key or value is not valid.
bool applyKey(const char* key, const char* keyEnd, const char* value, const char* valueEnd,
              tSimDeviceConfig& device) {
  if (static_cast<u64>(valueEnd - value) > kSimConfigMaxValue) return false;
  if (memchr(value, '\0', static_cast<size_t>(valueEnd - value))) return false;
  tString* text = nullptr;
  if (equals(key, keyEnd, "string1")) text = &device.string1;
  if (equals(key, keyEnd, "token")) text = &device.token;
  if (equals(key, keyEnd, "secondary")) text = &device.secondaryName;
  if (equals(key, keyEnd, "alias")) text = &device.alias;
  if (equals(key, keyEnd, "target")) text = &device.target;
  if (equals(key, keyEnd, "target2")) text = &device.target2;
  if (text) {
    text->assign(value, valueEnd);
    // Of the text keys, only token has rules of its own: it must not be empty or look like a
    // resource name. The others accept an empty value.
    return text != &device.token || (!text->empty() && !looksLikeResourceName(*text));
  }
  if (equals(key, keyEnd, "present"))
    return parseSwitch(value, valueEnd, "yes", "no", &device.present);
  if (equals(key, keyEnd, "window"))
    return parseSwitch(value, valueEnd, "on", "off", &device.window);
  if (equals(key, keyEnd, "loopback")) return parseLoopbacks(value, valueEnd, device);
  if (equals(key, keyEnd, "irqOnRun")) {
    u64 irqs = 0;
    if (!parseNumber(value, valueEnd, 0xFFFFFFFFu, &irqs) || irqs == 0) return false;
    device.irqOnRun = static_cast<u32>(irqs);
    return true;
  }
  if (equals(key, keyEnd, "registers")) {
    u64 bytes = 0;
    if (!parseNumber(value, valueEnd, tSimDeviceConfig::kMaxRegisterBytes, &bytes)) return false;
    // The size must be a multiple of 4096: 8192 or 0x2000 passes, 6000 does not. parseNumber has
    // already enforced the upper bound.
    if (bytes < tSimDeviceConfig::kMinRegisterBytes || bytes % 4096 != 0) return false;
    device.registerBytes = static_cast<u32>(bytes);
    return true;
  }
  return false;
}

}  // namespace

void defaultSimDevice(u32 number, tSimDeviceConfig& device) {
  char digits[21];
  formatDecimal(digits, number);
  // Resets the fields first, so nothing from the previous section carries over in a reused object.
  device = tSimDeviceConfig();
  device.number = number;
  device.string1 = tString("TaVel simulated board");
  device.token = tString("SIMBOARD-") + digits;
  device.secondaryName = tString("simboard") + digits;
  device.target = tString("SimTarget-100");
}

void parseSimConfig(const char* text, u64 length, tVector<tSimDeviceConfig>& devices,
                    u32* errorLine, tStatus& status) {
  if (errorLine) *errorLine = 0;
  if (status.isError()) return;
  tVector<tSimDeviceConfig> parsed;
  const char* end = text + length;
  const char* line = text;
  u32 lineNumber = 0;
  bool failed = length > kSimConfigMaxBytes;
  tSimDeviceConfig current;
  bool inSection = false;
  // Every key of a section at most once.
  u32 seenKeys = 0;
  // The position here is the key's bit in seenKeys. A key added to applyKey needs an entry too, or
  // its repeats go unnoticed.
  static const char* const kKeys[] = {"string1",   "token",    "secondary", "alias",
                                      "target",    "target2",  "present",   "window",
                                      "registers", "loopback", "irqOnRun"};
  while (!failed && line < end) {
    ++lineNumber;
    const char* lineEnd =
        static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!lineEnd) lineEnd = end;
    const char* first = line;
    const char* last = lineEnd;
    line = lineEnd < end ? lineEnd + 1 : end;
    if (static_cast<u64>(last - first) > kSimConfigMaxLine) {
      failed = true;
      break;
    }
    trim(first, last);
    if (first == last || *first == '#') continue;
    if (*first == '[') {
      u32 number = 0;
      if (last[-1] != ']' || !parseDeviceName(first + 1, last - 1, &number)) {
        failed = true;
        break;
      }
      // Stores the finished section before the duplicate check, so the check also covers the
      // section just above.
      if (inSection) parsed.pushBack(current);
      for (const tSimDeviceConfig& d : parsed)
        if (d.number == number) failed = true;
      // With kSimConfigMaxDevices sections stored, the header of the next one fails. The loop
      // condition then ends the parse with lineNumber still at this line.
      if (parsed.size() >= kSimConfigMaxDevices) failed = true;
      defaultSimDevice(number, current);
      inSection = true;
      seenKeys = 0;
      continue;
    }
    const char* equalsSign =
        static_cast<const char*>(memchr(first, '=', static_cast<size_t>(last - first)));
    if (!inSection || !equalsSign) {
      failed = true;
      break;
    }
    const char* key = first;
    const char* keyEnd = equalsSign;
    const char* value = equalsSign + 1;
    const char* valueEnd = last;
    trim(key, keyEnd);
    trim(value, valueEnd);
    for (u32 k = 0; k < sizeof(kKeys) / sizeof(kKeys[0]); ++k) {
      if (!equals(key, keyEnd, kKeys[k])) continue;
      if (seenKeys & (1u << k)) failed = true;
      seenKeys |= 1u << k;
    }
    if (!failed && !applyKey(key, keyEnd, value, valueEnd, current)) failed = true;
  }
  if (failed) {
    if (errorLine) *errorLine = lineNumber == 0 ? 1 : lineNumber;
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  // A section is stored when the next header arrives, so the last one is stored here. Text without
  // sections succeeds with an empty list.
  if (inSection) parsed.pushBack(current);
  parsed.checkAllocation(status);
  if (status.isError()) return;
  devices.swap(parsed);
}

void loadSimConfigFile(const char* path, tVector<tSimDeviceConfig>& devices, u32* errorLine,
                       tStatus& status) {
  if (errorLine) *errorLine = 0;
  if (status.isError()) return;
  FILE* file = path ? fopen(path, "rb") : nullptr;
  if (!file) {
    TAVEL_SET_STATUS(status, kStatusOsFault);
    return;
  }
  // One byte more than allowed shows a file that is too large.
  char* text = static_cast<char*>(allocateWithStatus(kSimConfigMaxBytes + 1, status));
  u64 length = text ? fread(text, 1, kSimConfigMaxBytes + 1, file) : 0;
  bool readFailed = ferror(file) != 0;
  fclose(file);
  // With status set, parseSimConfig returns before touching the text, so a failed read or an
  // oversized file leaves *errorLine at 0.
  if (text && (readFailed || length > kSimConfigMaxBytes)) TAVEL_SET_STATUS(status, kStatusOsFault);
  parseSimConfig(text, length, devices, errorLine, status);
  void* owned = text;
  freeOwnedBuffer(&owned);
}
