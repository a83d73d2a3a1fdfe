#include "outside/taveldevenum/tSimBitfileScan.h"

#include <cstring>

#include "tafpga/tTargetClassRules.h"
#include "tavelshared/tXmlValue.h"

namespace {

struct tSpan {
  const char* first;
  const char* last;
};

const char* findText(const char* first, const char* last, const char* needle) {
  u64 n = strlen(needle);
  for (const char* p = first; static_cast<u64>(last - p) >= n; ++p)
    if (memcmp(p, needle, n) == 0) return p;
  return nullptr;
}

// The content of the first <tag>...</tag> inside within.
bool elementText(tSpan within, const char* tag, tSpan* text) {
  char open[64];
  char close[64];
  u64 n = strlen(tag);
  if (n + 4 > sizeof(open)) return false;
  open[0] = '<';
  memcpy(open + 1, tag, n);
  open[n + 1] = '>';
  open[n + 2] = '\0';
  close[0] = '<';
  close[1] = '/';
  memcpy(close + 2, tag, n);
  close[n + 2] = '>';
  close[n + 3] = '\0';
  const char* start = findText(within.first, within.last, open);
  if (!start) return false;
  start += n + 2;
  const char* stop = findText(start, within.last, close);
  if (!stop) return false;
  *text = {start, stop};
  return true;
}

bool spanEquals(tSpan s, const char* word) {
  u64 n = strlen(word);
  return static_cast<u64>(s.last - s.first) == n && memcmp(s.first, word, n) == 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

tXmlText asXmlText(tSpan s) {
  tXmlText text;
  text.set(s.first, static_cast<u64>(s.last - s.first), 0, 0);
  return text;
}

// "%u" as the library reads it; it stops at the '<' of the end tag at the latest.
bool readDecimal(tSpan s, u32* value) { return tXmlValue::readU32(asXmlText(s), *value); }

// Offset of the first Register item of the given name.
bool registerOffset(tSpan xml, const char* name, u32* offset) {
  const char* p = xml.first;
  while (true) {
    const char* item = findText(p, xml.last, "<Register>");
    if (!item) return false;
    const char* itemEnd = findText(item, xml.last, "</Register>");
    if (!itemEnd) return false;
    tSpan body{item, itemEnd};
    tSpan itemName;
    tSpan itemOffset;
    if (elementText(body, "Name", &itemName) && spanEquals(itemName, name) &&
        elementText(body, "Offset", &itemOffset))
      return readDecimal(itemOffset, offset);
    p = itemEnd;
  }
}

}  // namespace

void scanSimBitfile(const char* xml, u64 length, tSimBitfileFacts& facts) {
  facts = tSimBitfileFacts();
  if (!xml) return;
  tSpan all{xml, xml + length};
  tSpan text;
  if (elementText(all, "SignatureRegister", &text) && text.last - text.first >= 32) {
    bool ok = true;
    for (u32 i = 0; i < 32; ++i) {
      int d = hexDigit(text.first[i]);
      ok = ok && d >= 0;
      facts.signature[i / 8] = (facts.signature[i / 8] << 4) | static_cast<u32>(d < 0 ? 0 : d);
    }
    facts.hasSignature = ok ? 1 : 0;
  }
  bool autoRun = false;
  if (elementText(all, "AutoRunWhenDownloaded", &text) &&
      tXmlValue::readBool(asXmlText(text), autoRun))
    facts.autoRun = autoRun ? 1 : 0;
  tSpan targetClass{xml, xml};
  elementText(all, "TargetClass", &targetClass);
  const u64 classLength = static_cast<u64>(targetClass.last - targetClass.first);
  u32 base = 0;
  if (!elementText(all, "BaseAddressOnDevice", &text) || !readDecimal(text, &base))
    base = targetDefaultBaseAddress(targetClass.first, classLength);
  u32 offset = 0;
  if (registerOffset(all, "ViSignature", &offset)) {
    facts.signatureAddress = base + offset;
    facts.hasSignatureAddress = 1;
  }
  if (registerOffset(all, "InterruptStatus", &offset)) {
    facts.interruptStatusAddress = base + offset;
    facts.hasInterruptStatus = 1;
  }
}
