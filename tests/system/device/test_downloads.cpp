// Bitfile downloads through the plain device family of the real
// libtavelsrv.so, onto the simulated board VEL0, which keeps what it got.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tBoardControl.h"
#include "tafpga/tBitfileDocument.h"
#include "taveldevenum_sim.h"
#include "tavelshared/tXmlParser.h"
#include "tavelsrv/tavelsrv.h"
#include "tests/fixtures/session_bitfile.h"

namespace {

// Stands for every row of the refusal table except the wrong target, so a well-formed bitfile
// meant for other hardware can be told apart from a broken one.
constexpr int32_t kBitfileInvalid = -61070;
constexpr int32_t kWrongTarget = -61024;
constexpr char kBoardTarget[] = "SimTarget-100";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";

using tavel_system::boardLog;
using tavel_system::gSim;

// Starts from the recipe's defaults and replaces just the target, so the result passes the target
// check and a test can spoil one field at a time.
fixture::tSessionBitfileRecipe boardRecipe() {
  fixture::tSessionBitfileRecipe recipe;
  recipe.targetClass = kBoardTarget;
  return recipe;
}

// Asks for the length with a null buffer, then fills a vector of that size. Index 0 is the
// bitstream and 1 the document. The checks are EXPECT because ASSERT needs a function returning
// void.
std::vector<uint8_t> boardDownload(uint32_t which) {
  uint32_t length = 0;
  EXPECT_EQ(0, gSim->getDownload(0u, which, nullptr, 0u, &length));
  std::vector<uint8_t> bytes(length);
  EXPECT_EQ(0, gSim->getDownload(0u, which, bytes.data(), length, &length));
  return bytes;
}

int count(const std::vector<taveldevenum_sim_log_record>& log, uint32_t operation) {
  int n = 0;
  for (const auto& r : log) n += r.operation == operation;
  return n;
}

int32_t injectFault(uint32_t operation, uint32_t attribute, int32_t code) {
  return gSim->get<decltype(taveldevenum_sim_injectFault)>("taveldevenum_sim_injectFault")(
      0u, operation, attribute, code, 1u);
}

class Downloads : public tavel_system::tBoardSuite {
 protected:
  // Faults are cleared first, so that one left armed cannot hit the open below. The log is cleared
  // only after the open, which makes the first record a test sees one of its own calls.
  void SetUp() override {
    ASSERT_EQ(
        0, gSim->get<decltype(taveldevenum_sim_clearFaults)>("taveldevenum_sim_clearFaults")(0u));
    ASSERT_EQ(0, gSim->setStringAttribute(0u, 4u, kBoardTarget));
    int32_t status = 0;
    session = TaVelSrv_device_open("VEL0", &status);
    ASSERT_EQ(0, status);
    ASSERT_EQ(0, gSim->clearLog(0u));
    downloadsBefore = gSim->downloadCount(0u);
  }
  void TearDown() override { TaVelSrv_device_close(session, nullptr); }

  // The start value seeds the status word, which lets a test enter with an error or a warning
  // already standing; the return value is whatever the call left there.
  int32_t downloadBitfile(const char* text, int32_t start = 0) {
    int32_t status = start;
    TaVelSrv_device_downloadBitfile(session, text, nullptr, &status);
    return status;
  }
  uint32_t downloads() const { return gSim->downloadCount(0u) - downloadsBefore; }

