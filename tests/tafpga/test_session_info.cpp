// Session information derived from bitfiles that the session generator
// writes: addresses, run restrictions, signature, DMA channels, lookups, the
// bitstream and the document without it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tafpga/tBitfileInformation.h"
#include "tafpga/tSessionInfo.h"
#include "tafpga/tSessionInfoForwarder.h"
#include "tafpga/tSessionInfoRef.h"
#include "taorda/quarks/tMemory.h"
#include "tests/fixtures/session_bitfile.h"

namespace {

using fixture::tSessionBitfileRecipe;
using fixture::tSessionChannel;

// The text must outlive the information, which uses it in place.
struct tBuilt {
  std::string text;
  // Status word handed to the constructor. It starts at 0, so a non-zero value after build() comes
  // from the construction itself.
  i32 code = 0;
  // Declared after text, so it is destroyed first, while the text it points into still exists.
  std::unique_ptr<tSessionInfo> info;
};

// Writes the recipe as bitfile text and constructs the information over that text. The constructor
// gets a pointer into b.text, so the string's buffer must survive the return: b is either built in
// the caller's place or moved, and moving a long string hands over its heap buffer. The unique_ptr
// member rules out a copy.
tBuilt build(const tSessionBitfileRecipe& recipe, u32 selector = 0) {
  tBuilt b;
  b.text = fixture::sessionBitfile(recipe);
  b.info.reset(new tSessionInfo(b.text.c_str(), 1, selector, &b.code));
  return b;
}

// Each control address is a base plus the register's offset in the bitfile. On the default base
// 0x8000 the fixture's ViControl offset 16 gives 0x8010, ViSignature 32 gives 0x8020 and
// DiagramReset 64 gives 0x8040. The cases vary the target class, the base and the presence of the
// interrupt registers, since these decide the addresses together.
TEST(SessionInfo, RegisterAddressesFollowTheTargetClassAndTheBase) {
  struct Case {
    const char* reason;
    std::function<void(tSessionBitfileRecipe&)> change;
    u32 interruptEnable, interruptStatus, viControl, diagramReset, viSignature, busWidth;
  };
  // Where InterruptStatus is absent, its address is the enable address plus 12, wherever the
  // enable address came from: 0xFFE4 gives 0xFFF0, 0x1FFE4 gives 0x1FFF0, 0x8000 gives 0x800C, and
  // a listed InterruptEnable at 0x8000 + 96 gives 0x8000 + 108.
  const Case cases[] = {
      {"offsets of the register list on the default base", [](tSessionBitfileRecipe&) {},
       0x8000 + 96, 0x8000 + 100, 0x8000 + 16, 0x8000 + 64, 0x8000 + 32, 32},
      {"Gammet-520 without interrupt registers",
       [](tSessionBitfileRecipe& s) {
         // Only the interrupt addresses depend on this class. The control registers stay on the
         // default base, as 0x8010, 0x8040 and 0x8020 show.
         s.targetClass = "Gammet-520";
         s.without("InterruptEnable").without("InterruptStatus");
       },
       0xFFE4, 0xFFF0, 0x8010, 0x8040, 0x8020, 32},
      {"Quarlen-210 starts at 0 and enables at 0x1FFE4",
       [](tSessionBitfileRecipe& s) {
         // With base 0 the control addresses are the bare offsets 16, 64 and 32, while the enable
         // address is a constant of the class because no register supplies it.
         s.targetClass = "Quarlen-210";
         s.without("InterruptEnable").without("InterruptStatus");
       },
       0x1FFE4, 0x1FFF0, 16, 64, 32, 32},
      {"other classes enable at the base itself",
       [](tSessionBitfileRecipe& s) { s.without("InterruptEnable").without("InterruptStatus"); },
       0x8000, 0x800C, 0x8010, 0x8040, 0x8020, 32},
      {"InterruptStatus follows the InterruptEnable register",
       [](tSessionBitfileRecipe& s) { s.without("InterruptStatus"); }, 0x8000 + 96, 0x8000 + 108,
       0x8010, 0x8040, 0x8020, 32},
      {"BaseAddressOnDevice 4096 whatever the class",
       [](tSessionBitfileRecipe& s) {
         // This class alone would give base 0, so the expected 4096 + 16 for ViControl shows that
         // a readable BaseAddressOnDevice wins over the class.
         s.targetClass = "Quarlen-210";
         s.baseAddressOnDevice = "4096";
       },
       4096 + 96, 4096 + 100, 4096 + 16, 4096 + 64, 4096 + 32, 32},
      {"an unreadable BaseAddressOnDevice is the default",
       [](tSessionBitfileRecipe& s) { s.baseAddressOnDevice = "x"; }, 0x8000 + 96, 0x8000 + 100,
       0x8010, 0x8040, 0x8020, 32},
      {"target classes compare exactly",
       [](tSessionBitfileRecipe& s) { s.targetClass = "quarlen-210"; }, 0x8000 + 96, 0x8000 + 100,
       0x8010, 0x8040, 0x8020, 32},
      {"Drosk-110 has a 16-bit bus", [](tSessionBitfileRecipe& s) { s.targetClass = "Drosk-110"; },
       0x8000 + 96, 0x8000 + 100, 0x8010, 0x8040, 0x8020, 16},
  };
  for (const Case& c : cases) {
    // A fresh recipe for each case keeps one case's removed registers or changed class out of the
    // next.
    tSessionBitfileRecipe recipe;
    c.change(recipe);
    tBuilt b = build(recipe);
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(0, b.code);
    EXPECT_EQ(c.interruptEnable, b.info->interruptEnableAddress());
    EXPECT_EQ(c.interruptStatus, b.info->interruptStatusAddress());
    EXPECT_EQ(c.viControl, b.info->viControlAddress());
    EXPECT_EQ(c.diagramReset, b.info->diagramResetAddress());
    EXPECT_EQ(c.viSignature, b.info->viSignatureAddress());
    EXPECT_EQ(c.busWidth, b.info->busWidth());
    // The Boolean form must agree with the width: true for 16 and false for 32.
    EXPECT_EQ(c.busWidth == 16, b.info->is16BitBus());
  }
}

// Sets several project flags at once and reads them back, together with the signature words, the
// texts and the personality that belongs to the selector.
TEST(SessionInfo, ProjectFlagsSignatureAndPersonality) {
  tSessionBitfileRecipe recipe;
  recipe.autoRun = "TRUE";
  recipe.resetNotSupported = true;
  recipe.zynqPatch = true;
  recipe.bitstreamVersion = "2";
  recipe.signature = "0123456789abcdefFEDCBA9876543210";
  // The selector picks the personality text and nothing in the bitfile does; 0x0C000000 gives
  // "interactive" below.
  tBuilt b = build(recipe, 0x0C000000);
  ASSERT_EQ(0, b.code);
  EXPECT_FALSE(b.info->isForwarder());
  EXPECT_TRUE(b.info->autoRunWhenDownloaded());
  EXPECT_TRUE(b.info->resetNotSupported());
  EXPECT_FALSE(b.info->abortNotSupported());
  EXPECT_FALSE(b.info->allowImplicitEnableRemoval());
  // Abort and implicit enable removal both read false here, so the unsupported reset is enough to
  // report a restriction.
  EXPECT_TRUE(b.info->hasRunRestrictions());
  EXPECT_TRUE(b.info->hasZynqBsEnablePatch());
  EXPECT_EQ(2u, b.info->bitstreamVersion());
  EXPECT_STREQ("Kestrel-700", b.info->targetClass());
  EXPECT_STREQ("interactive", b.info->personality());
  // Straight after construction the cell holds -1.
  EXPECT_EQ(-1, *b.info->viStateCell());
  // The 32 digits are read in groups of eight, the first digit of a group being the most
  // significant: "01234567" becomes 0x01234567. Upper and lower case digits count the same, so
  // "89abcdef" and "FEDCBA98" both convert.
  const u32 words[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
  EXPECT_EQ(0, memcmp(words, b.info->signature(), sizeof words));
  EXPECT_STREQ(b.text.c_str(), b.info->bitfileText());
  // The tree text begins with the white space in front of the element. The 23 characters compared
  // are the newline, three tabs, the opening bracket and the 18 letters of the tag name.
  EXPECT_EQ(0, strncmp("\n\t\t\t<CompilationResults>", b.info->compilationResultsTreeText(), 23));

  struct Selector {
    u32 selector;
    const char* personality;
  };
  // Only the beginning of each text is compared, over the length of the expected string, so
  // whatever follows it is left open. Selectors 0 and 0x1C000000 share one text.
  for (const Selector& s :
       {Selector{0x04000000, "other;The chassis is in Scan Interface"},
        Selector{0x08000000, "FPGAInterface"}, Selector{0x10000000, "emulation"},
        Selector{0x14000000, "other;configuration"}, Selector{0, "other;Quendra"},
        Selector{0x1C000000, "other;Quendra"}})
    EXPECT_EQ(0, strncmp(s.personality, personalityText(s.selector), strlen(s.personality)));
}

// Construction reports -61070 for a missing control register as well as for a value it can't
// convert. Missing interrupt registers are no error, because addresses for them can be worked out
// without the bitfile.
TEST(SessionInfo, BitfilesThatLackWhatTheSessionNeedsGiveTheBitfileCode) {
  struct Case {
    const char* reason;
    std::function<void(tSessionBitfileRecipe&)> change;
    i32 code;
  };
  // An empty Boolean counts as unreadable and not as false. The signature needs at least 32
  // hexadecimal digits: 31 fail, while "zz" after the 32nd is never looked at.
  const Case cases[] = {
      {"no ViControl", [](tSessionBitfileRecipe& s) { s.without("ViControl"); }, -61070},
      {"no ViSignature", [](tSessionBitfileRecipe& s) { s.without("ViSignature"); }, -61070},
      {"no DiagramReset", [](tSessionBitfileRecipe& s) { s.without("DiagramReset"); }, -61070},
      {"no interrupt registers is no error",
       [](tSessionBitfileRecipe& s) { s.without("InterruptEnable").without("InterruptStatus"); },
       0},
      {"a control offset that is no number",
       [](tSessionBitfileRecipe& s) { s.offset("ViControl", "x10"); }, -61070},
      {"AutoRunWhenDownloaded not a Boolean", [](tSessionBitfileRecipe& s) { s.autoRun = "yes"; },
       -61070},
      {"AutoRunWhenDownloaded empty", [](tSessionBitfileRecipe& s) { s.autoRun = ""; }, -61070},
      {"AllowImplicitEnableRemoval not a Boolean",
       [](tSessionBitfileRecipe& s) { s.allowImplicitEnableRemoval = "maybe"; }, -61070},
      {"AllowImplicitEnableRemoval without text",
       [](tSessionBitfileRecipe& s) { s.allowImplicitEnableRemoval = ""; }, -61070},
      {"BitstreamVersion not a number", [](tSessionBitfileRecipe& s) { s.bitstreamVersion = "v"; },
       -61070},
      {"a signature digit that is not hexadecimal",
       [](tSessionBitfileRecipe& s) { s.signature[7] = 'g'; }, -61070},
      {"a signature one digit short", [](tSessionBitfileRecipe& s) { s.signature.pop_back(); },
       -61070},
      {"an empty signature", [](tSessionBitfileRecipe& s) { s.signature.clear(); }, -61070},
      {"digits past the 32nd are not read", [](tSessionBitfileRecipe& s) { s.signature += "zz"; },
       0},
      {"a bitfile that does not parse",
       [](tSessionBitfileRecipe& s) { s.registers[0].name = "a<b"; }, -61070},
  };
  for (const Case& c : cases) {
    // Each case damages one thing in an otherwise good recipe, so the code can only come from that
    // change.
    tSessionBitfileRecipe recipe;
    c.change(recipe);
    tBuilt b = build(recipe);
    EXPECT_EQ(c.code, b.code) << c.reason;
  }

  // The first code stands; construction still completes.
  tSessionBitfileRecipe recipe;
  // Combines a readable flag with a missing ViControl to show that the failure doesn't keep the
  // other facts from being filled in.
  recipe.allowImplicitEnableRemoval = "true";
  recipe.without("ViControl");
  tBuilt b = build(recipe);
  EXPECT_EQ(-61070, b.code);
  EXPECT_TRUE(b.info->allowImplicitEnableRemoval());
  EXPECT_TRUE(b.info->hasRunRestrictions());
  // 0x8000 + 32: the address is worked out even though ViControl failed.
  EXPECT_EQ(0x8020u, b.info->viSignatureAddress());

  // Despite its name, digit is the status word; the converted value is the return value. It still
  // holds -52005 from 'g' when 'f' and 'A' are converted, so an earlier error doesn't stop this
  // function, unlike findRegister.
  i32 digit = 0;
  EXPECT_EQ(0u, parseHexDigit('g', &digit));
  EXPECT_EQ(-52005, digit);
  EXPECT_EQ(15u, parseHexDigit('f', &digit));
  EXPECT_EQ(10u, parseHexDigit('A', &digit));
}

// The same stored text can mean two different offsets, depending on whether it is read as a
// control register or looked up by name. Merging the two conversions would change the results for
// texts such as "0x10" and "020".
TEST(SessionInfo, OffsetsReadByTheTwoRulesOfStoredBitfiles) {
  // Control registers convert with "%u", named registers with strtoul base 0.
  struct Case {
    const char* text;
    u32 controlOffset;
    i32 findCode;
    u32 foundOffset;
  };
  // "%u" reads "0x10" as 0, stopping at the x, and "020" as decimal 20; strtoul with base 0 takes
  // them as hexadecimal 16 and octal 16. Past 32 bits the control value is 0 for 4294967296, which
  // is 2^32, and all ones for the 20-digit number, whereas the lookup refuses both. "-1" wraps to
  // 0xFFFFFFFF under either rule, so the lookup's range check has to let it through.
  const Case cases[] = {
      {"0x10", 0, 0, 0x10},
      {"16", 16, 0, 16},
      {"020", 20, 0, 16},
      {"-1", 0xFFFFFFFF, 0, 0xFFFFFFFF},
      {"4294967296", 0, -61070, 0},
      {"99999999999999999999", 0xFFFFFFFF, -61070, 0},
      {"0", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tSessionBitfileRecipe recipe;
    recipe.targetClass = "Quarlen-210";  // base 0: the address is the offset
    recipe.offset("ViControl", c.text);
    tBuilt b = build(recipe);
    // Even the texts that the lookup refuses don't make construction fail.
    EXPECT_EQ(0, b.code);
    EXPECT_EQ(c.controlOffset, b.info->viControlAddress());
    i32 code = 0;
    u32 offset = 0;
    // The lookup converts the offset text itself, so its error appears only in this call's own
    // status word.
    b.info->findRegister("ViControl", -1, &offset, &code);
    EXPECT_EQ(c.findCode, code);
    EXPECT_EQ(c.foundOffset, offset);
  }
}

// Looks up registers and FIFOs by exact name. An index of -1 is accepted, while 0 and 1 give
// -52005; an unknown name gives -52006.
TEST(SessionInfo, FindRegisterAndFindFifo) {
  tSessionBitfileRecipe recipe;
  // Found as 0x80000010: the offset 0x10 with bit 31 set, which goes with the "true" in the third
  // field. The default base 0x8000 is not added, unlike in the control addresses.
  recipe.registers.push_back({"Speed", "0x10", "true"});
  // The third field must read as a Boolean. "maybe" passes construction, and -61070 appears only
  // when this register is looked up.
  recipe.registers.push_back({"Bad", "8", "maybe"});
  recipe.channels = {tSessionChannel{}, tSessionChannel{}};
  recipe.channels[0].name = "In";
  recipe.channels[0].number = "5";
  // With both values given, findFifo answers the ControlSet 3 and not the Number 5. "Out" sets
  // only a Number, and its "0x7" is read as hexadecimal and gives 7.
  recipe.channels[0].controlSet = "3";
  recipe.channels[1].name = "Out";
  recipe.channels[1].number = "0x7";
  tBuilt b = build(recipe);
  ASSERT_EQ(0, b.code);

  struct Case {
    const char* name;
    i32 index;
    i32 code;
    u32 value;
    bool fifo;
  };
  // "speed" isn't found although "Speed" exists, because names compare case included. Every
  // failing case expects the value to be 0.
  const Case cases[] = {
      {"Speed", -1, 0, 0x80000010, false},
      {"Speed", 0, -52005, 0, false},
      {"speed", -1, -52006, 0, false},
      {"Bad", -1, -61070, 0, false},
      {"In", -1, 0, 3, true},
      {"Out", -1, 0, 7, true},
      {"Missing", -1, -52006, 0, true},
      {"In", 1, -52005, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both words are reset for each case, since an error left from the case before would suppress
    // the lookup.
    i32 code = 0;
    u32 value = 0;
    if (c.fifo)
      b.info->findFifo(c.name, c.index, &value, &code);
    else
      b.info->findRegister(c.name, c.index, &value, &code);
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(c.value, value);
  }
  // An error already in the word is kept and nothing is looked up.
  i32 code = -1;
  u32 value = 0;
  b.info->findRegister("Speed", -1, &value, &code);
  EXPECT_EQ(-1, code);
  EXPECT_EQ(0u, value);

  // The channels are still in the recipe, but without this section "In" counts as an unknown name,
  // not as a damaged bitfile.
  recipe.withTaFpga = false;
  tBuilt none = build(recipe);
  code = 0;
  none.info->findFifo("In", -1, &value, &code);
  EXPECT_EQ(-52006, code);
}

// Builds the name from "C", the SubType and the number, so channels with different types or
// numbers get distinct names. channel("I64") is called "CI641", the name that the forwarder test
// looks up.
tSessionChannel channel(const char* subType, const char* number = "1") {
  tSessionChannel c;
  c.name = std::string("C") + subType + number;
  c.subType = subType;
  c.number = number;
  return c;
}

// Changes one property of a U32 channel at a time and compares the whole record. The fields are,
// in order, element count, direction, number, base address, type code and word length.
TEST(SessionInfo, DmaChannelRecordsOfEverySubType) {
  struct Case {
    const char* reason;
    std::function<void(tSessionChannel&)> change;
    i32 code;
    tDmaChannel record;
  };
  // The returned lambda keeps only the pointer, which is fine for the string literals passed here
  // because they live as long as the program.
  auto sub = [](const char* s) { return [s](tSessionChannel& c) { c.subType = s; }; };
  // Codes 1 to 4 are the signed integers from 8 to 64 bits, and 5 to 8 the unsigned ones. Boolean
  // shares 1 with I8, SGL shares 7 with U32 and DBL shares 8 with U64. A failed conversion still
  // yields a record, holding what was settled before the failure: a bad SubType loses only the
  // type code, a bad ControlSet or base address loses base and type, and a bad element count
  // leaves all zeros.
  const Case cases[] = {
      {"Boolean", sub("Boolean"), 0, {1023, 0, 1, 0x10000, 1, 32}},
      {"I8", sub("I8"), 0, {1023, 0, 1, 0x10000, 1, 32}},
      {"I16", sub("I16"), 0, {1023, 0, 1, 0x10000, 2, 32}},
      {"I32", sub("I32"), 0, {1023, 0, 1, 0x10000, 3, 32}},
      {"I64", sub("I64"), 0, {1023, 0, 1, 0x10000, 4, 32}},
      {"U8", sub("U8"), 0, {1023, 0, 1, 0x10000, 5, 32}},
      {"U16", sub("U16"), 0, {1023, 0, 1, 0x10000, 6, 32}},
      {"U32", sub("U32"), 0, {1023, 0, 1, 0x10000, 7, 32}},
      {"SGL", sub("SGL"), 0, {1023, 0, 1, 0x10000, 7, 32}},
      {"U64", sub("U64"), 0, {1023, 0, 1, 0x10000, 8, 32}},
      {"DBL", sub("DBL"), 0, {1023, 0, 1, 0x10000, 8, 32}},
      {"FXP signed",
       [](tSessionChannel& c) {
         // A fixed-point channel takes a 64-bit integer code, and Signed chooses which: 4 as for
         // I64, or 8 as for U64. Without Signed there is no choice to make, and the case below
         // gives -61070.
         c.subType = "FXP";
         c.signedText = "true";
       },
       0,
       {1023, 0, 1, 0x10000, 4, 32}},
      {"FXP unsigned",
       [](tSessionChannel& c) {
         c.subType = "FXP";
         c.signedText = "false";
       },
       0,
       {1023, 0, 1, 0x10000, 8, 32}},
      {"FXP without Signed", sub("FXP"), -61070, {1023, 0, 1, 0x10000, 0, 32}},
      {"an unknown SubType", sub("Cluster"), -61070, {1023, 0, 1, 0x10000, 0, 32}},
      {"SubType compares case included", sub("u32"), -61070, {1023, 0, 1, 0x10000, 0, 32}},
      {"target to host",
       [](tSessionChannel& c) { c.implementation = "taFpgaTargetToHost"; },
       0,
       {1023, 1, 1, 0x10000, 7, 32}},
      {"ControlSet 3 and Number 5",
       [](tSessionChannel& c) {
         // When ControlSet and Number differ, both are packed into one word: bit 31, the
         // ControlSet from bit 16 up and the Number in the low half, so 3 and 5 give 0x80030005.
         // That leaves 15 bits for the ControlSet, and 32768 is the first value refused.
         c.controlSet = "3";
         c.number = "5";
       },
       0,
       {1023, 0, 0x80030005, 0x10000, 7, 32}},
      {"ControlSet equal to Number",
       [](tSessionChannel& c) {
         // Equal values aren't packed; the number stays a plain 5 without bit 31.
         c.controlSet = "5";
         c.number = "5";
       },
       0,
       {1023, 0, 5, 0x10000, 7, 32}},
      {"ControlSet 40000",
       [](tSessionChannel& c) { c.controlSet = "40000"; },
       -61070,
       {1023, 0, 1, 0, 0, 32}},
      {"ControlSet 32768",
       [](tSessionChannel& c) { c.controlSet = "32768"; },
       -61070,
       {1023, 0, 1, 0, 0, 32}},
      {"BaseAddressTag names a register block",
       [](tSessionChannel& c) { c.baseAddressTag = "BlockB"; },
       0,
       {1023, 0, 1, 0xABC0, 7, 32}},
      {"BaseAddressTag that names no block",
       [](tSessionChannel& c) { c.baseAddressTag = "BlockC"; },
       -61070,
       {1023, 0, 1, 0, 0, 32}},
      {"no BaseAddress",
       [](tSessionChannel& c) { c.baseAddress.reset(); },
       -61070,
       {1023, 0, 1, 0, 0, 32}},
      {"NumberOfElements not a number",
       [](tSessionChannel& c) { c.elements = "many"; },
       -61070,
       {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    tSessionBitfileRecipe recipe;
    // The channel is a plain U32 before the case changes it, so a record that differs from {1023,
    // 0, 1, 0x10000, 7, 32} shows the effect of that change.
    recipe.channels = {channel("U32")};
    c.change(recipe.channels[0]);
    // Block addresses are hexadecimal without a prefix: "ABC0" becomes 0xABC0 and replaces the
    // channel's own 0x10000 when the tag names BlockB.
    recipe.registerBlocks =
        std::vector<fixture::tSessionBlock>{{"BlockA", "1000"}, {"BlockB", "ABC0"}};
    tBuilt b = build(recipe);
    // A bad channel doesn't stop construction. Its error comes out only when dmaChannels() builds
    // the records.
    ASSERT_EQ(0, b.code);
    i32 code = 0;
    tAutoArray records = b.info->dmaChannels(&code);
    EXPECT_EQ(c.code, code);
    ASSERT_EQ(1u, records.count());
    tDmaChannel r = records.record(0);
    // Compares the raw bytes, so the fields that must stay 0 after a failure count too. In the
    // message, everything from the number on is printed in hexadecimal.
    EXPECT_EQ(0, memcmp(&c.record, &r, sizeof r))
        << r.numberOfElements << " " << r.direction << " " << std::hex << r.number << " "
        << r.baseAddress << " " << r.typeCode << " " << r.wordLength;
  }
}

// Multiplexed and peer-to-peer channels are left out without an error, and the rest keep their
// order in the bitfile. Of the numbers 0 to 3 only 0 and 3 remain, so a record's index is not its
// channel number.
TEST(SessionInfo, DmaChannelListSkipsWhatIsNoDmaChannel) {
  tSessionBitfileRecipe recipe;
  recipe.channels = {channel("U8", "0"), channel("I16", "1"), channel("U32", "2"),
                     channel("U64", "3")};
  recipe.channels[1].multiplexed = true;
  recipe.channels[2].implementation = "taFpgaPeerToPeer";
  recipe.channels[3].implementation = "taFpgaTargetToHost";
  tBuilt b = build(recipe);
  ASSERT_EQ(0, b.code);
  i32 code = 0;
  tAutoArray records = b.info->dmaChannels(&code);
  EXPECT_EQ(0, code);
  ASSERT_EQ(2u, records.count());
  EXPECT_EQ(0u, records.record(0).number);
  EXPECT_EQ(3u, records.record(1).number);
  EXPECT_EQ(1u, records.record(1).direction);

  // A bitfile without this section simply has no channels: an empty list and code 0, where
  // findFifo reports -52006 for the same bitfile.
  recipe.withTaFpga = false;
  tBuilt none = build(recipe);
  tAutoArray empty = none.info->dmaChannels(&code);
  EXPECT_EQ(0, code);
  EXPECT_EQ(0u, empty.count());

  // With an error already in the word no list is made, and the old code stays.
  code = -5;
  EXPECT_EQ(nullptr, b.info->dmaChannels(&code).block());
  EXPECT_EQ(-5, code);
  code = 0;
  // 0x100000000 is 2^32, one more than 32 bits can hold. It is refused with -52005 and no block.
  EXPECT_EQ(nullptr, tAutoArray::create(0x100000000ull, nullptr, &code).block());
  EXPECT_EQ(-52005, code);
}

// The cast keeps the low 8 bits of each 32-bit draw. The generator is passed by reference, so
// successive calls give different bytes.
std::vector<uint8_t> randomBytes(std::mt19937& random, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(SessionInfo, BitstreamRoundTripsThroughOurEncoder) {
  // The fixed seed makes every run use the same bytes, so a failing size can be reproduced.
  std::mt19937 random(7);
  const size_t lineLengths[] = {76, 0, 1, 3, 64};
  // Runs through each size up to 130 and then in steps of 97 up to 4980. The line length depends
  // on n % 5 and the base64 padding on n % 3, so any 15 neighbouring sizes cover all their
  // combinations.
  for (size_t n = 0; n <= 5000; n += (n < 130 ? 1 : 97)) {
    tSessionBitfileRecipe recipe;
    recipe.bitstream = randomBytes(random, n);
    recipe.lineLength = lineLengths[n % 5];
    tBuilt b = build(recipe);
    ASSERT_EQ(0, b.code);
    i32 code = 0;
    tKvString bits = b.info->bitstream(&code);
    ASSERT_EQ(0, code) << n;
    // A bitstream of no bytes still has a block, which tells it apart from a failed decode.
    ASSERT_NE(nullptr, bits.block());
    ASSERT_EQ(n, bits.length());
    // For n == 0 the vector's data() may be null, which memcmp must not be given.
    EXPECT_TRUE(n == 0 || memcmp(recipe.bitstream.data(), bits.bytes(), n) == 0) << n;
  }
}

// The decoder reads any of these; what it would read wrongly, or pass over
// without a word, is refused whole.
TEST(SessionInfo, BitstreamTextsFollowTheDecodersRule) {
  struct Case {
    const char* reason;
    const char* text;
    i32 code;
    const char* bytes;
  };
  const Case cases[] = {
      {"whole groups", "QUJD", 0, "ABC"},
      {"padded to two bytes", "QUI=", 0, "AB"},
      {"padded to one byte", "QQ==", 0, "A"},
      {"unpadded, length mod 4 of 3", "QUI", 0, "AB"},
      {"unpadded, length mod 4 of 2", "QUJDQQ", 0, "ABCA"},
      {"empty", "", 0, ""},
      {"white space anywhere", " Q U\tJ\r\nD \f", 0, "ABC"},
      {"white space inside and after the padding", "QQ=\n= \n", 0, "A"},
      {"white space in an unpadded text", "QU\nI\n", 0, "AB"},
      {"length mod 4 of 1", "QUJDR", -61070, nullptr},
      {"a single letter", "Q", -61070, nullptr},
      {"length mod 4 of 1, padded", "Q===", -61070, nullptr},
      {"padding short of the group", "QQ=", -61070, nullptr},
      {"padding past the group", "QQ===", -61070, nullptr},
      {"padding after a whole group", "QUJD=", -61070, nullptr},
      {"padding in the middle", "QU=D", -61070, nullptr},
      {"a group after the padding", "QQ==QUJD", -61070, nullptr},
      {"stray punctuation", "QUJ!", -61070, nullptr},
      {"the URL alphabet", "QU-D", -61070, nullptr},
      {"a character reference", "&#65;UJD", -61070, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    tSessionBitfileRecipe recipe;
    recipe.bitstreamText = c.text;
    tBuilt b = build(recipe);
    ASSERT_EQ(0, b.code);
    i32 code = 0;
    tKvString bits = b.info->bitstream(&code);
    EXPECT_EQ(c.code, code);
    ASSERT_EQ(c.code == 0, bits.block() != nullptr);
    if (c.bytes) {
      EXPECT_EQ(std::string(c.bytes),
                std::string(reinterpret_cast<const char*>(bits.bytes()), bits.length()));
    }
  }
}

// The given encoding is matched against "base64" over the given encoding's length and without
// regard to case. Thus "base" matches in four characters and "" in none, while "base64x" differs
// at its seventh. A missing attribute is accepted as well.
TEST(SessionInfo, BitstreamEncodingIsComparedOverItsOwnLength) {
  struct Case {
    std::optional<std::string> encoding;
    i32 code;
  };
  const Case cases[] = {{std::string("base64"), 0},  {std::string("BASE64"), 0},
                        {std::nullopt, 0},           {std::string("base"), 0},
                        {std::string(""), 0},        {std::string("base64x"), -61070},
                        {std::string("hex"), -61070}};
  for (const Case& c : cases) {
    tSessionBitfileRecipe recipe;
    recipe.bitstreamEncoding = c.encoding;
    tBuilt b = build(recipe);
    i32 code = 0;
    tKvString bits = b.info->bitstream(&code);
    EXPECT_EQ(c.code, code) << c.encoding.value_or("(absent)");
  }
}

// Follows the two-call use of writeXml: ask for the size, then write into a buffer that is large
// enough.
TEST(SessionInfo, WriteXmlLeavesOutTheBitstreamAndParsesAgain) {
  tSessionBitfileRecipe recipe;
  recipe.bitstream = std::vector<uint8_t>(300, 0x5A);
  recipe.channels = {channel("U32")};
  tBuilt b = build(recipe);
  ASSERT_EQ(0, b.code);

  u64 size = 0;
  i32 code = 0;
  // Without a buffer the call fails with -52005, but it still stores the needed size, which counts
  // the terminating zero.
  EXPECT_EQ(-52005, b.info->writeXml(nullptr, &size, &code));
  EXPECT_EQ(-52005, code);
  const u64 needed = size;
  ASSERT_GT(needed, 57u);

  // The 8 extra bytes of 'x' lie beyond the needed size and would show a write past the end.
  std::vector<char> buffer(needed + 8, 'x');
  // One byte too few must fail before anything is written: buffer[0] keeps its 'x', and size is
  // raised to what is needed.
  size = needed - 1;
  code = 0;
  EXPECT_EQ(-52005, b.info->writeXml(buffer.data(), &size, &code));
  EXPECT_EQ(needed, size);
  EXPECT_EQ('x', buffer[0]);

  size = needed;
  code = 0;
  EXPECT_EQ(0, b.info->writeXml(buffer.data(), &size, &code));
  EXPECT_EQ(0, code);
  EXPECT_EQ(needed, size);
  const std::string text(buffer.data(), needed - 1);
  EXPECT_EQ('\0', buffer[needed - 1]);
  EXPECT_EQ('x', buffer[needed]);
  const std::string declaration =
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<Bitfile>\n";
  EXPECT_EQ(declaration, text.substr(0, declaration.size()));
  // The bitstream leaves an empty element behind instead of disappearing.
  EXPECT_NE(std::string::npos, text.find(" <Bitstream/>\n</Bitfile>\n"));
  // The first zero byte is the terminator, so the text can be handed on as a C string.
  EXPECT_EQ(strlen(buffer.data()), needed - 1);

  // Our parser takes it again, with every fact but the bitstream.
  i32 again = 0;
  // reread works on buffer in place, so buffer must stay unchanged while reread is in use.
  tSessionInfo reread(buffer.data(), 1, 0, &again);
  EXPECT_EQ(0, again);
  EXPECT_EQ(b.info->viSignatureAddress(), reread.viSignatureAddress());
  i32 bitsCode = 0;
  EXPECT_EQ(0u, reread.bitstream(&bitsCode).length());

  code = 0;
  tKvString xml = b.info->xml(&code);
  EXPECT_EQ(0, code);
  // xml() counts the terminating zero in its length, so it equals the size that writeXml asks for.
  ASSERT_EQ(needed, xml.length());
  EXPECT_EQ(0, memcmp(buffer.data(), xml.bytes(), needed));
}

TEST(SessionInfo, TheForwarderAnswersAsItsTarget) {
  tSessionBitfileRecipe recipe;
  recipe.allowImplicitEnableRemoval = "1";
  recipe.channels = {channel("I64")};
  tBuilt b = build(recipe, 0x08000000);
  ASSERT_EQ(0, b.code);
  tStatus status;
  tSessionInfoRef target = tSessionInfoRef::adopt(b.info.release(), status);
  ASSERT_EQ(0, status.code);
  {
    tSessionInfoForwarder forwarder(target);
    iSessionInfo& f = forwarder;
    iSessionInfo& t = *target.get();
    EXPECT_TRUE(f.isForwarder());
    EXPECT_EQ(t.allowImplicitEnableRemoval(), f.allowImplicitEnableRemoval());
    EXPECT_EQ(t.resetNotSupported(), f.resetNotSupported());
    EXPECT_EQ(t.abortNotSupported(), f.abortNotSupported());
    EXPECT_EQ(t.hasRunRestrictions(), f.hasRunRestrictions());
    EXPECT_EQ(t.viStateCell(), f.viStateCell());
    EXPECT_EQ(t.personality(), f.personality());
    EXPECT_EQ(t.interruptEnableAddress(), f.interruptEnableAddress());
    EXPECT_EQ(t.interruptStatusAddress(), f.interruptStatusAddress());
    EXPECT_EQ(t.viControlAddress(), f.viControlAddress());
    EXPECT_EQ(t.diagramResetAddress(), f.diagramResetAddress());
    EXPECT_EQ(t.busWidth(), f.busWidth());
    EXPECT_EQ(t.viSignatureAddress(), f.viSignatureAddress());
    EXPECT_EQ(t.autoRunWhenDownloaded(), f.autoRunWhenDownloaded());
    EXPECT_EQ(t.signature(), f.signature());
    EXPECT_EQ(t.bitfileText(), f.bitfileText());
    EXPECT_EQ(t.compilationResultsTreeText(), f.compilationResultsTreeText());
    EXPECT_EQ(t.bitstreamVersion(), f.bitstreamVersion());
    EXPECT_EQ(t.targetClass(), f.targetClass());
    EXPECT_EQ(t.is16BitBus(), f.is16BitBus());
    EXPECT_EQ(t.hasZynqBsEnablePatch(), f.hasZynqBsEnablePatch());
    i32 code = 0;
    u64 size = 0;
    EXPECT_EQ(-52005, f.writeXml(nullptr, &size, &code));
    u64 direct = 0;
    code = 0;
    (void)t.writeXml(nullptr, &direct, &code);
    EXPECT_EQ(direct, size);
    code = 0;
    EXPECT_EQ(t.xml(&code).length(), f.xml(&code).length());
    EXPECT_EQ(t.bitstream(&code).length(), f.bitstream(&code).length());
    u32 a = 0, c = 0;
    t.findRegister("ViControl", -1, &a, &code);
    f.findRegister("ViControl", -1, &c, &code);
    EXPECT_EQ(a, c);
    t.findFifo("CI641", -1, &a, &code);
    f.findFifo("CI641", -1, &c, &code);
    EXPECT_EQ(a, c);
    EXPECT_EQ(t.dmaChannels(&code).record(0).typeCode, f.dmaChannels(&code).record(0).typeCode);
    EXPECT_EQ(0, code);
  }
  // The target outlives its forwarder.
  EXPECT_EQ(4u, target->dmaChannels(nullptr).record(0).typeCode);
}

// Under AddressSanitizer: a forwarder whose target's other holders are gone
// still reads it, and the last holder frees it (LeakSanitizer).
TEST(SessionInfo, TheLastHolderFreesTheInformation) {
  tSessionBitfileRecipe recipe;
  recipe.channels = {channel("U16")};
  tBuilt b = build(recipe);
  ASSERT_EQ(0, b.code);
  const u32 viControl = b.info->viControlAddress();
  tStatus status;
  tSessionInfoRef target = tSessionInfoRef::adopt(b.info.release(), status);
  tSessionInfoRef forwarder = tSessionInfoRef::adopt(new tSessionInfoForwarder(target), status);
  ASSERT_EQ(0, status.code);
  tSessionInfoRef copy = forwarder;
  target.reset();
  forwarder.reset();
  EXPECT_FALSE(target);
  EXPECT_EQ(viControl, copy->viControlAddress());
  EXPECT_EQ(6u, copy->dmaChannels(nullptr).record(0).typeCode);
}

bool failEveryAllocation(u64) { return true; }

TEST(SessionInfo, AHoldThatCannotBeCountedFreesWhatItWasGiven) {
  tBuilt b = build(tSessionBitfileRecipe());
  tStatus status;
  setAllocationFaultHook(failEveryAllocation);
  tSessionInfoRef none = tSessionInfoRef::adopt(b.info.release(), status);
  setAllocationFaultHook(nullptr);
  EXPECT_EQ(-52000, status.code);
  EXPECT_FALSE(none);
  EXPECT_EQ(nullptr, none.get());
  tStatus clean;
  EXPECT_FALSE(tSessionInfoRef::adopt(nullptr, clean));
  EXPECT_EQ(0, clean.code);
}

}  // namespace
