/*
 * Rewrites a CompilationResults document so that its scan interface streams, slots and digital
 * blocks appear as device collections with numbers and offsets. The input is parsed first, then
 * the stream settings are gathered from the TaFpga section, and finally the new text is written
 * from top to bottom with the old sections copied in. Documents that already have the register
 * resource manager, have no matching stream channel or name too many blocks are returned as they
 * are. Failed allocations collect in flags that are checked at the end, and output changes only on
 * success.
 */
#include "TaVelSrv/compilation/buildScanInterfaceCompilationResults.h"

#include <cstdio>
#include <cstring>

#include "tafpga/tBitfileDocument.h"
#include "tavelshared/tXmlValue.h"

namespace {

// What is known of one stream, as text ready to be written. Fields that were not found stay empty
// and are written as empty elements.
struct tStreamDevice {
  tString offset;
  tString controlSet;
  tString number;
  tString numberOfElements;
  tString userVisible;

  bool allocFailed() const {
    return offset.allocFailed || controlSet.allocFailed || number.allocFailed ||
           numberOfElements.allocFailed || userVisible.allocFailed;
  }
};

tString trimmed(const tXmlText& span) {
  tString s;
  tXmlValue::readTrimmedString(span, s);
  // The read's own result is not looked at; a failed copy shows in the string's allocFailed flag,
  // which callers have to check.
  return s;
}

bool trimmedEquals(const tXmlText& span, const char* text) {
  tString s = trimmed(span);
  // A failed copy compares as different, so it never counts as a match.
  return !s.allocFailed && strcmp(s.cStr(), text) == 0;
}

// Appends the pieces of the rewritten text; one failed append marks the
// result unusable through its sticky flag.
class tResultWriter {
 public:
  explicit tResultWriter(tString& out) : out_(out) {}

  void bytes(const char* text) { out_.appendText(text); }
  // Goes by the string's size, whereas the field methods stop at the first zero byte.
  void text(const tString& s) { out_.append(s.cStr(), s.cStr() + s.size()); }
  void line(const char* text) {
    out_.appendText(text);
    out_.pushBack('\n');
  }
  void field(const char* name, const char* value) {
    out_.pushBack('<');
    out_.appendText(name);
    out_.pushBack('>');
    out_.appendText(value);
    out_.appendText("</");
    out_.appendText(name);
    out_.appendText(">\n");
  }
  void field(const char* name, const tString& value) { field(name, value.cStr()); }
  void decimalField(const char* name, u32 value) {
    char buffer[16];
    // The value is printed as signed, so 4294967295 comes out as -1. The longest result,
    // -2147483648, needs 12 bytes with its terminator.
    snprintf(buffer, sizeof buffer, "%d", static_cast<i32>(value));
    field(name, buffer);
  }
  void hexField(const char* name, u32 value) {
    char buffer[16];
    // The digits are upper case and not padded, so 0x1C00 is written as such and zero becomes 0x0.
    snprintf(buffer, sizeof buffer, "0x%X", value);
    field(name, buffer);
  }

