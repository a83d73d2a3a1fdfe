// What the fpga family's downloads hand the device, seen by a session of the
// test's own making behind an fpga open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvrt.h"
#include "tTableFixture.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

constexpr u32 kSlotDownload = 5;

void** hostText(const char* text) {
  return kvrt_test_newString(text, static_cast<uint32_t>(strlen(text)));
}

// The bytes a pointer and a length that reached the device stand for.
std::string bytesAt(u64 pointer, u64 length) {
  return pointer ? std::string(reinterpret_cast<const char*>(pointer), length) : std::string();
}

class FpgaDownloads : public tabletest::TableTest {
 protected:
  void SetUp() override {
    kvrt_test_reset();
    TableTest::SetUp();
  }
  void TearDown() override {
    kvrt_test_reset();
    TableTest::TearDown();
  }
};

// A device, or a remote peer, tells by the pointer whether a document came:
// an empty text must arrive as no text at all.
TEST_F(FpgaDownloads, EmptyTextsReachTheDeviceAsNullPointersWithLength0) {
  void** resource = hostText("VEL0");
  void** target = hostText("");
  u32 session = 0;
  ASSERT_EQ(0, TaVelSrv_fpga_Open(resource, target, &session));
  tabletest::tRegisterSession* device = plan.last.load();
  struct {
    const char* why;
    const char* bitstream;
    const char* document;  // null: TaVelSrv_fpga_Download, which has none
  } const rows[] = {
      {"Download of an empty bitstream", "", nullptr},
      {"Download of a bitstream", "BITS", nullptr},
      {"Private_Download of an empty document", "BITS", ""},
      {"Private_Download of two empty texts", "", ""},
      {"Private_Download of both", "BITS", "<Bitfile/>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    void** bitstream = hostText(row.bitstream);
    void** document = row.document ? hostText(row.document) : nullptr;
    device->calls.clear();
    EXPECT_EQ(0, document ? TaVelSrv_Private_Download(session, bitstream, document)
                          : TaVelSrv_fpga_Download(session, bitstream));
    ASSERT_EQ(1u, device->calls.size());
    ASSERT_EQ(kSlotDownload, device->calls[0].slot);
    const std::vector<u64>& sent = device->calls[0].words;
    const std::string bits(row.bitstream), xml(row.document ? row.document : "");
    EXPECT_EQ(bits.size(), sent[1]);
    EXPECT_EQ(xml.size(), sent[3]);
    EXPECT_EQ(bits.empty(), sent[0] == 0) << "the bitstream's pointer";
    EXPECT_EQ(xml.empty(), sent[2] == 0) << "the document's pointer";
    EXPECT_EQ(bits, bytesAt(sent[0], sent[1]));
    EXPECT_EQ(xml, bytesAt(sent[2], sent[3]));
    kvrt_test_freeHandle(bitstream);
    if (document) kvrt_test_freeHandle(document);
  }
  EXPECT_EQ(0, TaVelSrv_fpga_Close(session, 0));
  kvrt_test_freeHandle(resource);
  kvrt_test_freeHandle(target);
}

}  // namespace