  uint32_t session = 0;
  uint32_t downloadsBefore = 0;
};

TEST_F(Downloads, BitfileReachesTheBoardAsBitstreamAndDocumentWithoutIt) {
  struct tShape {
    size_t bytes;
    size_t lineLength;
  };
  for (tShape shape : {tShape{0, 76}, tShape{1, 76}, tShape{2, 0}, tShape{3, 4}, tShape{1000, 76},
                       tShape{70001, 0}}) {
    SCOPED_TRACE(shape.bytes);
    fixture::tSessionBitfileRecipe recipe = boardRecipe();
    recipe.bitstream.resize(shape.bytes);
    for (size_t i = 0; i < shape.bytes; ++i) recipe.bitstream[i] = static_cast<uint8_t>(i * 37 + 5);
    recipe.lineLength = shape.lineLength;
    const std::string text = fixture::sessionBitfile(recipe);
    ASSERT_EQ(0, gSim->clearLog(0u));
    ASSERT_EQ(0, downloadBitfile(text.c_str()));

    EXPECT_EQ(recipe.bitstream, boardDownload(0));
    std::vector<uint8_t> document = boardDownload(1);
    ASSERT_GT(document.size(), sizeof kDeclaration);
    EXPECT_EQ(0, document.back()) << "the size counts the final NUL";
    const std::string written(document.begin(), document.end() - 1);
    EXPECT_EQ(0u, written.find(kDeclaration));
    EXPECT_NE(std::string::npos, written.find("<Bitstream/>"));
    EXPECT_EQ(std::string::npos, written.find('\0'));
    tBitfileDocument again;
    tXmlParser parser(written.c_str());
    tStatus status;
    EXPECT_TRUE(again.parse(parser, status)) << "the document parses again";

    const auto log = boardLog(0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_OP_GET32}, log.front().operation);
    EXPECT_EQ(65u, log.front().argument) << "attribute 65 is read first";
    EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_OP_DOWNLOAD}, log.back().operation);
    EXPECT_EQ(2u, log.back().argument) << "flags 2";
    EXPECT_EQ(1, count(log, TAVELDEVENUM_SIM_OP_DOWNLOAD));
  }
}

// Nothing is downloaded when any check fails.
TEST_F(Downloads, RefusedBitfilesDownloadNothing) {
  auto withRecipe = [](void (*change)(fixture::tSessionBitfileRecipe&)) {
    fixture::tSessionBitfileRecipe recipe = boardRecipe();
    change(recipe);
    return fixture::sessionBitfile(recipe);
  };
  std::string noBitstream = fixture::sessionBitfile(boardRecipe());
  noBitstream.erase(noBitstream.find("\t<Bitstream>"),
                    noBitstream.find("</Bitstream>\n") + 13 - noBitstream.find("\t<Bitstream>"));
  struct tRow {
    const char* reason;
    std::string text;
    int32_t code;
  };
  const tRow rows[] = {
      {"not XML", "<Bitfile><Bitstream>", kBitfileInvalid},
      {"no Bitstream element", noBitstream, kBitfileInvalid},
      {"an empty target class",
       withRecipe([](fixture::tSessionBitfileRecipe& s) { s.targetClass = ""; }), kBitfileInvalid},
      {"an encoding other than base64",
       withRecipe([](fixture::tSessionBitfileRecipe& s) { s.bitstreamEncoding = "hex"; }),
       kBitfileInvalid},
      {"a character outside the alphabet",
       withRecipe([](fixture::tSessionBitfileRecipe& s) { s.bitstreamText = "QUJD*REVG"; }),
       kBitfileInvalid},
      {"padding in the middle",
       withRecipe([](fixture::tSessionBitfileRecipe& s) { s.bitstreamText = "QQ==QUJD"; }),
       kBitfileInvalid},
      {"a truncated group",
       withRecipe([](fixture::tSessionBitfileRecipe& s) { s.bitstreamText = "QUJDR"; }),
       kBitfileInvalid},
      {"another target",
       withRecipe([](fixture::tSessionBitfileRecipe& s) { s.targetClass = "Gammet-510"; }),
       kWrongTarget},
  };
  for (const tRow& row : rows) {
    SCOPED_TRACE(row.reason);
    EXPECT_EQ(row.code, downloadBitfile(row.text.c_str()));
    EXPECT_EQ(0u, downloads());
  }
  EXPECT_EQ(0, count(boardLog(0), TAVELDEVENUM_SIM_OP_DOWNLOAD));
}

// Stored bitfiles rely on the encoding being compared over its own length.
TEST_F(Downloads, EncodingIsComparedOverItsOwnLength) {
  // BASE and b pass because just their 4 and 1 characters are compared, without regard to case;
  // hex, refused in the test above, differs at its first character.
  const char* encodings[] = {"base64", "BASE64", "Base64", "BASE", "b", ""};
  for (const char* encoding : encodings) {
    SCOPED_TRACE(encoding);
    fixture::tSessionBitfileRecipe recipe = boardRecipe();
    recipe.bitstreamEncoding = encoding;
    EXPECT_EQ(0, downloadBitfile(fixture::sessionBitfile(recipe).c_str()));
  }
  fixture::tSessionBitfileRecipe recipe = boardRecipe();
  recipe.bitstreamEncoding.reset();
  EXPECT_EQ(0, downloadBitfile(fixture::sessionBitfile(recipe).c_str())) << "absent means base64";
  EXPECT_EQ(recipe.bitstream, boardDownload(0));
}

