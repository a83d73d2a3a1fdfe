/*
 * Exercises the INI text class from parsing to saving, mostly by comparing whole dumps and saved
 * bytes, so that order, line numbers and quote characters are checked together. Options must be
 * set before the parse or save they shape. The usual path is to parse or set values, render them
 * with toText or through a sink, then parse the result again and compare. Later tests hold the
 * section lookup against a plain scan, fail one allocation after another, and compare a parse that
 * keeps one section with a full parse.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "taorda/quarks/tMemory.h"
#include "tavelshared/ini/tIniText.h"

namespace {

// Lets unique_ptr give the object back through destroy, the counterpart of create, instead of a
// plain delete.
struct tIniDeleter {
  void operator()(tIniText* ini) const { tIniText::destroy(ini); }
};

// Changes one option of the text.
template <class T, class V>
void setOption(tIniText& ini, T tIniOptions::*option, V value) {
  // Works on a copy and hands the whole set back, so the options changed by earlier calls stay as
  // they are.
  tIniOptions options = ini.options();
  options.*option = static_cast<T>(value);
  ini.setOptions(options);
}

// One line per section and key: "[name]line" and "name@line=value", with the
// remembered quote character before the '=' when there is one.
std::string dump(const tIniText& ini) {
  std::string out;
  for (const tIniSection* s : ini.sectionList()) {
    out += "[" + std::string(s->name) + "]" + std::to_string(s->line) + "\n";
    for (const tIniKey* k : s->keys) {
      std::string q = k->quote ? " " + std::string(1, static_cast<char>(k->quote)) : "";
      out += std::string(k->name) + "@" + std::to_string(k->line) + q + "=" + k->value + "\n";
    }
  }
  return out;
}

// The result is built from pointer and size, so a NUL inside the text would not cut it short. The
// code is passed on only to callers that ask for it.
std::string text(const tIniText& ini, i32* code = nullptr) {
  tString out;
  i32 c = ini.toText(out);
  if (code) *code = c;
  return std::string(out.cStr(), out.size());
}

// The process id keeps test runs that share the temporary directory from using each other's files.
std::string tempPath(const char* stem) {
  return std::string(::testing::TempDir()) + stem + std::to_string(getpid());
}

// Test double for the file services: records what save hands over.
struct tCaptureSink : iIniSink {
  // Path and bytes are copied, so they can be checked after save has returned. Setting answer to
  // an error shows what save makes of a failing sink.
  i32 writeFile(const char* path, const u8* bytes, u64 size, u32 flags) override {
    ++calls;
    lastPath = path;
    lastFlags = flags;
    bytesWritten.assign(reinterpret_cast<const char*>(bytes), size);
    return answer;
  }
  int calls = 0;
  i32 answer = 0;
  u32 lastFlags = 0;
  std::string lastPath;
  std::string bytesWritten;
};

// Plain file writer so that saved text can be loaded back through a real file.
struct tPlainFileSink : iIniSink {
  i32 writeFile(const char* path, const u8* bytes, u64 size, u32) override {
    FILE* f = fopen(path, "wb");
    if (!f) return kIniCannotOpenForWrite;
    bool ok = fwrite(bytes, 1, size, f) == size;
    // fclose comes first in the condition, so the file is closed even after a short write, and an
    // error that only shows up while flushing still counts as a failure.
    return (fclose(f) == 0 && ok) ? 0 : kIniWriteFailed;
  }
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// A literal with its NUL bytes.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  // N counts the NUL the language appends, so N - 1 drops that one and keeps those inside.
  // Building from the pointer alone would stop at the first of them.
  return std::string(s, N - 1);
}

// One input seen from two sides: what the parse stored, with line numbers and quotes, and what is
// written from it afterwards.
struct tLineFormCase {
  const char* name;
  u32 parseFlags;
  u32 saveFlags;
  std::string input;
  i32 parseCode;
  std::string parsed;  // dump after the parse
  std::string saved;   // toText with no line limit
};

// Parse flags add up: 3 is 2 with 1 for keeping empty values, 6 is 2 with 4 for single quotes, and
// 10 is 2 with 8 for colon separators and for keys that come before any section. Among the save
// flags, 1 writes the UTF-8 mark and 8 puts blanks around the equals sign.
std::vector<tLineFormCase> lineFormCases() {
  const std::string longValue = repeat('v', 3000);
  // Places a CR as the last byte of the first block and its LF as the first of the next.
  const std::string padKey = "[S]\r\nk=" + repeat('p', kIniReadBlockSize - 8);
  const std::string acrossBlocks = padKey + "\r\nn=1\r\n";
  return {
      {"crlf section and key", 2, 0, "[General]\r\nRpcTimeout = 15\r\n", 0,
       "[General]1\nRpcTimeout@2=15\n", "[General]\r\nRpcTimeout=15\r\n\r\n"},
      {"empty value ignored by default", 2, 0, "[S]\r\nk=\r\n", 0, "[S]1\n", "[S]\r\n\r\n"},
      {"empty value kept with flag 1", 3, 0, "[S]\r\nk =  \r\n", 0, "[S]1\nk@2=\n",
       "[S]\r\nk=\r\n\r\n"},
      {"double quotes stripped and remembered", 2, 8, "[S]\nk = \"a b\"\n", 0, "[S]1\nk@2 \"=a b\n",
       "[S]\r\nk = \"a b\"\r\n\r\n"},
      {"single quotes kept without flag 4", 2, 0, "[S]\nk='a'\n", 0, "[S]1\nk@2='a'\n",
       "[S]\r\nk='a'\r\n\r\n"},
      {"single quotes stripped with flag 4", 6, 0, "[S]\nk='a'\n", 0, "[S]1\nk@2 '=a\n",
       "[S]\r\nk='a'\r\n\r\n"},
      {"a lone quote is no pair", 2, 0, "[S]\nk=\"\nj=\"x\n", 0, "[S]1\nk@2=\"\nj@3=\"x\n",
       "[S]\r\nk=\"\r\nj=\"x\r\n\r\n"},
      {"keys before any section are dropped", 2, 0, "a=1\n[S]\nb=2\n", 0, "[S]2\nb@3=2\n",
       "[S]\r\nb=2\r\n\r\n"},
      {"keys before any section go to (null) with flag 8", 10, 0, "a=1\n[S]\nb=2\n", 0,
       "[(null)]-1\na@1=1\n[S]2\nb@3=2\n", "a=1\r\n\r\n[S]\r\nb=2\r\n\r\n"},
      {"colon separators with flag 8", 10, 0, "[S]\na: 1\nb:= 2\nc=x:y\n", 0,
       "[S]1\na@2=1\nb@3=2\nc@4=x:y\n", "[S]\r\na=1\r\nb=2\r\nc=x:y\r\n\r\n"},
      {"colon is part of the key without flag 8", 2, 0, "[S]\na: 1\nb:=2\n", 0, "[S]1\nb:@3=2\n",
       "[S]\r\nb:=2\r\n\r\n"},
      {"comments and unparsable lines vanish", 2, 0,
       "; top\n[S]\n  ; k=1\n[open\n[ ]\n=v\nnoeq\n k = v \n", 0, "[S]2\nk@8=v\n",
       "[S]\r\nk=v\r\n\r\n"},
      {"header text after the bracket is ignored", 2, 0, "[ Sec  ] tail\nk=v\n", 0,
       "[Sec]1\nk@2=v\n", "[Sec]\r\nk=v\r\n\r\n"},
      {"lf, cr, lf cr and nul end lines", 2, 0, bytes("[S]\ra=1\n\rb=2\0c=3\r\rd=4"), 0,
       "[S]1\na@2=1\nb@3=2\nc@4=3\nd@6=4\n", "[S]\r\na=1\r\nb=2\r\nc=3\r\nd=4\r\n\r\n"},
      {"repeated section and key update the first", 2, 0, "[S]\na=1\n[T]\n[s]\nA=2\nb=3\n", 0,
       "[S]4\na@5=2\nb@6=3\n[T]3\n", "[S]\r\na=2\r\nb=3\r\n\r\n[T]\r\n\r\n"},
      {"utf-8 mark is skipped", 2, 1, "\xEF\xBB\xBF[S]\nk=v\n", 0, "[S]1\nk@2=v\n",
       "\xEF\xBB\xBF[S]\r\nk=v\r\n\r\n"},
      {"utf-16 le mark", 2, 0, bytes("\xFF\xFE[\0S\0]\0"), -3, "", ""},
      {"utf-16 be mark", 2, 0, bytes("\xFE\xFF\0["), -3, "", ""},
      {"utf-32 be mark", 2, 0, bytes("\0\0\xFE\xFF"), -3, "", ""},
      {"two bytes that are only a utf-16 mark", 2, 0, "\xFF\xFE", -3, "", ""},
      {"a line longer than a block", 2, 0, "[S]\nk=" + longValue + "\nn=1", 0,
       "[S]1\nk@2=" + longValue + "\nn@3=1\n", "[S]\r\nk=" + longValue + "\r\nn=1\r\n\r\n"},
      {"cr lf split across two blocks", 2, 0, acrossBlocks, 0,
       "[S]1\nk@2=" + repeat('p', kIniReadBlockSize - 8) + "\nn@3=1\n",
       "[S]\r\nk=" + repeat('p', kIniReadBlockSize - 8) + "\r\nn=1\r\n\r\n"},
      {"split keys joined on load", 2, 0,
       "[S]\nK Line0001=ab\nK Line0002=cd\nK Line0003=e\nX Line0002=q\nM=1\nY Line0002=r\n"
       "Z Line0001=z\nL=1\n",
       0, "[S]1\nK@2=abcdeq\nM@6=1\nY Line0002@7=r\nZ@8=z\nL@9=1\n",
       "[S]\r\nK=abcdeq\r\nM=1\r\nY Line0002=r\r\nZ=z\r\nL=1\r\n\r\n"},
      {"suffixes that are no line numbers", 2, 0,
       "[S]\nA Line=1\nB Line1x=2\nC Line99999999999=3\nD Line0001=4\n", 0,
       "[S]1\nA Line@2=1\nB Line1x@3=2\nC Line99999999999@4=3\nD@5=4\n",
       "[S]\r\nA Line=1\r\nB Line1x=2\r\nC Line99999999999=3\r\nD=4\r\n\r\n"},
  };
}

TEST(IniText, LineFormsThroughParseAndSave) {
  for (const tLineFormCase& c : lineFormCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<tIniText, tIniDeleter> ini(tIniText::create());
    ASSERT_TRUE(ini);
    setOption(*ini.get(), &tIniOptions::parseFlags, c.parseFlags);
    setOption(*ini.get(), &tIniOptions::saveFlags, c.saveFlags);
    // Without this the long values would be split into numbered keys, and the saved text would no
    // longer mirror the parsed lines.
    setOption(*ini.get(), &tIniOptions::maxLineLength, kIniNoLineLimit);
    // UTF-16 and UTF-32 marks are refused with -3 and leave a new object empty, even when the
    // input is only the two bytes of the mark.
    EXPECT_EQ(ini->parseText(c.input.data(), c.input.size()), c.parseCode);
    EXPECT_EQ(dump(*ini), c.parsed);
    // Keys stored under (null) are written back at the top without a header, so that name never
    // appears in the file.
    EXPECT_EQ(text(*ini), c.saved);
  }
}

// The mark is checked before the old contents are given up, so a refused text changes nothing. A
// text that is accepted replaces the earlier sections instead of adding to them.
TEST(IniText, RejectedMarkKeepsTheSectionsAlreadyLoaded) {
  tAutoIniText ini;
  ASSERT_EQ(ini->parseText("[S]\nk=v\n", 8), 0);
  EXPECT_EQ(ini->parseText("\xFF\xFE", 2), -3);
  EXPECT_EQ(dump(*ini.get()), "[S]1\nk@2=v\n");
  EXPECT_EQ(ini->parseText("[T]\n", 4), 0);
  EXPECT_EQ(dump(*ini.get()), "[T]1\n");
}

// quote holds a character code, 0x22 for the double quote or 0 for none. A splitChar of 0 leaves
// only the length to decide where a value is cut.
struct tSplitCase {
  const char* name;
  std::string key;
  std::string value;
  u32 quote;
  u32 maxLineLength;
  i32 splitChar;
  u32 saveFlags;
  i32 code;
  std::string saved;
};

// With a split character, each piece ends after the last one that fits. A limit of 20 leaves 7
// characters, so aa;bb;cc breaks after aa;bb; and not in the middle of cc. A stretch without that
// character is cut at the full 7.
TEST(IniText, LongValuesSplitIntoNumberedKeysAndJoinBack) {
  // The prefix with key, number and spaced equals sign takes 13 of the 80 characters, leaving 67.
  // 200 characters therefore fall into 67, 67 and 66. The CR LF does not count towards the limit.
  const std::string v200 = repeat('a', 67) + repeat('b', 67) + repeat('c', 66);
  // LongName with its number and separator already takes 20 characters. At a limit of 20 no room
  // is left for even one character of the value, so the result is -2 instead of a line that is too
  // long.
  const std::vector<tSplitCase> cases = {
      {"200 characters at 80", "K", v200, 0, 80, 0, 8, 0,
       "[S]\r\nK Line0001 = " + repeat('a', 67) + "\r\nK Line0002 = " + repeat('b', 67) +
           "\r\nK Line0003 = " + repeat('c', 66) + "\r\n\r\n"},
      {"a line of exactly the limit stays whole", "K", repeat('x', 76), 0, 80, 0, 8, 0,
       "[S]\r\nK = " + repeat('x', 76) + "\r\n\r\n"},
      {"a quoted line of exactly the limit", "Key", "0123456789", 0x22, 16, 0, 0, 0,
       "[S]\r\nKey=\"0123456789\"\r\n\r\n"},
      {"quoted pieces", "Ke", "abcdefghijklmnop", 0x22, 19, 0, 0, 0,
       "[S]\r\nKe Line0001=\"abc\"\r\nKe Line0002=\"def\"\r\nKe Line0003=\"ghi\"\r\n"
       "Ke Line0004=\"jkl\"\r\nKe Line0005=\"mno\"\r\nKe Line0006=\"p\"\r\n\r\n"},
      {"split after the last split character", "K", "aa;bb;cc;dd;ee;ff", 0, 20, ';', 8, 0,
       "[S]\r\nK Line0001 = aa;bb;\r\nK Line0002 = cc;dd;\r\nK Line0003 = ee;ff\r\n\r\n"},
      {"split character absent from the room", "K", "aaaaaaaaaaaa;bbbbb", 0, 20, ';', 8, 0,
       "[S]\r\nK Line0001 = aaaaaaa\r\nK Line0002 = aaaaa;\r\nK Line0003 = bbbbb\r\n\r\n"},
      {"a name that leaves no room", "LongName", "value-value", 0, 20, 0, 8, -2, ""},
      {"a zero limit", "K", "v", 0, 0, 0, 0, -2, ""},
  };
  for (const tSplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    tAutoIniText ini;
    setOption(*ini.get(), &tIniOptions::maxLineLength, c.maxLineLength);
    setOption(*ini.get(), &tIniOptions::splitChar, c.splitChar);
    setOption(*ini.get(), &tIniOptions::saveFlags, c.saveFlags);
    ASSERT_EQ(ini->setValue("S", c.key.c_str(), c.value.c_str(), c.quote), 1);
    i32 code = 0;
    std::string saved = text(*ini.get(), &code);
    EXPECT_EQ(code, c.code);
    // A refused layout has no text worth comparing and nothing to read back.
    if (c.code != 0) continue;
    EXPECT_EQ(saved, c.saved);
    // The pieces must come back as a single key with the original name, value and quote, so
    // splitting stays invisible to readers.
    tAutoIniText back;
    ASSERT_EQ(back->parseText(saved.data(), saved.size()), 0);
    ASSERT_EQ(back->sectionList().size(), 1u);
    ASSERT_EQ(back->sectionList()[0]->keys.size(), 1u);
    EXPECT_STREQ(back->sectionList()[0]->keys[0]->name, c.key.c_str());
    EXPECT_EQ(back->sectionList()[0]->keys[0]->value, c.value);
    EXPECT_EQ(back->sectionList()[0]->keys[0]->quote, c.quote);
  }
}

// The layout the host settings write: General numbers and texts, then Alias<n>.
void fillSettings(tIniText& ini) {
  const char* numbers[][2] = {{"MajorVersion", "17"},
                              {"MinorVersion", "0"},
                              {"oldestCompatibleMajorVersion", "15"},
                              {"oldestCompatibleMinorVersion", "0"}};
  // Numbers and booleans are stored with quote 0 and texts with 0x22, which decides how each of
  // them looks in the file.
  for (auto& n : numbers) ASSERT_EQ(ini.setValue("General", n[0], n[1], 0), 1);
  char* escaped = nullptr;
  ASSERT_EQ(iniEscapeValue("+*", &escaped), 0);
  ASSERT_EQ(ini.setValue("General", "DeviceAccess", escaped, 0x22), 1);
  // The escaped text belongs to the caller. Freeing it before the save is possible because
  // setValue keeps its own copy.
  freeOwnedBuffer(reinterpret_cast<void**>(&escaped));
  ASSERT_EQ(iniEscapeValue("VEL0;vel://h/VEL1;\"q\"\\", &escaped), 0);
  ASSERT_EQ(ini.setValue("General", "RecentDevices", escaped, 0x22), 1);
  freeOwnedBuffer(reinterpret_cast<void**>(&escaped));
  ASSERT_EQ(ini.setValue("General", "RpcTimeout", "15", 0), 1);
  ASSERT_EQ(ini.setValue("Alias0", "Alias", "bench", 0x22), 1);
  ASSERT_EQ(ini.setValue("Alias0", "PersistentToken", "0x1F2E3D4C", 0x22), 1);
  ASSERT_EQ(ini.setValue("Alias0", "Local", "True", 0), 1);
  ASSERT_EQ(ini.setValue("Alias1", "Alias", "far", 0x22), 1);
  ASSERT_EQ(ini.setValue("Alias1", "PersistentToken", "vel://h/VEL3", 0x22), 1);
  ASSERT_EQ(ini.setValue("Alias1", "Local", "False", 0), 1);
}

// The value with q in quotes and a final backslash appears in the file with a backslash before
// each of these characters; this literal doubles them once more for the compiler.
const char kSettingsGolden[] =
    "[General]\r\n"
    "MajorVersion=17\r\n"
    "MinorVersion=0\r\n"
    "oldestCompatibleMajorVersion=15\r\n"
    "oldestCompatibleMinorVersion=0\r\n"
    "DeviceAccess=\"+*\"\r\n"
    "RecentDevices=\"VEL0;vel://h/VEL1;\\\"q\\\"\\\\\"\r\n"
    "RpcTimeout=15\r\n"
    "\r\n"
    "[Alias0]\r\n"
    "Alias=\"bench\"\r\n"
    "PersistentToken=\"0x1F2E3D4C\"\r\n"
    "Local=True\r\n"
    "\r\n"
    "[Alias1]\r\n"
    "Alias=\"far\"\r\n"
    "PersistentToken=\"vel://h/VEL3\"\r\n"
    "Local=False\r\n"
    "\r\n";

TEST(IniText, SettingsLayoutSavesGoldenBytesAndReadsBack) {
  tAutoIniText ini;
  fillSettings(*ini.get());
  setOption(*ini.get(), &tIniOptions::maxLineLength, kIniNoLineLimit);
  // Neither flag changes the text: there is no mark and no blank around the equals sign. They only
  // concern how the sink writes, so save has to hand them on, and together they make 34.
  setOption(*ini.get(), &tIniOptions::saveFlags, kIniSaveSafe | kIniSaveFlushToDisk);
  tCaptureSink sink;
  ASSERT_EQ(ini->save("/settings/tavel.ini", sink), 0);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.lastPath, "/settings/tavel.ini");
  EXPECT_EQ(sink.lastFlags, 34u);
  EXPECT_EQ(sink.bytesWritten, kSettingsGolden);

  std::string path = tempPath("ini_settings");
  tPlainFileSink fileSink;
  ASSERT_EQ(ini->save(path.c_str(), fileSink), 0);
  tAutoIniText back;
  ASSERT_EQ(back->load(path.c_str()), 0);
  u32 number = 0;
  // The file spells the key MajorVersion; lookups ignore case unless the option says otherwise.
  EXPECT_EQ(back->getGeneralInt("majorversion", number), 1);
  EXPECT_EQ(number, 17u);
  const char* value = nullptr;
  EXPECT_EQ(back->getString("General", "RecentDevices", &value), 1);
  // The file holds the escaped form, and getString gives back the plain one with its quotes and
  // single backslash.
  EXPECT_STREQ(value, "VEL0;vel://h/VEL1;\"q\"\\");
  // Starts at 7 so that the 0 read for False is known to have been written.
  u32 local = 7;
  EXPECT_EQ(back->getLocalBool("Alias1", local), 1);
  EXPECT_EQ(local, 0u);
  EXPECT_EQ(back->getString("Alias1", "PersistentToken", &value), 1);
  EXPECT_STREQ(value, "vel://h/VEL3");
  unlink(path.c_str());
}

// The text mixes keys before any header, a loaded section and two sections made in memory. Flag 16
// writes blank lines only next to the new ones, so the loaded part comes out as it was read.
TEST(IniText, SaveFlagsShapeTheText) {
  const std::string loaded = "a=1\r\n[Old]\r\nk=v\r\n";
  struct tCase {
    const char* name;
    u32 flags;
    std::string saved;
  } cases[] = {
      {"blank line after every section", 0,
       "a=1\r\n\r\n[Old]\r\nk=v\r\n\r\n[New]\r\nn=1\r\n\r\n[New2]\r\nm=2\r\n\r\n"},
      {"blank lines only around sections made in memory", 16,
       "a=1\r\n[Old]\r\nk=v\r\n\r\n[New]\r\nn=1\r\n\r\n[New2]\r\nm=2\r\n\r\n"},
      {"mark and spaced separator", 1 | 8,
       "\xEF\xBB\xBF"
       "a = 1\r\n\r\n[Old]\r\nk = v\r\n\r\n[New]\r\nn = 1\r\n\r\n[New2]\r\nm = 2\r\n\r\n"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    tAutoIniText ini;
    // Includes 8, since a=1 stands before any header and would otherwise be dropped.
    setOption(*ini.get(), &tIniOptions::parseFlags, 2 | 8);
    ASSERT_EQ(ini->parseText(loaded.data(), loaded.size()), 0);
    ASSERT_EQ(ini->setValue("New", "n", "1", 0), 1);
    ASSERT_EQ(ini->setValue("New2", "m", "2", 0), 1);
    setOption(*ini.get(), &tIniOptions::saveFlags, c.flags);
    EXPECT_EQ(text(*ini.get()), c.saved);
  }
}

TEST(IniText, SaveRefusesBeforeReachingTheSink) {
  tAutoIniText ini;
  ASSERT_EQ(ini->setValue("S", "AVeryLongKeyName", "vvvvv", 0), 1);
  // The key has 16 characters, so the line needs 24 and must be split, but the numbered name alone
  // takes 25. No piece can fit within 20.
  setOption(*ini.get(), &tIniOptions::maxLineLength, 20);
  tCaptureSink sink;
  // The unusable path is reported even though the text could not be rendered either, so the path
  // takes precedence over the layout.
  EXPECT_EQ(ini->save(nullptr, sink), -22);
  EXPECT_EQ(ini->save("", sink), -22);
  EXPECT_EQ(ini->save("/x/y.ini", sink), -2);
  EXPECT_EQ(sink.calls, 0);
  setOption(*ini.get(), &tIniOptions::maxLineLength, 80);
  // An error from the sink becomes the result of save unchanged.
  sink.answer = kIniNotReplaceable;
  EXPECT_EQ(ini->save("/x/y.ini", sink), -13);
  EXPECT_EQ(sink.calls, 1);
  // No save flags were set in this test, so 14 is what a new object starts with.
  EXPECT_EQ(sink.lastFlags, 14u);
}

TEST(IniText, EscapeRoundTripsEveryByte) {
  std::string all;
  // Starts at 1 because the functions take NUL-terminated text, in which a zero byte would be the
  // end.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  char* escaped = nullptr;
  ASSERT_EQ(iniEscapeValue(all.c_str(), &escaped), 0);
  for (const char* p = escaped; *p; ++p) {
    u8 c = static_cast<u8>(*p);
    EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control byte left in the escaped text: " << int(c);
  }
  // The escaped text survives a save and a load as a quoted value.
  tAutoIniText ini;
  ASSERT_EQ(ini->setValue("S", "k", escaped, 0x22), 1);
  freeOwnedBuffer(reinterpret_cast<void**>(&escaped));
  // Short enough to split the value into several lines. Pieces are joined on load and decoded only
  // by getString, so an escape does not have to survive as a whole within one line.
  setOption(*ini.get(), &tIniOptions::maxLineLength, 40);
  std::string saved = text(*ini.get());
  tAutoIniText back;
  ASSERT_EQ(back->parseText(saved.data(), saved.size()), 0);
  const char* value = nullptr;
  ASSERT_EQ(back->getString("S", "k", &value), 1);
  EXPECT_EQ(std::string(value), all);
}

// Tab and newline have short escapes, while a carriage return uses the hexadecimal form. Bytes
// from 0x80 up pass unchanged, so UTF-8 text stays readable in the file.
TEST(IniText, EscapeAndUnescapeForms) {
  struct tCase {
    const char* plain;
    const char* escaped;
  } both[] = {{"\t\r\\", "\\t\\x0d\\\\"},
              {"a\nb\"c", "a\\nb\\\"c"},
              {"\x7F\x01\xC3\xA9", "\\x7f\\x01\xC3\xA9"}};
  for (const tCase& c : both) {
    SCOPED_TRACE(c.escaped);
    char* out = nullptr;
    ASSERT_EQ(iniEscapeValue(c.plain, &out), 0);
    EXPECT_STREQ(out, c.escaped);
    // Each call hands over a new buffer, so the first one has to be released before out is used
    // again.
    freeOwnedBuffer(reinterpret_cast<void**>(&out));
    ASSERT_EQ(iniUnescapeValue(c.escaped, &out), 0);
    EXPECT_STREQ(out, c.plain);
    freeOwnedBuffer(reinterpret_cast<void**>(&out));
  }
  // Broken and unknown escapes: never past the end, never an invented byte.
  struct tDecode {
    const char* in;
    const char* out;
  } decodes[] = {
      {"ab\\x", "ab"},  {"ab\\x4", "ab"},     {"ab\\x4F", "abO"},
      {"\\x4Fz", "Oz"}, {"end\\", "end"},     {"\\q\\\\\\", "q\\"},
      {"\\xg1", "xg1"}, {"\\x1\\n", "x1\n"},  {"bare\"quote", "bare\"quote"},
      {"\\X41", "X41"}, {"\\u00e9", "u00e9"},
  };
  // A hexadecimal escape needs two digits. When the text ends too early, the whole escape
  // disappears, so ab\x4 gives ab. When a wrong character follows, only the backslash goes and the
  // rest is read as text: \xg1 gives xg1. Unknown letters also lose just their backslash, and the
  // capital X counts as unknown.
  for (const tDecode& d : decodes) {
    SCOPED_TRACE(d.in);
    char* out = nullptr;
    ASSERT_EQ(iniUnescapeValue(d.in, &out), 0);
    EXPECT_STREQ(out, d.out);
    freeOwnedBuffer(reinterpret_cast<void**>(&out));
  }
}

// Numbers are whole decimal values up to 4294967295. Blanks around them, one plus sign and leading
// zeros are accepted, so 22 digits that make 42 are fine, but a minus sign is refused even before
// 0.
TEST(IniText, NumberAndBooleanReaders) {
  struct tNumber {
    const char* value;
    i32 code;
    u32 out;
  } numbers[] = {
      {"15", 1, 15},
      {" +7 ", 1, 7},
      {"4294967295", 1, 4294967295u},
      {"4294967296", -5022, 0},
      {"99999999999999999999999", -5022, 0},
      {"0000000000000000000042", 1, 42},
      {"-0", -5022, 0},
      {"-5", -5022, 0},
      {"+-5", -5022, 0},
      {"12abc", -5022, 0},
      {"1 2", -5022, 0},
      {"+", -5022, 0},
      {"0x10", -5022, 0},
      {"", 0, 0},
  };
  for (const tNumber& n : numbers) {
    SCOPED_TRACE(n.value);
    tAutoIniText ini;
    // 3 keeps empty values, so the last row reaches the reader as a key without text. It is
    // answered with 0, like a missing key, not as a malformed number.
    setOption(*ini.get(), &tIniOptions::parseFlags, 3);
    std::string t = std::string("[General]\nN = ") + n.value + "\n";
    ASSERT_EQ(ini->parseText(t.data(), t.size()), 0);
    // Any result other than 1 must leave this value alone, so callers can put their default there
    // beforehand.
    u32 out = 12345;
    EXPECT_EQ(ini->getGeneralInt("n", out), n.code);
    EXPECT_EQ(out, n.code == 1 ? n.out : 12345u);
  }
  struct tBool {
    const char* value;
    i32 code;
    u32 out;
  } bools[] = {{"True", 1, 1},    {"tRUE", 1, 1},      {"False", 1, 0}, {"\" false \"", 1, 0},
               {"yes", -5024, 9}, {"Truer", -5024, 9}, {"", 0, 9}};
  // Case is ignored and the match must be complete, so Truer fails. In the quoted row the blanks
  // inside the quotes are dropped before the comparison.
  for (const tBool& b : bools) {
    SCOPED_TRACE(b.value);
    tAutoIniText ini;
    setOption(*ini.get(), &tIniOptions::parseFlags, 3);
    std::string t = std::string("[Alias0]\nLocal=") + b.value + "\n";
    ASSERT_EQ(ini->parseText(t.data(), t.size()), 0);
    u32 out = 9;
    EXPECT_EQ(ini->getLocalBool("alias0", out), b.code);
    EXPECT_EQ(out, b.out);
  }
  // Nothing was parsed, so a missing section is reported as 0 just like a missing key, and out
  // keeps its value.
  tAutoIniText empty;
  u32 out = 3;
  EXPECT_EQ(empty->getGeneralInt("N", out), 0);
  EXPECT_EQ(empty->getLocalBool("Alias0", out), 0);
  EXPECT_EQ(out, 3u);
}

TEST(IniText, LookupsAndChanges) {
  tAutoIniText ini;
  const std::string t = "[General]\nRpcTimeout=15\n[Aliases]\na=VEL0\nb=\"vel://h/VEL1\"\n";
  ASSERT_EQ(ini->parseText(t.data(), t.size()), 0);

  const char* value = nullptr;
  // Blanks around the name and differences in case do not matter here.
  EXPECT_EQ(ini->getString("  general ", "RPCTIMEOUT", &value), 1);
  EXPECT_STREQ(value, "15");
  EXPECT_EQ(ini->getString("General", "Missing", &value), 0);
  // A miss clears the pointer, so the text found by the previous lookup cannot be taken for the
  // answer.
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(ini->getString("Nowhere", "RpcTimeout", &value), 0);
  setOption(*ini.get(), &tIniOptions::caseSensitive, 1);
  EXPECT_EQ(ini->getString("general", "RpcTimeout", &value), 0);
  EXPECT_EQ(ini->getString("General", "RpcTimeout", &value), 1);
  setOption(*ini.get(), &tIniOptions::caseSensitive, 0);

  // Alias positions count from 1. With two keys in the section, 0 and 3 are the nearest values
  // outside the range.
  for (u32 index : {0u, 3u}) EXPECT_EQ(ini->getAliasByIndex(index, &value), 0);
  EXPECT_EQ(ini->getAliasByIndex(2, &value), 1);
  EXPECT_STREQ(value, "vel://h/VEL1");

  // The string buffer follows large and small values.
  const std::string big = repeat('z', 5000);
  ASSERT_EQ(ini->setValue("General", "Big", big.c_str(), 0), 1);
  EXPECT_EQ(ini->getString("General", "Big", &value), 1);
  EXPECT_EQ(std::string(value), big);
  // 5000 characters and the NUL. The next small value brings the buffer back to 256 bytes, so one
  // large value does not hold its memory for good.
  EXPECT_EQ(ini->stringBufferSize(), 5001u);
  EXPECT_EQ(ini->getString("General", "RpcTimeout", &value), 1);
  EXPECT_STREQ(value, "15");
  EXPECT_EQ(ini->stringBufferSize(), 256u);

  // The cast gives the three entries one type, which the braced list needs in order to compile.
  // Names that are empty, blank or null are refused with -6.
  for (const char* blank : {"", "   ", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(ini->setValue(blank, "k", "v", 0), -6);
    EXPECT_EQ(ini->setValue("S", blank, "v", 0), -6);
  }

  ASSERT_EQ(ini->setValue(" General ", " rpctimeout ", "  20  ", 0x22), 1);
  tIniKey* key = tIniText::findKey(ini->findSection("General"), 0, "RpcTimeout");
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->value, "20");
  EXPECT_EQ(key->quote, 0x22u);
  EXPECT_EQ(key->line, 2);
  // Now setValue appends instead of replacing. General then holds RpcTimeout, Big and a second
  // RpcTimeout, and lookups still return the first, which is 20. The section itself is reused, so
  // the list does not grow.
  setOption(*ini.get(), &tIniOptions::replaceExisting, 0);
  ASSERT_EQ(ini->setValue("General", "RpcTimeout", "30", 0), 1);
  EXPECT_EQ(ini->findSection("General")->keys.size(), 3u);
  EXPECT_EQ(ini->getString("General", "RpcTimeout", &value), 1);
  EXPECT_STREQ(value, "20");
  EXPECT_EQ(ini->sectionList().size(), 2u);
}

TEST(IniText, LoadFromFiles) {
  tAutoIniText ini;
  EXPECT_EQ(ini->load(nullptr), -22);
  EXPECT_EQ(ini->load(""), -22);
  EXPECT_EQ(ini->load("/nonexistent-dir/tavel.ini"), -22);
  // A directory exists but is not a regular file, which gives -5001 where a missing path gives
  // -22.
  EXPECT_EQ(ini->load(::testing::TempDir().c_str()), -5001);
  std::string fifo = tempPath("ini_fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so the load has
  // to refuse it without waiting.
  EXPECT_EQ(ini->load(fifo.c_str()), -5001);
  unlink(fifo.c_str());

  // Many blocks, lines of every length around the block size, mixed line ends.
  std::string content;
  std::string expected;
  const char* ends[] = {"\r\n", "\n", "\r", "\n\r"};
  content += "\xEF\xBB\xBF[S]\r\n";
  expected += "[S]1\n";
  for (int i = 0; i < 40; ++i) {
    std::string value = repeat(static_cast<char>('a' + i % 26), 2070 + i);
    content += "k" + std::to_string(i) + "=" + value + ends[i % 4];
    expected += "k" + std::to_string(i) + "@" + std::to_string(i + 2) + "=" + value + "\n";
  }
  std::string path = tempPath("ini_blocks");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(path, std::ios::binary) << content;
  ASSERT_EQ(ini->load(path.c_str()), 0);
  EXPECT_EQ(dump(*ini.get()), expected);
  unlink(path.c_str());
}

// Every allocation in turn fails: each operation reports -12 or succeeds, and
// nothing leaks (LeakSanitizer checks at exit) or dangles.
int gFailAt = -1;
int gAllocations = 0;
// Counts each request and refuses only the one whose number equals gFailAt. With 0 the first
// allocation fails, with 1 the second, and all others go through.
bool failNth(u64) { return gAllocations++ == gFailAt; }

TEST(IniText, MemoryExhaustionAtEveryAllocation) {
  // The input covers keys before a header, quotes, joined lines, a long value and a repeated
  // section, so many different allocations get their turn to fail.
  const std::string input = std::string("x=0\n[A]\nj=\"v\"\nK Line0001=a\nK Line0002=b\n[B]\n") +
                            "w=" + repeat('w', 600) + "\n[a]\nj=2\n";
  bool sawFailure = false;
  for (gFailAt = 0;; ++gFailAt) {
    gAllocations = 0;
    // The calls below run even if an earlier one failed, because the object must stay usable after
    // running out of memory.
    setAllocationFaultHook(failNth);
    tIniText* ini = tIniText::create();
    i32 parsed = ini ? ini->parseText(input.data(), input.size()) : -12;
    i32 set = ini ? ini->setValue("C", "n", "1", 0) : -12;
    const char* value = nullptr;
    i32 got = ini ? ini->getString("A", "K", &value) : -12;
    tString out;
    i32 rendered = ini ? ini->toText(out) : -12;
    // Taken off before the checks and the destroy, which should not meet a refused allocation
    // themselves.
    setAllocationFaultHook(nullptr);
    for (i32 code : {parsed, rendered}) EXPECT_TRUE(code == 0 || code == -12) << code;
    EXPECT_TRUE(set == 1 || set == -12) << set;
    // 0 is a valid answer too: if the parse ran out of memory, the key may not be there.
    EXPECT_TRUE(got == 1 || got == 0 || got == -12) << got;
    if (ini && set == -12) {
      // A failed setValue must not leave a half-made section behind.
      EXPECT_EQ(ini->findSection("C"), nullptr);
    }
    tIniText::destroy(ini);
    // Everything succeeded, so gFailAt has passed the last allocation and the search is complete.
    // sawFailure guards against a hook that was never called, which would end the loop on its
    // first pass.
    if (parsed == 0 && set == 1 && got == 1 && rendered == 0 && ini) {
      EXPECT_TRUE(sawFailure);
      tAutoIniText check;
      ASSERT_EQ(check->parseText(input.data(), input.size()), 0);
      EXPECT_EQ(check->getString("A", "K", &value), 1);
      EXPECT_STREQ(value, "ab");
      break;
    }
    sawFailure = true;
    // Stops the test if success never comes, for instance because a call keeps failing for another
    // reason.
    ASSERT_LT(gFailAt, 10000);
  }
}

}  // namespace

namespace {

// The first section of the list whose name matches, as a plain scan finds it.
const tIniSection* firstNamed(const tIniText& ini, const char* name) {
  // When case counts, blanks count as well: strcmp finds nothing for a probe with blanks around
  // it, and the lookup under test has to agree.
  for (const tIniSection* s : ini.sectionList())
    if (ini.options().caseSensitive ? strcmp(s->name, name) == 0
                                    : iniCompareNames(s->name, name) == 0)
      return s;
  return nullptr;
}

// Enough sections to grow the name index several times, each name repeated
// later in another letter case and with blanks around it.
std::string manySections(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += "[Alias" + std::to_string(i) + "]\r\nA=" + std::to_string(i) + "\r\n";
  // Each of these headers differs from the first in case and blanks. They merge only if names are
  // compared the loose way.
  for (int i = 0; i < count; i += 7) out += "[ aLIAS" + std::to_string(i) + "\t]\r\nB=x\r\n";
  return out;
}

}  // namespace

TEST(IniText, SectionLookupsAgreeWithTheListOrder) {
  const std::string input = manySections(300);
  const char* probes[] = {"Alias0",   " alias7 ", "ALIAS299\t", "Alias300", "Alias 1",
                          "alias14x", ""};
  // 300 names and 43 repeats, for 0, 7 and so on up to 294, make 343 headers. Only replacing with
  // case ignored folds them into 300; each of the other three settings keeps all 343.
  struct tCase {
    u32 replaceExisting;
    u32 caseSensitive;
    u64 sections;  // after the parse
  } cases[] = {{1, 0, 300}, {0, 0, 343}, {1, 1, 343}, {0, 1, 343}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.replaceExisting << c.caseSensitive);
    tAutoIniText ini;
    setOption(*ini.get(), &tIniOptions::replaceExisting, c.replaceExisting);
    setOption(*ini.get(), &tIniOptions::caseSensitive, c.caseSensitive);
    ASSERT_EQ(ini->parseText(input.data(), input.size()), 0);
    ASSERT_EQ(ini->sectionList().size(), c.sections);
    for (const char* probe : probes)
      EXPECT_EQ(ini->findSection(probe), firstNamed(*ini.get(), probe)) << probe;
  }
}

TEST(IniText, RepeatedSectionsMergeWhateverTheirCaseAndBlanks) {
  tAutoIniText ini;
  const std::string input = manySections(300);
  ASSERT_EQ(ini->parseText(input.data(), input.size()), 0);
  const tIniSection* merged = ini->findSection("alias14");
  ASSERT_NE(merged, nullptr);
  EXPECT_STREQ(merged->name, "Alias14");
  ASSERT_EQ(merged->keys.size(), 2u);
  EXPECT_STREQ(merged->keys[1]->name, "B");
  EXPECT_EQ(merged->line, 600 + 2 * 2 + 1);  // the header that came last
  // 15 is not a multiple of 7, so this section was never repeated and must not have picked up a
  // key from a neighbour.
  EXPECT_EQ(ini->findSection("Alias15")->keys.size(), 1u);
}

TEST(IniText, SectionLookupsFollowChangesToTheList) {
  tAutoIniText ini;
  const std::string input = "[One]\nk=1\n[Two]\nk=2\n";
  ASSERT_EQ(ini->parseText(input.data(), input.size()), 0);
  // Sections made in memory, beyond the room the parse sized the index for.
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(ini->setValue(("New" + std::to_string(i)).c_str(), "k", "v", 0), 1);
  // A reference, so the sizes and positions checked below follow each change to the object.
  const tVector<tIniSection*>& sections = ini->sectionList();
  EXPECT_EQ(sections.size(), 102u);
  // Two parsed sections come first, so New57 stands at 2 + 57.
  EXPECT_EQ(ini->findSection("new57"), sections[59]);
  ASSERT_EQ(ini->setValue(" new57 ", "k2", "w", 0), 1);
  EXPECT_EQ(sections.size(), 102u);

  // Reordered: lookups find each section where it went.
  auto rank = [](const tIniSection* s) {
    return iniCompareNames(s->name, "New57") == 0 ? 0u : strcmp(s->name, "Two") == 0 ? 1u : 2u;
  };
  // Lower ranks come first, and equal ranks keep their order: One still precedes New0, and New99
  // stays at the end.
  ASSERT_EQ(ini->orderSections(rank), 0);
  EXPECT_STREQ(sections[0]->name, "New57");
  EXPECT_STREQ(sections[1]->name, "Two");
  EXPECT_STREQ(sections[2]->name, "One");
  EXPECT_STREQ(sections[3]->name, "New0");
  EXPECT_EQ(ini->findSection("two"), sections[1]);
  EXPECT_EQ(ini->findSection("ONE"), sections[2]);
  EXPECT_EQ(ini->findSection("new99"), sections[101]);

  // Removed: gone by name, the rest still found; parsed and made records alike.
  auto dropped = [](const tIniSection* s) {
    return strcmp(s->name, "One") == 0 || (strncmp(s->name, "New", 3) == 0 && s->name[3] == '1');
  };
  ASSERT_EQ(ini->removeSections(dropped), 0);
  // Besides One, the pick takes New1 and New10 to New19, which are 11 sections, so 90 remain.
  EXPECT_EQ(sections.size(), 102u - 1 - 11);
  EXPECT_EQ(ini->findSection("One"), nullptr);
  EXPECT_EQ(ini->findSection("New13"), nullptr);
  EXPECT_STREQ(ini->findSection(" new57 ")->name, "New57");
  EXPECT_STREQ(ini->findSection("New20")->name, "New20");

  // Keys: picked ones to the front in their order, then removed.
  tIniSection* section = ini->findSection("New57");
  ASSERT_EQ(ini->setValue("New57", "k3", "x", 0), 1);
  // Picks names longer than one character. The keys k, k2, k3 become k2, k3, k: the picked ones
  // keep their order and the others follow.
  ASSERT_EQ(ini->moveKeysToFront(section, [](const tIniKey* k) { return k->name[1] != 0; }), 0);
  ASSERT_EQ(section->keys.size(), 3u);
  EXPECT_STREQ(section->keys[0]->name, "k2");
  EXPECT_STREQ(section->keys[1]->name, "k3");
  EXPECT_STREQ(section->keys[2]->name, "k");
  ASSERT_EQ(ini->removeKeys(section, [](const tIniKey* k) { return strcmp(k->name, "k2") == 0; }),
            0);
  ASSERT_EQ(section->keys.size(), 2u);
  const char* value = nullptr;
  EXPECT_EQ(ini->getString("New57", "k2", &value), 0);
  EXPECT_EQ(ini->getString("New57", "k3", &value), 1);
  // A null section, such as a failed lookup gives, counts as nothing to do and not as an error.
  EXPECT_EQ(ini->removeKeys(nullptr, [](const tIniKey*) { return true; }), 0);
  EXPECT_EQ(text(*ini.get()).find("[One]"), std::string::npos);
}

namespace {

// The dump a full parse gives, with the keys of every section not named kept
// left out.
std::string keptDump(const tIniText& full, const char* kept) {
  std::string out;
  for (const tIniSection* s : full.sectionList()) {
    out += "[" + std::string(s->name) + "]" + std::to_string(s->line) + "\n";
    // Uses the comparison the options ask for. When repeated sections are not merged, several
    // entries can match, and the keys of all of them stay in the expected text.
    const bool keep = full.options().caseSensitive ? strcmp(s->name, kept) == 0
                                                   : iniCompareNames(s->name, kept) == 0;
    if (!keep) continue;
    for (const tIniKey* k : s->keys) {
      std::string q = k->quote ? " " + std::string(1, static_cast<char>(k->quote)) : "";
      out += std::string(k->name) + "@" + std::to_string(k->line) + q + "=" + k->value + "\n";
    }
  }
  return out;
}

}  // namespace

// A parse that keeps the keys of one section lists the same sections, with the
// same lines, and reads that section's keys as a full parse does.
TEST(IniText, KeptSectionReadsAsTheFullParse) {
  // A NUL also ends a line, so the header right behind it must be recognised. The length is passed
  // separately below because the array contains that NUL.
  const char withNul[] = "[O]\nx=1\0[General]\nn=1\n\n\n[O]\n[General]\nn=2";
  const std::string inputs[] = {
      "[General]\nA=1\n[Alias0]\nAlias=\"x\"\n[general]\nA=2\nB=3\n",
      "[Alias0]\nAlias=\"x\"\nLocal=True\n\n[Alias1]\nAlias=y\n",
      "k=before\n x : y\n[ General ]\nK Line0001=a\nK Line0002=b\n[O]\nK Line0001=c\n",
      "[O]\n  [General]  \nv=[General]\n[Unclosed\nw=1\r\n\r[GENERAL]\r\nz = \"q\"\n",
      std::string(withNul, sizeof withNul - 1),
      "",
      "no header=1\n;[General]\n",
  };
  // The number packs all settings: the low four bits are the parse flags, bit 4 is replaceExisting
  // and bit 5 is caseSensitive. For example, 37 gives parse flags 5, no replacing and exact case.
  for (u32 flags = 0; flags < 64; ++flags) {
    for (const std::string& input : inputs) {
      SCOPED_TRACE(::testing::Message() << flags << " " << input);
      tAutoIniText full;
      tIniOptions options;
      options.parseFlags = flags & 15;
      options.replaceExisting = (flags >> 4) & 1;
      options.caseSensitive = (flags >> 5) & 1;
      full->setOptions(options);
      ASSERT_EQ(full->parseText(input.data(), input.size()), 0);
      // The section (null) exists only when flag 8 is set and keys come before the first header.
      // In other cases the name matches nothing, and only the section headers are compared.
      for (const char* kept : {"General", "(null)", "O"}) {
        tAutoIniText part;
        options.keptSection = kept;
        part->setOptions(options);
        ASSERT_EQ(part->parseText(input.data(), input.size()), 0);
        // Headers of skipped sections must still be listed with the right lines, so skipping may
        // drop keys but not lose count of lines or miss a header.
        EXPECT_EQ(dump(*part.get()), keptDump(*full.get(), kept)) << kept;
      }
    }
  }
}
