#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tafpga/tBitfileInformation.h"
#include "taorda/quarks/tMemory.h"
#include "tavelshared/tXmlValue.h"
#include "tests/fixtures/bitfile_generator.h"

namespace {

// Binary mode keeps the line ends as stored. A file that cannot be opened gives an empty string
// and no error here.
std::string fixture(const char* name) {
  std::ifstream in(std::string(TAVEL_BITFILE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies by length and does not rely on a closing zero. The marker keeps an absent value apart
// from an empty one.
std::string str(const tXmlText& t) { return t.isSet() ? std::string(t.text, t.length) : "<unset>"; }

// What the device receives: the declaration, the root at level 0, one blank
// per level, into a buffer of exactly the measured size.
template <class Document>
std::string writeDocument(const Document& doc) {
  tXmlFormat format{0, 1};
  u64 n = doc.size(format);
  // write is not told the buffer size, so it must agree with size(). Eight guard bytes behind the
  // measured n catch a longer output; a shorter one leaves 0xEE inside the returned text, which
  // then fails the caller's comparison.
  std::vector<char> buffer(n + 8, '\xEE');
  tStatus status;
  doc.write(format, buffer.data(), status);
  EXPECT_EQ(status.code, 0);
  for (u64 i = n; i < n + 8; ++i) EXPECT_EQ(buffer[i], '\xEE');
  return std::string(buffer.data(), n);
}

std::string writeTemp(const std::string& stem, const std::string& bytes) {
  std::string path = std::string(::testing::TempDir()) + stem + std::to_string(getpid());
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before its path is returned. The caller unlinks it.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(Bitfile, RealisticBitfileReadsBackAndWritesWithoutBitstream) {
  fixture::tGenBitfile g = fixture::generateBitfile(700, 6, 3u << 20);
  std::string path = writeTemp("realistic.bitfile", g.text);
  for (u8 isText : {kBitfileTextInPlace, kBitfilePath, kBitfileTextCopied}) {
    SCOPED_TRACE(isText == kBitfilePath ? "from a file" : "from memory");
    i32 code = 0;
    tBitfileInformation info(isText ? g.text.c_str() : path.c_str(), isText, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(isText == kBitfileTextInPlace, info.text == g.text.c_str()) << "a copy of its own";
    auto& bitfile = info.full.root.content;
    EXPECT_EQ(str(bitfile.BitfileVersion.value), "4.0");
    EXPECT_EQ(str(bitfile.Project.content.TargetClass.value), g.targetClass);
    EXPECT_EQ(str(bitfile.Bitstream.value), g.bitstreamBase64);
    EXPECT_EQ(str(bitfile.Documentation.inner.content.BuildSpecDescription.value),
              "a &lt;test&gt; build");
    EXPECT_EQ(bitfile.Documentation.inner.content.BuildSpecDescription.value.hasReferences, 1);

    const auto& registers = bitfile.VI.content.RegisterList.content;
    ASSERT_EQ(registers.count(), g.registers.size());
    size_t i = 0;
    for (const tBitfileRegister& r : registers.items) {
      const fixture::tGenRegister& want = g.registers[i];
      EXPECT_EQ(str(r.content.Name.value), want.name);
      u32 offset = 0;
      EXPECT_TRUE(tXmlValue::readU32(r.content.Offset.value, offset));
      EXPECT_EQ(offset, want.offset);
      bool timeout = !want.accessMayTimeout;
      EXPECT_TRUE(tXmlValue::readBool(r.content.AccessMayTimeout.value, timeout));
      EXPECT_EQ(timeout, want.accessMayTimeout);
      EXPECT_EQ(r.content.TypedefRelativePath.present != 0, i % 7 == 0);
      ++i;
    }

    auto& results = bitfile.Project.content.CompilationResultsTree.content.content;
    ASSERT_TRUE(results.TaFpga.present);
    const auto& dma = results.TaFpga.inner.content.DmaChannelAllocationList.content;
    i = 0;
    u32 multiplexed = 0;
    for (const tBitfileChannelOrMultiplexedChannel& item : dma.items) {
      if (item.selected == 2) {
        ++multiplexed;
        EXPECT_EQ(str(item.MultiplexedChannel.attributes.value), "Mux \"0\"");
        continue;
      }
      ASSERT_EQ(item.selected, 1);
      const fixture::tGenChannel& want = g.channels[i++];
      const auto& c = item.Channel.content;
      EXPECT_EQ(str(item.Channel.attributes.value), want.name);
      u32 number = 0, elements = 0, base = 0, width = 0;
      EXPECT_TRUE(tXmlValue::readU32(c.Number.value, number));
      EXPECT_TRUE(tXmlValue::readU32(c.NumberOfElements.value, elements));
      EXPECT_TRUE(tXmlValue::readHex(c.BaseAddress.inner.value, base));
      EXPECT_TRUE(tXmlValue::readU32(c.DataType.content.WordLength.value, width));
      EXPECT_EQ(number, want.number);
      EXPECT_EQ(elements, want.elements);
      EXPECT_EQ(base, want.baseAddress);
      EXPECT_EQ(width, want.wordLength);
      EXPECT_EQ(str(c.DataType.content.SubType.value), want.subType);
    }
    EXPECT_EQ(i, g.channels.size());
    EXPECT_EQ(multiplexed, 1u);
    auto& tavel = results.TaVel.inner.content;
    ASSERT_EQ(tavel.Items.count(), 2u);
    EXPECT_EQ(tavel.Items.items.begin()->selected, 1);
    EXPECT_EQ(str(tavel.Version.inner.value), "1");

    info.full.root.content.Bitstream.setOmitted(true);
    EXPECT_EQ(writeDocument(info.full), g.expectedOmitted);
    info.full.root.content.Bitstream.setOmitted(false);
    EXPECT_EQ(writeDocument(info.full), g.expectedWhole);
  }
  unlink(path.c_str());
}

TEST(Bitfile, MinimalBitfileParses) {
  std::string text = fixture("minimal.bitfile");
  i32 code = 0;
  tBitfileInformation info(text.c_str(), 1, &code);
  // The empty BitfileVersion has no '.', which the version check refuses.
  EXPECT_EQ(code, -61070);
  // Parsing the same text directly succeeds, which shows that the code above came from the version
  // check and not from the structure.
  tBitfileDocument doc;
  tXmlParser parser(text.c_str());
  tStatus status;
  ASSERT_TRUE(doc.parse(parser, status));
  EXPECT_TRUE(parser.isStackEmpty());
  EXPECT_FALSE(doc.root.content.Project.content.TargetClass.value.isSet());
  EXPECT_EQ(doc.root.content.VI.content.RegisterList.content.count(), 0u);
  EXPECT_TRUE(doc.root.content.Documentation.present);
}

TEST(Bitfile, GoldenOutputOfASmallBitfile) {
  std::string text = fixture("small.bitfile");
  i32 code = 0;
  tBitfileInformation info(text.c_str(), 1, &code);
  ASSERT_EQ(code, 0);
  info.full.root.content.Bitstream.setOmitted(true);
  EXPECT_EQ(writeDocument(info.full), fixture("small.expected"));
}

// The body of a bitfile around a chosen version and compilation results.
std::string versioned(const std::string& bitfileVersion, const std::string& results) {
  return "<?xml version=\"1.0\"?>\n<Bitfile><BitfileVersion>" + bitfileVersion +
         "</BitfileVersion><SignatureRegister/><SignatureGuids/><SignatureNames/><TimeStamp/>"
         "<CompilationStatus/><BitstreamVersion/><VI/><Project><TargetClass>T</TargetClass>"
         "<AutoRunWhenDownloaded>false</AutoRunWhenDownloaded><CompilationResultsTree>"
         "<CompilationResults>" +
         results +
         "</CompilationResults></CompilationResultsTree></Project><ClientData/>"
         "<Bitstream>AAAA</Bitstream></Bitfile>";
}

// The element is a lower-case version under TaFpga but Version under TaVel. 2 is accepted here,
// while 3 is too new.
const char* const kTaFpga2 = "<TaFpga><DmaChannelAllocationList/><version>2</version></TaFpga>";

// A version that is too new gives -63107 and leaves the full document unparsed; one that cannot be
// read gives -61070 with the document parsed. A missing Version is accepted in TaVel, but an empty
// TaFpga is refused.
TEST(Bitfile, VersionChecks) {
  struct {
    const char* name;
    std::string text;
    i32 code;
    bool fullParsed;
  } cases[] = {
      {"5.1 passes", versioned("5.1", ""), 0, true},
      {"6.0 is too new", versioned("6.0", ""), -63107, false},
      {"huge major", versioned("99999999999999999999999.0", ""), -63107, false},
      {"negative major", versioned("-1.0", ""), -63107, false},
      {"no dot", versioned("5", ""), -61070, true},
      {"nothing before the dot", versioned(".5", ""), -61070, true},
      {"letters count as 0", versioned("abc.1", ""), 0, true},
      {"TaFpga 2", versioned("4.0", kTaFpga2), 0, true},
      {"TaFpga 3",
       versioned("4.0", "<TaFpga><DmaChannelAllocationList/><version>3</version></TaFpga>"), -63107,
       false},
      {"TaFpga x",
       versioned("4.0", "<TaFpga><DmaChannelAllocationList/><version>x</version></TaFpga>"), -61070,
       true},
      {"TaFpga empty tag", versioned("4.0", "<TaFpga/>"), -61070, true},
      {"TaVel 1", versioned("4.0", std::string(kTaFpga2) + "<TaVel><Version>1</Version></TaVel>"),
       0, true},
      {"TaVel 2", versioned("4.0", std::string(kTaFpga2) + "<TaVel><Version>2</Version></TaVel>"),
       -63107, false},
      {"TaVel without Version", versioned("4.0", "<TaVel/>"), 0, true},
      {"TaVel before TaFpga: only TaVel is checked",
       versioned("4.0",
                 "<TaVel><Version>1</Version></TaVel>"
                 "<TaFpga><DmaChannelAllocationList/><version>9</version></TaFpga>"),
       -61070, true},
      {"no Project", "<Bitfile><BitfileVersion>1.0</BitfileVersion></Bitfile>", -61070, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    i32 code = 0;
    tBitfileInformation info(c.text.c_str(), 1, &code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(info.full.parsed(), c.fullParsed);
  }
}

TEST(Bitfile, CallersWordFollowsTheMergeRule) {
  std::string good = versioned("5.1", "");
  std::string tooNew = versioned("7.1", "");
  // An earlier warning of 63033 survives a successful parse but gives way to the error -63107. An
  // earlier error of -1 stays, so the first failure is the one the caller sees.
  struct {
    const std::string* text;
    i32 before;
    i32 after;
  } cases[] = {{&good, 63033, 63033}, {&tooNew, 63033, -63107}, {&tooNew, -1, -1}};
  for (const auto& c : cases) {
    i32 code = c.before;
    tBitfileInformation info(c.text->c_str(), 1, &code);
    EXPECT_EQ(code, c.after);
  }
  // A null code pointer is allowed even when there is an error to report.
  tBitfileInformation quiet(tooNew.c_str(), 1, nullptr);
}

TEST(Bitfile, BrokenBitfilesGiveAClearCode) {
  fixture::tGenBitfile g = fixture::generateBitfile(50, 2, 20000);
  // A reader that recursed once per level would need 200,000 nested calls for this text.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<d>";
  for (int i = 0; i < 200000; ++i) deep += "</d>";
  std::string withDeepClientData = g.text;
  // 12 is the length of the tag, so the nesting goes in right behind it. The generated text must
  // contain each searched string literally.
  withDeepClientData.replace(withDeepClientData.find("<ClientData>") + 12, 0, deep);
  std::string hugeAttribute = g.text;
  // Position 8 is just before the closing bracket of the tag, so the 20 MiB attribute lands inside
  // it.
  hugeAttribute.replace(hugeAttribute.find("<Bitfile>") + 8, 0,
                        " a='" + std::string(20u << 20, 'v') + "'");
  std::string hugeChannelName = g.text;
  // Skips the 6 characters up to the opening quote and replaces the 5 of DMA_0 with 8 MiB. This
  // stays valid and expects 0: length alone is no error.
  hugeChannelName.replace(hugeChannelName.find("name=\"DMA_0\"") + 6, 5,
                          std::string(8u << 20, 'n'));
  std::string unbalanced = g.text;
  unbalanced.replace(unbalanced.find("</Hidden>"), 9, "</Hidde>");
  std::string unquoted = "<Bitfile><BitfileVersion>1.0</BitfileVersion><Project><Bitfile";

  struct {
    const char* name;
    std::string text;
    i32 code;
  } cases[] = {
      {"0 bytes", "", -61070},
      {"truncated in the bitstream", g.text.substr(0, g.text.size() - 5000), -61070},
      {"truncated in a register", g.text.substr(0, g.text.find("<Register>") + 200), -61070},
      {"truncated in the declaration", g.text.substr(0, 10), -61070},
      {"unbalanced tags", unbalanced, -61070},
      {"attribute on Bitfile", hugeAttribute, -61070},
      {"deep nesting in ClientData", withDeepClientData, -61070},
      {"open tags", unquoted, -61070},
      {"comment before the root", "<!-- c -->" + versioned("4.0", ""), -61070},
      {"huge channel name", hugeChannelName, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    i32 code = 0;
    tBitfileInformation info(c.text.c_str(), 1, &code);
    EXPECT_EQ(code, c.code);
  }
  i32 code = 0;
  tBitfileInformation nullText(nullptr, 1, &code);
  EXPECT_EQ(code, -61070);
  EXPECT_EQ(nullText.ownsText, 0);
}

TEST(Bitfile, ACopyThatCannotBeMadeIsOutOfMemory) {
  i32 code = 0;
  setAllocationFaultHook([](u64) { return true; });
  tBitfileInformation info("<Bitfile/>", kBitfileTextCopied, &code);
  setAllocationFaultHook(nullptr);
  EXPECT_EQ(-52000, code);
  EXPECT_EQ(nullptr, info.text);
}

TEST(Bitfile, FilesThatCannotBeRead) {
  std::string empty = writeTemp("empty.bitfile", "");
  // A missing path and a directory fail while reading and leave text null. The empty file can be
  // read, so it fails later as content.
  const std::pair<std::string, i32> cases[] = {
      {"/nonexistent/x.bitfile", -63101},
      {::testing::TempDir(), -63101},
      {empty, -61070},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    i32 code = 0;
    tBitfileInformation info(c.first.c_str(), 0, &code);
    EXPECT_EQ(code, c.second);
    if (c.second == -63101) {
      EXPECT_EQ(info.text, nullptr);
    }
  }
  unlink(empty.c_str());
}

TEST(Bitfile, SchemaPlacesAndNames) {
  // Element names are case-sensitive, and Clip needs a namespace where ResourceManager does not.
  // In the first case, substr(22) cuts off the declaration: 21 characters and its line feed.
  struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"no declaration", versioned("4.0", "").substr(22), true},
      {"TaFpga with Version",
       versioned("4.0",
                 "<TaFpga><DmaChannelAllocationList/>"
                 "<Version>2</Version></TaFpga>"),
       false},
      {"TaVel with version", versioned("4.0", "<TaVel><version>1</version></TaVel>"), false},
      {"TaVel with only ZynqBsEnablePatch", versioned("4.0", "<TaVel><ZynqBsEnablePatch/></TaVel>"),
       true},
      {"Channel without Number",
       versioned("4.0",
                 "<TaFpga><DmaChannelAllocationList><Channel>"
                 "<DataType><SubType/><WordLength/></DataType>"
                 "<NumberOfElements/></Channel>"
                 "</DmaChannelAllocationList><version>1</version>"
                 "</TaFpga>"),
       false},
      {"Clip without namespace",
       versioned("4.0", "<TaVel><Clip name='c'><DriverName/></Clip></TaVel>"), false},
      {"ResourceManager without namespace",
       versioned("4.0", "<TaVel><ResourceManager name='r'><DriverName/></ResourceManager></TaVel>"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tBitfileDocument doc;
    tXmlParser parser(c.text.c_str());
    tStatus status;
    EXPECT_EQ(doc.parse(parser, status), c.ok);
    // A refused structure shows in the return value alone; status stays 0. The parser's stack must
    // be empty after a refusal too.
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(parser.isStackEmpty());
  }
}

}  // namespace
