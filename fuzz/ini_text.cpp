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
  tIniOptions options;
  options.parseFlags = control & 15;
  options.replaceExisting = (control >> 4) & 1;
  options.caseSensitive = (control >> 5) & 1;
  options.maxLineLength = (control & 0x40) ? 40 : kIniNoLineLimit;
  options.splitChar = (control & 0x80) ? ';' : 0;
  options.saveFlags = control & 0x19;
  ini->setOptions(options);
  if (ini->parseText(bytes, length) != 0) return 0;
  const tVector<tIniSection*>& sections = ini->sectionList();

  for (tIniSection* section : sections) {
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

  if (!sections.empty()) {
    tAutoIniText kept;
    if (!kept.get()) return 0;
    const char* name = sections[sections.size() / 2]->name;
    tIniOptions keptOptions = options;
    keptOptions.keptSection = name;
    kept->setOptions(keptOptions);
    if (kept->parseText(bytes, length) != 0) return 0;
    const tVector<tIniSection*>& keptSections = kept->sectionList();
    if (keptSections.size() != sections.size()) __builtin_trap();
    for (u64 i = 0; i < sections.size(); ++i) {
      const tIniSection& full = *sections[i];
      const tIniSection& part = *keptSections[i];
      if (strcmp(full.name, part.name) != 0 || full.line != part.line) __builtin_trap();
      const bool same = options.caseSensitive ? strcmp(full.name, name) == 0
                                              : iniCompareNames(full.name, name) == 0;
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

  // Records read by the parse and made in memory, removed and reordered: every
  // section stays reachable by name and is freed once.
  (void)ini->setValue("Fuzz", "made", "1", 0);
  const u8 pick = control;
  (void)ini->removeKeys(sections.empty() ? nullptr : sections[0],
                        [pick](const tIniKey* key) { return (key->name[0] ^ pick) & 1; });
  (void)ini->removeSections([pick](const tIniSection* s) { return (s->name[0] ^ pick) & 2; });
  (void)ini->orderSections([](const tIniSection* s) { return static_cast<u32>(s->line < 0); });
  for (tIniSection* section : sections) {
    (void)ini->moveKeysToFront(section, [](const tIniKey* key) { return key->line < 0; });
    if (!ini->findSection(section->name)) __builtin_trap();
  }
  tString reordered;
  (void)ini->toText(reordered);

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
