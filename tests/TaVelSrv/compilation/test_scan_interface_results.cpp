/*
 * Checks the rewrite that adds resource managers for the scan interface's streams and registers to
 * the TaVel section of a compilation results text. scanInput and expectedRewrite build the input
 * and the wanted output from the same pieces, so copied sections must come back as they went in,
 * while the generated ones are spelled out. The comparisons are byte for byte, line breaks
 * included. Other tests cover texts that pass through unchanged, texts that are refused, and a
 * failure of each allocation in turn.
 */
#include <gtest/gtest.h>

#include <string>

#include "TaVelSrv/compilation/buildScanInterfaceCompilationResults.h"
#include "taorda/quarks/tMemory.h"

namespace {

const std::string kSpan = "<Zarnok2><BitstreamVersion>4</BitstreamVersion></Zarnok2>";
// The input channel is complete and has a register block, found under its name with "TaKvFpga" in
// front. The output channel has no ControlSet, no UserVisible and no register block, so its device
// shows the defaults 1, false and an empty Offset. The blanks around its name must be ignored, and
// the MultiplexedChannel of the same name must not be taken for it.
const std::string kChannels =
    "<DmaChannelAllocationList>\n"
    "<Channel name=\"TaVelScanInterfaceDmaInput\"><ControlSet>5</ControlSet><DataType><SubType>U64"
    "</SubType><WordLength>64</WordLength></DataType><Number>0</Number><NumberOfElements>1023"
    "</NumberOfElements><UserVisible>true</UserVisible></Channel>\n"
    "<MultiplexedChannel name=\"TaVelScanInterfaceDmaOutput\"><x/></MultiplexedChannel>\n"
    "<Channel name=\" TaVelScanInterfaceDmaOutput \"><DataType><SubType>U64</SubType><WordLength>"
    "64</WordLength></DataType><Number>1</Number><NumberOfElements>511</NumberOfElements>"
    "</Channel>\n"
    "</DmaChannelAllocationList>\n"
    "<RegisterBlockList><RegisterBlock name=\"TaKvFpgaTaVelScanInterfaceDmaInput\"><Offset>0x18000"
    "</Offset></RegisterBlock></RegisterBlockList>\n"
    "<version>2</version>";
const std::string kClip =
    "<Clip name=\"c\"><DriverName>d</DriverName><DriverNamespace>n</DriverNamespace></Clip>";
// Appears inside the scan section and has to be copied whole into the UserDefinedVars1 device.
const std::string kHybrid =
    "<HybridVariable name=\"h\"><Direction>in</Direction><FPGARegisterOffset>4"
    "</FPGARegisterOffset><Index>0</Index><Signed>false</Signed><SizeInBits>32</SizeInBits>"
    "<Type>U32</Type></HybridVariable>";

// The slots are 1 and 3, with a gap, so offsets worked out from the position in the list instead
// of the slot number would be wrong. Only Mod1 has EnableHsInput. The block count is passed as
// text so that a test can ask for an absurd one.
std::string scanSection(const std::string& blocks) {
  return "<CartContSlotInfo><Slot name=\"Mod1\"><EnableHsInput>true</EnableHsInput><number>1"
         "</number></Slot><Slot name=\"Mod3\"><number>3</number></Slot></CartContSlotInfo>"
         "<HybridVariableInfo>" +
         kHybrid + "</HybridVariableInfo><NumSpecialtyDigitalBlocks>" + blocks +
         "</NumSpecialtyDigitalBlocks>";
}

// The TargetSpecificData section is there to be dropped: expectedRewrite does not contain it.
std::string scanInput(const std::string& blocks, const std::string& tavelItems = kClip) {
  return "<CompilationResults>\n<TaSpanVel>" + kSpan + "</TaSpanVel>\n<TaFpga>\n" + kChannels +
         "\n</TaFpga>\n<TaVel>" + tavelItems + "</TaVel>\n<TaVelScanInterface>" +
         scanSection(blocks) +
         "</TaVelScanInterface>\n<TargetSpecificData><x/></TargetSpecificData>\n"
         "</CompilationResults>";
}

// Ends every item with a line break. Pieces that must not be followed by one, such as kHybrid, are
// joined outside this helper.
std::string lines(std::initializer_list<const char*> items) {
  std::string out;
  for (const char* item : items) out += std::string(item) + "\n";
  return out;
}

std::string expectedRewrite() {
  // Length is 32 for both devices although the channels give a WordLength of 64, so it is not
  // copied from the channel. Number, NumberOfElements and, where present, ControlSet, Offset and
  // UserVisible are.
  std::string devices = lines({"<ResourceManager name=\"fpgafifo_rm\">",
                               "<CollectionInfo name=\"VSIInputStreamDeviceCollection\">",
                               "<DeviceList>",
                               "<Device name=\"VSIInputDevice1\">",
                               "<ControlSet>5</ControlSet>",
                               "<Direction>TargetToHost</Direction>",
                               "<Implementation>taFpgaTargetToHost</Implementation>",
                               "<Length>32</Length>",
                               "<Number>0</Number>",
                               "<NumberOfElements>1023</NumberOfElements>",
                               "<Offset>0x18000</Offset>",
                               "<UserVisible>true</UserVisible>",
                               "</Device>",
                               "</DeviceList>",
                               "</CollectionInfo>",
                               "<CollectionInfo name=\"VSIOutputStreamDeviceCollection\">",
                               "<DeviceList>",
                               "<Device name=\"VSIOutputDevice1\">",
                               "<ControlSet>1</ControlSet>",
                               "<Direction>HostToTarget</Direction>",
                               "<Implementation>taFpgaHostToTarget</Implementation>",
                               "<Length>32</Length>",
                               "<Number>1</Number>",
                               "<NumberOfElements>511</NumberOfElements>",
                               "<Offset></Offset>",
                               "<UserVisible>false</UserVisible>",
                               "</Device>",
                               "</DeviceList>",
                               "</CollectionInfo>",
                               "</ResourceManager>"});
  // The five register collections all end with these lines, with the same Offset of 0x1000.
  std::string close = lines({"</DeviceList>", "<Offset>0x1000</Offset>", "</CollectionInfo>"});
  // A slot takes 0x600 bytes, 0x200 for its configuration and 0x400 for its memory. Slot n starts
  // at 0x1000 + (n - 1) * 0x600, so slot 3 has its configuration at 0x1C00 and its memory at
  // 0x1E00. Block n is at 0x4000 + (n - 1) * 0x100, which puts block 3 at 0x4200. The blank after
  // the opening tag of the configuration and memory collections is part of the expected text.
  std::string registers =
      lines({"<ResourceManager name=\"vsiReg_rm\">",
             "<CollectionInfo name=\"CartCtrlCommRegDeviceCollection\">", "<DeviceList>",
             "<Device name=\"CommonReg1\">", "<Length>0x200</Length>", "<Offset>0x0</Offset>",
             "</Device>"}) +
      close +
      lines({"<CollectionInfo name=\"CartCtrlConfigRegDeviceCollection\"> ", "<DeviceList>",
             "<Device name=\"Mod1\">"}) +
      "<EnableHsInput>true</EnableHsInput>" +
      lines({"<Length>0x200</Length>", "<Number>1</Number>", "<Offset>0x1000</Offset>", "</Device>",
             "<Device name=\"Mod3\">", "<Length>0x200</Length>", "<Number>3</Number>",
             "<Offset>0x1C00</Offset>", "</Device>"}) +
      close +
      lines({"<CollectionInfo name=\"CartCtrlMemoryRegDeviceCollection\"> ", "<DeviceList>",
             "<Device name=\"Mod1\">", "<Length>0x400</Length>", "<Number>1</Number>",
             "<Offset>0x1200</Offset>", "</Device>", "<Device name=\"Mod3\">",
             "<Length>0x400</Length>", "<Number>3</Number>", "<Offset>0x1E00</Offset>",
             "</Device>"}) +
      close +
      lines({"<CollectionInfo name=\"SpecDigBlockDeviceCollection\">", "<DeviceList>",
             "<Device name=\"Block1\">", "<Length>0x100</Length>", "<Number>1</Number>",
             "<Offset>0x4000</Offset>", "</Device>", "<Device name=\"Block2\">",
             "<Length>0x100</Length>", "<Number>2</Number>", "<Offset>0x4100</Offset>", "</Device>",
             "<Device name=\"Block3\">", "<Length>0x100</Length>", "<Number>3</Number>",
             "<Offset>0x4200</Offset>", "</Device>"}) +
      close +
      lines({"<CollectionInfo name=\"UserDefinedVarsDeviceCollection\">", "<DeviceList>",
             "<Device name=\"UserDefinedVars1\">", "<HybridVariableInfo>"}) +
      kHybrid +
      lines({"</HybridVariableInfo>", "<Length>0x1024</Length>", "<Offset>0x0</Offset>",
             "</Device>"}) +
      close + lines({"</ResourceManager>"});
  // Inside TaVel the existing items come first, then the stream manager, then the register
  // manager. The scan section itself is kept.
  return "<CompilationResults>\n<TaSpanVel>\n" + kSpan + "</TaSpanVel>\n<TaFpga>\n" + kChannels +
         "</TaFpga>\n<TaVel>\n" + kClip + "\n" + devices + registers + "</TaVel>\n" +
         "<TaVelScanInterface>\n" + scanSection("3") + "\n</TaVelScanInterface>\n" +
         "</CompilationResults>";
}

TEST(ScanInterfaceResults, RewritesWithTheStreamAndRegisterResourceManagers) {
  tString output("old");
  EXPECT_EQ(buildScanInterfaceCompilationResults(tString(scanInput("3").c_str()), output), 0);
  EXPECT_EQ(std::string(output.cStr(), output.size()), expectedRewrite());
}

TEST(ScanInterfaceResults, PassesThroughUnchanged) {
  // It has no scan interface channel, so there is nothing to add. The text in front of the root
  // and the single quotes must survive, which shows that the original text is returned and not a
  // version written out again.
  const std::string noScanChannel =
      "leading text <CompilationResults><TaFpga><DmaChannelAllocationList><Channel name='x'>"
      "<DataType><SubType/><WordLength/></DataType><Number>0</Number><NumberOfElements/>"
      "</Channel></DmaChannelAllocationList><version>1</version></TaFpga></CompilationResults>";
  const std::string cases[] = {
      noScanChannel,
      "<CompilationResults/>",
      // Already described: whatever its channels.
      " " + scanInput("3", kClip + "<ResourceManager name=\"vsiReg_rm\"><y/></ResourceManager>"),
      // More blocks than any layout holds.
      scanInput("100000"),
  };
  // Passing through still counts as success: the code is 0 and the old output is replaced by the
  // input.
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    tString output("old");
    EXPECT_EQ(buildScanInterfaceCompilationResults(tString(text.c_str()), output), 0);
    EXPECT_EQ(std::string(output.cStr(), output.size()), text);
  }
}