 private:
  tString& out_;
};

// Input and output are seen from the host: an input stream carries data from the target to the
// host. The element order is fixed here for both directions.
void writeStreamDevice(tResultWriter& w, const tStreamDevice& d, bool input) {
  w.field("ControlSet", d.controlSet);
  w.line(input ? "<Direction>TargetToHost</Direction>" : "<Direction>HostToTarget</Direction>");
  w.line(input ? "<Implementation>taFpgaTargetToHost</Implementation>"
               : "<Implementation>taFpgaHostToTarget</Implementation>");
  w.line("<Length>32</Length>");
  w.field("Number", d.number);
  w.field("NumberOfElements", d.numberOfElements);
  w.field("Offset", d.offset);
  w.field("UserVisible", d.userVisible);
}

void closeCollection(tResultWriter& w) {
  w.line("</DeviceList>");
  // This offset belongs to the collection as a whole and follows its device list; the offsets of
  // the single devices are written separately.
  w.line("<Offset>0x1000</Offset>");
  w.line("</CollectionInfo>");
}

// A Slot without a number takes the one handled before it.
void readSlotNumber(const tBitfileSlot& slot, u32& n) {
  const auto& number = slot.content.number;
  // The number is read into a local first, so a failed read leaves n at the previous slot's value.
  u32 value = 0;
  if (number.present && number.inner.value.isSet() && tXmlValue::readU32(number.inner.value, value))
    n = value;
}

// T(Slot) without its first number element.
tString slotContentWithoutNumber(const tBitfileSlot& slot) {
  tString s = trimmed(slot.contentText);
  const char* begin = s.cStr();
  // Only the plain spelling of the tag is found; an element with attributes or spaces in its tag
  // stays in the text.
  const char* open = strstr(begin, "<number>");
  if (!open) return s;
  const char* close = strstr(open, "</number>");
  if (!close) return s;
  u64 from = static_cast<u64>(open - begin);
  // The 9 is the length of the closing tag, which has to go as well. In <a/><number>3</number><b/>
  // the cut starts at 4 and takes 18 bytes, leaving <a/><b/>.
  s.erase(from, static_cast<u64>(close + 9 - open));
  return s;
}

// Writes each slot twice, once as a configuration device with the slot's own content and once as a
// memory device without it. Returns false if any copy failed, though it writes on to the end.
bool writeSlots(tResultWriter& w, const tXmlList<tBitfileSlot>& slots) {
  bool failed = false;
  u32 n = 1;
  w.line("<CollectionInfo name=\"CartCtrlConfigRegDeviceCollection\"> ");
  w.line("<DeviceList>");
  for (const tBitfileSlot& slot : slots.items) {
    tString name = trimmed(slot.attributes.value);
    tString content = slotContentWithoutNumber(slot);
    failed = failed || name.allocFailed || content.allocFailed;
    readSlotNumber(slot, n);
    w.bytes("<Device name=\"");
    w.text(name);
    w.line("\">");
    w.text(content);
    w.line("<Length>0x200</Length>");
    w.decimalField("Number", n);
    // Slots lie 0x600 apart from 0x1000 on, so slot 1 is at 0x1000 and slot 3 at 0x1C00.
    w.hexField("Offset", 0x1000u + 0x600u * (n - 1));
    w.line("</Device>");
  }
  closeCollection(w);
  w.line("<CollectionInfo name=\"CartCtrlMemoryRegDeviceCollection\"> ");
  w.line("<DeviceList>");
  for (const tBitfileSlot& slot : slots.items) {
    tString name = trimmed(slot.attributes.value);
    failed = failed || name.allocFailed;
    readSlotNumber(slot, n);
    w.bytes("<Device name=\"");
    w.text(name);
    w.line("\">");
    w.line("<Length>0x400</Length>");
    w.decimalField("Number", n);
    // This is the same slot's configuration offset plus its length of 0x200: slot 1 gives 0x1200
    // and slot 3 gives 0x1E00. With 0x400 of its own, the memory device fills the slot's 0x600
    // exactly.
    w.hexField("Offset", 0x600u * (n + 2));
    w.line("</Device>");
  }
  closeCollection(w);
  return !failed;
}

void writeSpecialtyBlocks(tResultWriter& w, u32 count) {
  w.line("<CollectionInfo name=\"SpecDigBlockDeviceCollection\">");
  w.line("<DeviceList>");
  for (u32 i = 1; i <= count; ++i) {
    char digits[21];
    formatDecimal(digits, i);
    w.bytes("<Device name=\"Block");
    w.bytes(digits);
    w.line("\">");
    w.line("<Length>0x100</Length>");
    w.decimalField("Number", i);
    // The step equals the length of a block, so blocks follow each other without gaps: block 1 is
    // at 0x4000 and block 3 at 0x4200.
    w.hexField("Offset", 0x4000u + 0x100u * (i - 1));
    w.line("</Device>");
  }
  closeCollection(w);
}

}  // namespace

