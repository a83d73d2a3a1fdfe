// Any bytes through the INI parse with flags taken from the first byte, every
// lookup and the unescape of every value, the save text, and the parse of that
// text again; the escape of the input must decode back to it. A parse that
// keeps the keys of one section only must agree with the full one.
#include <cstring>
#include <vector>

#include "taorda/quarks/tMemory.h"
#include "tavelshared/ini/tIniText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  u8 control = data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  u64 length = size - 1;

  tAutoIniText ini;
  if (!ini.get()) return 0;
  ini->parseFlags = control & 15;
  ini->replaceExisting = (control >> 4) & 1;
  ini->caseSensitive = (control >> 5) & 1;
  ini->maxLineLength = (control & 0x40) ? 40 : kIniNoLineLimit;
  ini->splitChar = (control & 0x80) ? ';' : 0;
  ini->saveFlags = control & 0x19;
  if (ini->parseText(bytes, length) != 0) return 0;

  for (tIniSection* section : ini->sections) {
    for (tIniKey* key : section->keys) {
      const char* value = nullptr;
      if (ini->getString(section->name, key->name, &value) == 1 && !value) __builtin_trap();
      u32 number = 0;
      (void)ini->getGeneralInt(key->name, number);
    }
    u32 flag = 0;
    (void)ini->getLocalBool(section->name, flag);
  }
  const char* alias = nullptr;
  (void)ini->getAliasByIndex(1, &alias);

  if (!ini->sections.empty()) {
    tAutoIniText kept;
    if (!kept.get()) return 0;
    kept->parseFlags = ini->parseFlags;
    kept->replaceExisting = ini->replaceExisting;
    kept->caseSensitive = ini->caseSensitive;
    kept->maxLineLength = ini->maxLineLength;
    kept->splitChar = ini->splitChar;
    const char* name = ini->sections[ini->sections.size() / 2]->name;
    kept->keptSection = name;
    if (kept->parseText(bytes, length) != 0) return 0;
    if (kept->sections.size() != ini->sections.size()) __builtin_trap();
    for (u64 i = 0; i < ini->sections.size(); ++i) {
      const tIniSection& full = *ini->sections[i];
      const tIniSection& part = *kept->sections[i];
      if (strcmp(full.name, part.name) != 0 || full.line != part.line) __builtin_trap();
      const bool same =
          ini->caseSensitive ? strcmp(full.name, name) == 0 : iniCompareNames(full.name, name) == 0;
      if (!same) {
        if (!part.keys.empty()) __builtin_trap();
        continue;
      }
      if (part.keys.size() != full.keys.size()) __builtin_trap();
      for (u64 k = 0; k < full.keys.size(); ++k) {
        if (strcmp(full.keys[k]->name, part.keys[k]->name) != 0 ||
            strcmp(full.keys[k]->value, part.keys[k]->value) != 0)
          __builtin_trap();
      }
    }
  }

  tString saved;
  if (ini->toText(saved) == 0) {
    tAutoIniText again;
    if (again.get()) (void)again->parseText(saved.cStr(), saved.size());
  }

  std::vector<char> textCopy(bytes, bytes + length);
  textCopy.push_back(0);
  char* escaped = nullptr;
  if (iniEscapeValue(textCopy.data(), &escaped) == 0) {
    char* back = nullptr;
    if (iniUnescapeValue(escaped, &back) == 0) {
      if (strcmp(back, textCopy.data()) != 0) __builtin_trap();
      freeOwnedBuffer(reinterpret_cast<void**>(&back));
    }
    freeOwnedBuffer(reinterpret_cast<void**>(&escaped));
  }
  return 0;
}