TEST(ScanInterfaceResults, RefusesWhatIsNotCompilationResults) {
  // Nothing at all, no markup, a wrong root, an unknown child and a root that is not closed. An
  // empty but closed root is accepted, as the test above shows.
  const char* cases[] = {"", "no markup", "<Other/>",
                         "<CompilationResults><Bad/></CompilationResults>", "<CompilationResults>"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    tString output("kept");
    EXPECT_EQ(buildScanInterfaceCompilationResults(tString(text), output), -63034);
    EXPECT_STREQ(output.cStr(), "kept");
  }
}

// Whichever allocation fails, the caller gets -52000 and its old text, or
// the whole rewrite: never a truncated one.
u64 gAllowed;
// Fails exactly one allocation. With gAllowed at 2, the first two calls return false and the third
// returns true; the counter then wraps to its highest value, so later allocations succeed. A
// failure that goes unnoticed would therefore show as a damaged result with code 0.
bool failAfterAllowed(u64) { return gAllowed-- == 0; }

TEST(ScanInterfaceResults, AllocationFailureLeavesOutputUntouched) {
  // Input and expected text are built before the hook is installed, so their allocations are
  // neither counted nor failed.
  tString input(scanInput("3").c_str());
  const std::string expected = expectedRewrite();
  bool succeeded = false;
  // Each round lets one more allocation through until the whole rewrite succeeds. The limit only
  // keeps the loop from running on if that never happens.
  for (u64 allowed = 0; allowed < 5000 && !succeeded; ++allowed) {
    tString output("kept");
    gAllowed = allowed;
    setAllocationFaultHook(failAfterAllowed);
    i32 code = buildScanInterfaceCompilationResults(input, output);
    // Removed before the checks, because the comparisons and messages below allocate too.
    setAllocationFaultHook(nullptr);
    if (code == 0) {
      succeeded = true;
      EXPECT_GT(allowed, 10u);  // the rewrite takes many allocations
      EXPECT_EQ(std::string(output.cStr(), output.size()), expected);
    } else {
      ASSERT_EQ(code, -52000) << allowed;
      ASSERT_STREQ(output.cStr(), "kept") << allowed;
    }
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