i32 buildScanInterfaceCompilationResults(const tString& input, tString& output) {
  tString copy(input);
  i64 first = copy.findFirstOf("<");
  // Anything before the first '<' is dropped so that the parser starts at markup. A text without
  // one becomes empty.
  copy.erase(0, first < 0 ? copy.size() : static_cast<u64>(first));
  if (copy.allocFailed) return kStatusOutOfMemory;

  tStatus status;
  tBitfileCompilationResults results;
  tXmlParser parser(copy.cStr());
  if (!results.parse(parser, status)) {
    // Running out of memory keeps its own code; every other parse failure is reported as
    // kStatusNotAccepted.
    return status.code == kStatusOutOfMemory ? static_cast<i32>(kStatusOutOfMemory)
                                             : static_cast<i32>(kStatusNotAccepted);
  }
  if (status.isError()) return status.code;
  const auto& sections = results.content;

  auto passThrough = [&]() -> i32 {
    // The copy is taken from input and not from the trimmed text, so bytes before the first '<'
    // survive. It is made before output is touched, which leaves output intact if it fails.
    tString same(input);
    if (same.allocFailed) return kStatusOutOfMemory;
    output = static_cast<tString&&>(same);
    return 0;
  };

  if (sections.TaVel.present) {
    for (const tBitfileClipOrResourceManager& item : sections.TaVel.inner.content.Items.items) {
      const tXmlText& name = item.ResourceManager.attributes.value;
      // The value 2 selects the ResourceManager alternative of the item. A manager of this name is
      // what the code below writes, so its presence means the devices are already described. The
      // name is compared untrimmed.
      if (item.selected == 2 && name.length == 9 && memcmp(name.text, "vsiReg_rm", 9) == 0)
        return passThrough();
    }
  }

  tStreamDevice devices[2];  // input, output
  bool matched = false;
  if (sections.TaFpga.present) {
    const auto& fpga = sections.TaFpga.inner.content;
    for (const tBitfileChannelOrMultiplexedChannel& item :
         fpga.DmaChannelAllocationList.content.items) {
      // The value 1 selects the plain Channel alternative; multiplexed channels are skipped.
      if (item.selected != 1) continue;
      const tBitfileChannel& channel = item.Channel;
      i32 which = -1;
      if (trimmedEquals(channel.attributes.value, "TaVelScanInterfaceDmaInput")) which = 0;
      if (trimmedEquals(channel.attributes.value, "TaVelScanInterfaceDmaOutput")) which = 1;
      if (which < 0) continue;
      // One of the two streams is enough for a rewrite; the other device is then written with
      // empty fields. If a name occurs twice, the later channel wins.
      matched = true;
      tStreamDevice& d = devices[which];
      const auto& c = channel.content;
      // Without a control set of its own, the channel takes its number for one.
      d.controlSet = trimmed(c.ControlSet.present ? c.ControlSet.inner.value : c.Number.value);
      d.number = trimmed(c.Number.value);
      d.numberOfElements = trimmed(c.NumberOfElements.value);
      d.userVisible = c.UserVisible.present ? trimmed(c.UserVisible.inner.value) : tString("false");
    }
    if (fpga.RegisterBlockList.present) {
      for (const tBitfileRegisterBlock& block : fpga.RegisterBlockList.inner.content.items) {
        // The register block of a stream is named like its channel with TaKvFpga in front, and its
        // value supplies the offset that the channel lacks.
        if (trimmedEquals(block.attributes.value, "TaKvFpgaTaVelScanInterfaceDmaInput"))
          devices[0].offset = trimmed(block.content.value);
        if (trimmedEquals(block.attributes.value, "TaKvFpgaTaVelScanInterfaceDmaOutput"))
          devices[1].offset = trimmed(block.content.value);
      }
    }
  }
  if (!matched) return passThrough();

  const bool hasScan = sections.TaVelScanInterface.present != 0;
  // The reference is taken even if the section is absent, so it may be used only where hasScan
  // holds.
  const auto& scan = sections.TaVelScanInterface.inner.content;
  u32 blocks = 0;
  // A block count that is missing or cannot be read means no blocks, not a failure.
  if (hasScan && scan.NumSpecialtyDigitalBlocks.present &&
      !tXmlValue::readU32(scan.NumSpecialtyDigitalBlocks.inner.value, blocks))
    blocks = 0;
  if (blocks > kMaxSpecialtyDigitalBlocks) return passThrough();

  tString built;
  tResultWriter w(built);
  bool ok = !devices[0].allocFailed() && !devices[1].allocFailed();
  // A null close leaves the element open, so that further elements can be put inside it. The
  // caller then has to add the line break and, later, the closing tag.
  auto section = [&](const char* open, const tXmlText& content, const char* close) {
    tString t = trimmed(content);
    ok = ok && !t.allocFailed;
    w.line(open);
    w.text(t);
    if (close) w.line(close);
  };

  w.line("<CompilationResults>");
  if (sections.TaSpanVel.present)
    section("<TaSpanVel>", sections.TaSpanVel.inner.contentText, "</TaSpanVel>");
  // A matched channel can only come from a TaFpga section, so the section is known to be present.
  section("<TaFpga>", sections.TaFpga.inner.contentText, "</TaFpga>");
  if (sections.TaVel.present) {
    // The element stays open to take in the resource managers below and is closed after them under
    // the same condition. Without a TaVel section they stand directly in CompilationResults.
    section("<TaVel>", sections.TaVel.inner.contentText, nullptr);
    w.bytes("\n");
  }

  w.line("<ResourceManager name=\"fpgafifo_rm\">");
  w.line("<CollectionInfo name=\"VSIInputStreamDeviceCollection\">");
  w.line("<DeviceList>");
  w.line("<Device name=\"VSIInputDevice1\">");
  writeStreamDevice(w, devices[0], true);
  w.line("</Device>");
  w.line("</DeviceList>");
  w.line("</CollectionInfo>");
  w.line("<CollectionInfo name=\"VSIOutputStreamDeviceCollection\">");
  w.line("<DeviceList>");
  w.line("<Device name=\"VSIOutputDevice1\">");
  writeStreamDevice(w, devices[1], false);
  w.line("</Device>");
  w.line("</DeviceList>");
  w.line("</CollectionInfo>");
  w.line("</ResourceManager>");

  if (hasScan) {
    w.line("<ResourceManager name=\"vsiReg_rm\">");
    w.line("<CollectionInfo name=\"CartCtrlCommRegDeviceCollection\">");
    w.line("<DeviceList>");
    w.line("<Device name=\"CommonReg1\">");
    w.line("<Length>0x200</Length>");
    w.line("<Offset>0x0</Offset>");
    w.line("</Device>");
    closeCollection(w);
    // The call comes before ok in the expression, so the slots are written even after an earlier
    // failure and that failure is not lost.
    if (scan.CartContSlotInfo.present)
      ok = writeSlots(w, scan.CartContSlotInfo.inner.content) && ok;
    if (blocks) writeSpecialtyBlocks(w, blocks);
    if (scan.HybridVariableInfo.present) {
      w.line("<CollectionInfo name=\"UserDefinedVarsDeviceCollection\">");
      w.line("<DeviceList>");
      w.line("<Device name=\"UserDefinedVars1\">");
      section("<HybridVariableInfo>", scan.HybridVariableInfo.inner.contentText,
              "</HybridVariableInfo>");
      w.line("<Length>0x1024</Length>");
      w.line("<Offset>0x0</Offset>");
      w.line("</Device>");
      closeCollection(w);
    }
    w.line("</ResourceManager>");
  }
  if (sections.TaVel.present) w.line("</TaVel>");
  if (hasScan) {
    // The original section is carried over as well, so the new devices add to its data and do not
    // replace it.
    section("<TaVelScanInterface>", sections.TaVelScanInterface.inner.contentText, nullptr);
    w.bytes("\n");
    w.line("</TaVelScanInterface>");
  }
  w.bytes("</CompilationResults>");

  // This one check covers all the appends, since a failed one leaves its mark on built and the
  // writing simply goes on.
  if (!ok || built.allocFailed) return kStatusOutOfMemory;
  output = static_cast<tString&&>(built);
  return 0;
}