TEST_F(Downloads, NullTextAsksTheDeviceAndHandsItNothing) {
  EXPECT_EQ(0, downloadBitfile(nullptr));
  const auto log = boardLog(0);
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_OP_GET32}, log[0].operation);
  EXPECT_EQ(65u, log[0].argument);
  EXPECT_EQ(uint32_t{TAVELDEVENUM_SIM_OP_DOWNLOAD}, log[1].operation);
  EXPECT_EQ(2u, log[1].argument);
  EXPECT_EQ(0u, log[1].value) << "no bitstream";
  EXPECT_TRUE(boardDownload(1).empty()) << "no document";
}

TEST_F(Downloads, ErrorsBeforeTheDownloadLeaveTheBoardAlone) {
  const std::string text = fixture::sessionBitfile(boardRecipe());
  EXPECT_EQ(-1, downloadBitfile(text.c_str(), -1));
  EXPECT_TRUE(boardLog(0).empty()) << "an error in the caller's word does nothing";
  EXPECT_EQ(63186, downloadBitfile(text.c_str(), 63186)) << "a warning is kept";
  EXPECT_EQ(1u, downloads());

  ASSERT_EQ(0, injectFault(TAVELDEVENUM_SIM_OP_GET32, 65u, -63033));
  EXPECT_EQ(-63033, downloadBitfile(text.c_str()));
  EXPECT_EQ(1u, downloads()) << "a failed precheck stops the download";

  int32_t status = 0;
  TaVelSrv_device_downloadBitfile(0x7FFF0FFFu, text.c_str(), nullptr, &status);
  EXPECT_EQ(-63195, status);
}

TEST_F(Downloads, StepwiseBeginAndEndWriteTheirAttributesInOrder) {
  int32_t status = 0;
  TaVelSrv_device_downloadBegin(session, &status);
  TaVelSrv_device_downloadEnd(session, &status);
  EXPECT_EQ(0, status);
  const auto log = boardLog(0);
  ASSERT_EQ(4u, log.size());
  struct tStep {
    uint32_t operation, argument;
    uint64_t value;
  };
  const tStep expected[] = {{TAVELDEVENUM_SIM_OP_SET32, 23, 2},
                            {TAVELDEVENUM_SIM_OP_SET32, 36, 0},
                            {TAVELDEVENUM_SIM_OP_SET_STRING, 1, strlen("oldVersionOfKorvu")},
                            {TAVELDEVENUM_SIM_OP_SET32, 23, 6}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i].operation, log[i].operation) << i;
    EXPECT_EQ(expected[i].argument, log[i].argument) << i;
    EXPECT_EQ(expected[i].value, log[i].value) << i;
  }
}

TEST_F(Downloads, BeginTakesTheOldPeersRefusalAsSuccess) {
  struct tRow {
    const char* reason;
    uint32_t attribute;
    int32_t injected, expected;
    int writes;
  };
  const tRow rows[] = {
      {"-63194 from the phase write is cleared, and 36 is not written", 23, -63194, 0, 0},
      {"-63194 from the write of 36 is cleared", 36, -63194, 0, 1},
      {"any other code stands", 23, -63033, -63033, 0},
  };
  for (const tRow& row : rows) {
    SCOPED_TRACE(row.reason);
    ASSERT_EQ(0, gSim->clearLog(0u));
    ASSERT_EQ(0, injectFault(TAVELDEVENUM_SIM_OP_SET32, row.attribute, row.injected));
    int32_t status = 0;
    TaVelSrv_device_downloadBegin(session, &status);
    EXPECT_EQ(row.expected, status);
    EXPECT_EQ(row.writes, count(boardLog(0), TAVELDEVENUM_SIM_OP_SET32));
  }
}

TEST_F(Downloads, RawDownloadPassesTheCallersFlags) {
  const uint8_t bits[3] = {1, 2, 3};
  int32_t status = 0;
  TaVelSrv_device_download(session, bits, 3, 7, &status);
  EXPECT_EQ(0, status);
  const auto log = boardLog(0);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(7u, log[0].argument);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 3), boardDownload(0));
  TaVelSrv_device_download(session, nullptr, 3, 7, &status);
  EXPECT_EQ(-52005, status) << "a null bitstream with a length";
  EXPECT_EQ(1u, downloads());
}

}  // namespace
