// The fpga operations and the target check against a simulated board: what
// the board was asked, in order, and what the caller was told.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/session/getStringAttribute.h"
#include "TaVelSrv/session/tFpgaOperations.h"
#include "TaVelSrv/session/tTargetCheck.h"
#include "tafpga/tSessionInfo.h"
#include "tamur/tByteSearch.h"
#include "taorda/quarks/tMemory.h"
#include "tests/TaVelSrv/fpga/tFpgaBoardTest.h"
#include "tests/fixtures/session_bitfile.h"

namespace {

class FpgaOperations : public tFpgaBoardTest {
 protected:
  void expectCalls(const std::vector<tCall>& expected) { EXPECT_EQ(expected, calls()); }
};

constexpr u32 kGetString = TAVELDEVENUM_SIM_OP_GET_STRING;

TEST_F(FpgaOperations, StringAttributesGrowFromThirtyThreeBytes) {
  const std::string hundred(100, 'h');
  ASSERT_EQ(0, sim.setStringAttribute(0, 4, hundred.c_str()));
  tStatus status;
  char* text = getStringAttribute(session, 4, status);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(hundred, text);
  TaVelSrv_freeString(text);
  expectCalls({{kGetString, 4, 33}, {kGetString, 4, 101}});

  ASSERT_EQ(0, sim.injectFault(0, kGetString, 4, -52008, 1));
  EXPECT_EQ(nullptr, getStringAttribute(session, 4, status));
  EXPECT_EQ(-52008, status.code);
  EXPECT_EQ(nullptr, getStringAttribute(session, 4, status));  // does nothing now
}

TEST_F(FpgaOperations, TheTargetMustNameTheDevice) {
  const std::string longId(40, 'L');
  struct Case {
    const char* reason;
    std::string target, attribute4, attribute6;
    i32 code;
  };
  const Case cases[] = {
      {"attribute 6 names it", "Quarlen-210", "Other", "Quarlen-210", 0},
      {"the second item matches after trimming", " Gammet-510 ;Gammet-520", "Gammet-520", "", 0},
      {"case counts", "gammet-510", "Gammet-510", "", -61024},
      {"only separators", ";", "A", "B", -61024},
      {"only blanks", "   ", "A", "B", -61024},
      {"empty items are skipped", ";;\t;Kestrel-700", "x;Kestrel-700", "", 0},
      {"device items are trimmed", "Kestrel-700", "Other", "\tKestrel-700 \r\n; Other", 0},
      {"a part of an item is no match", "Gammet-5", "Gammet-510", "Gammet-520", -61024},
      {"items longer than the first buffer", "X;" + longId, "A;B;" + longId, longId + "x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_EQ(0, sim.setStringAttribute(0, 4, c.attribute4.c_str()));
    ASSERT_EQ(0, sim.setStringAttribute(0, 6, c.attribute6.c_str()));
    sim.clearLog(0);
    tStatus status;
    TargetSpecificStringCheck(session, tString(c.target.c_str()), status);
    EXPECT_EQ(c.code, status.code);
    // Attribute 4 first, then 6, each grown while it is too long.
    std::vector<tCall> seen = calls();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(4u, seen.front().argument);
    EXPECT_EQ(6u, seen.back().argument);
    EXPECT_EQ(c.attribute4.size() >= 33 ? 3u : 2u, seen.size() - (c.attribute6.size() >= 33));
  }

  sim.clearLog(0);
  tStatus status;
  TargetSpecificStringCheck(session, tString(""), status);
  EXPECT_EQ(0, status.code);
  EXPECT_TRUE(calls().empty()) << "an empty target asks the device nothing";

  ASSERT_EQ(0, sim.injectFault(0, kGetString, 4, -52008, 1));
  TargetSpecificStringCheck(session, tString("Quarlen-210"), status);
  EXPECT_EQ(-52008, status.code) << "a read error stands";

  EXPECT_STREQ("a b", trimWhitespace(tString(" \t\f\r\na b\n ")).cStr());
  EXPECT_STREQ("", trimWhitespace(tString(" \t\r\n")).cStr());
  EXPECT_EQ(kNotFound, findLastNotOf(tString("  "), " "));
  EXPECT_EQ(1u, findLastNotOf(tString("ab  "), " "));
}

// A counted-string or channel block as the host environment hands it over.
struct tHandle {
  explicit tHandle(void* block) : block(block) {}
  tKvHandle handle() { return &block; }
  void* block;
};

tAutoArray channelsOf(std::unique_ptr<tSessionInfo>& info, std::string& text,
                      const std::vector<fixture::tSessionChannel>& channels) {
  fixture::tSessionBitfileRecipe recipe;
  recipe.channels = channels;
  text = fixture::sessionBitfile(recipe);
  i32 code = 0;
  info.reset(new tSessionInfo(text.c_str(), 1, 0, &code));
  EXPECT_EQ(0, code);
  tAutoArray records = info->dmaChannels(&code);
  EXPECT_EQ(0, code);
  return records;
}

TEST_F(FpgaOperations, DmaChannelsAreDeclaredInRecordOrderAndCommitted) {
  std::vector<fixture::tSessionChannel> channels(3);
  channels[0].name = "Up";
  channels[0].implementation = "taFpgaTargetToHost";
  channels[0].number = "2";
  channels[0].elements = "511";
  channels[1].name = "Mux";
  channels[1].multiplexed = true;
  channels[2].name = "Down";
  channels[2].number = "0";
  channels[2].subType = "I16";
  channels[2].wordLength = "16";
  std::unique_ptr<tSessionInfo> info;
  std::string text;
  tAutoArray records = channelsOf(info, text, channels);
  ASSERT_EQ(2u, records.count());
  ASSERT_EQ(0, sim.setAttribute(0, 45, 3));
  sim.clearLog(0);

  tHandle block(const_cast<u8*>(records.block()));
  tStatus status;
  fpgaReconfigureDmaChannels(session, block.handle(), status);
  EXPECT_EQ(0, status.code);
  expectCalls({{TAVELDEVENUM_SIM_OP_GET32, 45, 0},
               {TAVELDEVENUM_SIM_OP_CONFIG_ADD_INPUT, 2, 511},
               {TAVELDEVENUM_SIM_OP_CONFIG_ADD_OUTPUT, 0, 1023},
               {TAVELDEVENUM_SIM_OP_CONFIG_SET, 0, 2}});
  taveldevenum_sim_fifo_info fifo{};
  ASSERT_EQ(0, sim.getFifoInfo(0, 0, &fifo));
  EXPECT_EQ(kFifoTypeI16, fifo.typeCode);
  EXPECT_EQ(16u, fifo.widthBits);
  EXPECT_EQ(1u, fifo.hostToTarget);
  EXPECT_EQ(0x10000u, fifo.baseAddress);

  // A failed read of the bitstream version declares nothing.
  sim.clearLog(0);
  ASSERT_EQ(0, sim.injectFault(0, TAVELDEVENUM_SIM_OP_GET32, 45, -52008, 1));
  fpgaReconfigureDmaChannels(session, block.handle(), status);
  EXPECT_EQ(-52008, status.code);
  EXPECT_TRUE(calls().empty());
}

TEST_F(FpgaOperations, DmaChannelBlocksThatConfigureNothingOrAreRefused) {
  struct Case {
    const char* reason;
    bool nullBlock;
    u32 count;
    i32 code;
  };
  const Case cases[] = {
      {"count 0 calls nothing, not even configSet", false, 0, 0},
      {"2^31 records are refused", false, 0x80000000u, -52005},
      {"the largest count is refused too", false, 0xFFFFFFFFu, -52005},
      {"a null block", true, 0, -52005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    u8 header[4 + sizeof(tDmaChannel)] = {};
    memcpy(header, &c.count, 4);
    tHandle block(c.nullBlock ? nullptr : header);
    sim.clearLog(0);
    tStatus status;
    fpgaReconfigureDmaChannels(session, block.handle(), status);
    EXPECT_EQ(c.code, status.code);
    EXPECT_TRUE(calls().empty());
  }
  tStatus status;
  fpgaReconfigureDmaChannels(session, nullptr, status);
  EXPECT_EQ(-52005, status.code);
}

// {i32 length; bytes} in the C heap.
std::unique_ptr<void, void (*)(void*)> counted(const std::string& bytes, i32 length) {
  void* block = allocateMemory(4 + bytes.size());
  memcpy(block, &length, 4);
  memcpy(static_cast<u8*>(block) + 4, bytes.data(), bytes.size());
  return {block, [](void* p) { freeOwnedBuffer(&p); }};
}

TEST_F(FpgaOperations, CompilationResultsAreRewrittenIntoStringThree) {
  auto plain = counted("no markup here", 14);
  tHandle handle(plain.get());
  tStatus status;
  fpgaGetCompilationResultsImpl(session, handle.handle(), status);
  EXPECT_EQ(0, status.code);
  char text[64] = "unchanged";
  u32 length = 99;
  ASSERT_EQ(0, sim.getStringAttribute(0, 3, text, sizeof text, &length));
  EXPECT_EQ(0u, length);
  expectCalls({{TAVELDEVENUM_SIM_OP_SET_STRING, 3, 0}});

  const std::string results =
      "<CompilationResults><TaFpga><DmaChannelAllocationList/>"
      "<version>2</version></TaFpga></CompilationResults>";
  auto xml = counted(results, static_cast<i32>(results.size()));
  tHandle xmlHandle(xml.get());
  fpgaGetCompilationResultsImpl(session, xmlHandle.handle(), status);
  EXPECT_EQ(0, status.code);
  ASSERT_EQ(0, sim.getStringAttribute(0, 3, nullptr, 0, &length));
  EXPECT_GT(length, 0u);

  tHandle none(nullptr);
  fpgaGetCompilationResultsImpl(session, none.handle(), status);
  EXPECT_EQ(-52005, status.code);
}

TEST_F(FpgaOperations, DownloadsHandTheBytesOverAndRefuseUnusableHandles) {
  auto bits = counted(std::string("\x01\x00\x02", 3), 3);
  auto xml = counted("<Bitfile/>", 10);
  auto negative = counted("", -1);
  tHandle b(bits.get()), x(xml.get()), n(negative.get()), null(nullptr);
  EXPECT_EQ(-52005, codeOf(fpgaDownloadImpl, session, null.handle(), x.handle()));
  EXPECT_EQ(-52005, codeOf(fpgaDownloadImpl, session, b.handle(), nullptr));
  EXPECT_EQ(-52005, codeOf(fpgaDownloadImpl, session, n.handle(), x.handle()));
  EXPECT_EQ(0u, sim.downloadCount(0));

  EXPECT_EQ(0, codeOf(fpgaDownloadImpl, session, b.handle(), x.handle()));
  expectCalls({{TAVELDEVENUM_SIM_OP_DOWNLOAD, 1, 3}});
  u8 copy[8] = {};
  u32 length = 0;
  ASSERT_EQ(0, sim.getDownload(0, 0, copy, sizeof copy, &length));
  EXPECT_EQ(3u, length);
  EXPECT_EQ(0, memcmp("\x01\x00\x02", copy, 3));

  ASSERT_EQ(0, sim.injectFault(0, TAVELDEVENUM_SIM_OP_DOWNLOAD, TAVELDEVENUM_SIM_ANY_ATTRIBUTE,
                               -61070, 1));
  EXPECT_EQ(-61070, codeOf(fpgaDownloadImpl, session, b.handle(), x.handle()));
}

// The board must find the signature where the library reads it, or "already
// loaded with the same signature" turns into a second download.
TEST_F(FpgaOperations, TheBoardReadsEveryGeneratedBitfileAsTheLibraryDoes) {
  struct Case {
    const char* reason;
    std::function<void(fixture::tSessionBitfileRecipe&)> change;
  };
  const Case cases[] = {
      {"defaults", [](fixture::tSessionBitfileRecipe&) {}},
      {"a base-0 class", [](fixture::tSessionBitfileRecipe& s) { s.targetClass = "Sobrek-320"; }},
      {"a base on the device",
       [](fixture::tSessionBitfileRecipe& s) { s.baseAddressOnDevice = "4096"; }},
      {"an unreadable base",
       [](fixture::tSessionBitfileRecipe& s) { s.baseAddressOnDevice = "?"; }},
      {"a hexadecimal offset read as %u",
       [](fixture::tSessionBitfileRecipe& s) { s.offset("ViSignature", "0x40"); }},
      {"auto-run 1", [](fixture::tSessionBitfileRecipe& s) { s.autoRun = "1"; }},
      {"auto-run TRUE", [](fixture::tSessionBitfileRecipe& s) { s.autoRun = "TRUE"; }},
      {"auto-run t", [](fixture::tSessionBitfileRecipe& s) { s.autoRun = "t"; }},
      {"auto-run False", [](fixture::tSessionBitfileRecipe& s) { s.autoRun = "False"; }},
      {"no interrupt status register",
       [](fixture::tSessionBitfileRecipe& s) { s.without("InterruptStatus"); }},
      {"run restrictions and the Zynq patch",
       [](fixture::tSessionBitfileRecipe& s) {
         s.resetNotSupported = true;
         s.zynqPatch = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    fixture::tSessionBitfileRecipe recipe;
    recipe.signature = "00112233445566778899AABBCCDDEEFF";
    c.change(recipe);
    const std::string text = fixture::sessionBitfile(recipe);
    i32 code = 0;
    tSessionInfo info(text.c_str(), 1, 0, &code);
    ASSERT_EQ(0, code);
    tKvString bits = info.bitstream(&code);
    tKvString xml = info.xml(&code);
    ASSERT_EQ(0, code);
    ASSERT_EQ(0, sim.setAttribute(0, 39, info.viControlAddress()));
    tHandle b(bits.block()), x(xml.block());
    ASSERT_EQ(0, codeOf(fpgaDownloadImpl, session, b.handle(), x.handle()));

    u32 words[4] = {};
    ASSERT_EQ(0, sim.readRegisters(0, info.viSignatureAddress(), words, sizeof words));
    EXPECT_EQ(0, memcmp(info.signature(), words, sizeof words));
    u32 control = 0;
    ASSERT_EQ(0, sim.readRegisters(0, info.viControlAddress(), &control, 4));
    EXPECT_EQ(info.autoRunWhenDownloaded() ? 2u : 0u, control & 3);
    // Interrupt acknowledgements land where the library writes them.
    ASSERT_EQ(0, sim.setAttribute(0, 17, info.interruptEnableAddress()));
    ASSERT_EQ(0, sim.setAttribute(0, 35, 1));
    ASSERT_EQ(0, sim.raiseIrq(0, 1));
    tStatus status;
    session->poke32(info.interruptStatusAddress(), 1, status);
    u32 asserted = 9;
    ASSERT_EQ(0, sim.getAssertedIrqs(0, &asserted));
    EXPECT_EQ(0u, asserted);
  }
}

}  // namespace
