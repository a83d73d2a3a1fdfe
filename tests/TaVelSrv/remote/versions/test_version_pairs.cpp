// A client chain of an older version over a byte-copying loopback into a
// server chain built for a client of that version, down to a device fake:
// the same walk as on the device itself, refusals where the version cannot.
#include <gtest/gtest.h>

#include "TaVelSrv/remote/tRemoteChains.h"
#include "TaVelSrv/remote/tRemoteFixtures.h"

using namespace remotetest;

namespace {

struct tStep {
  const char* name;
  // Compared with the version under test: below it the step must end in kStatusPeerTooOld, and 0
  // makes the step run for every version.
  u32 since;  // first version that can do it
  // Returns its results as text, so steps with different result types are compared in one way.
  std::function<std::string(tFpgaSession&, tStatus&)> run;
};

const tFifoElementType kU32 = {kFifoTypeU32, 32, 0};
const tFifoElementType kI16 = {kFifoTypeI16, 16, 0};

std::string text(u32 v) { return std::to_string(v); }

// The steps run in this order on both devices and the state they leave is kept, so a new step must
// not rely on one that some versions refuse.
const std::vector<tStep> kWalk = {
    {"set32 and get32", 0,
     [](tFpgaSession& s, tStatus& st) {
       s.set32(100, 7, st);
       return text(s.get32(100, st));
     }},
    {"poke32 and peek32", 0,
     [](tFpgaSession& s, tStatus& st) {
       s.poke32(8, 0xA5A5F00Du, st);
       return text(s.peek32(8, st));
     }},
    {"32-bit blocks", 0,
     [](tFpgaSession& s, tStatus& st) {
       const u32 out[2] = {0x11223344u, 0x55667788u};
       u32 in[2] = {};
       s.writeBlock(16, 2, out, 4, st);
       s.readBlock(16, 2, in, 4, st);
       return text(in[0]) + " " + text(in[1]);
     }},
    {"16-bit blocks", 0x02300000,
     [](tFpgaSession& s, tStatus& st) {
       const u16 out[2] = {0x1234, 0x5678};
       u16 in[2] = {};
       s.writeBlock(32, 2, out, 2, st);
       s.readBlock(32, 2, in, 2, st);
       return text(in[0]) + " " + text(in[1]);
     }},
    {"U32 FIFO declaration", 0,
     [](tFpgaSession& s, tStatus& st) {
       // The bitstream version is 0 on purpose: it does not travel before 2.3, so another value
       // would make the 2.2 device log differ from the direct one. U32 is the element type that
       // versions below 3.0 can still declare.
       s.configAddFifoInputEx(1, 0x1000, 64, &kU32, 0, st);
       s.configSet(0, st);
       return std::string();
     }},
    {"I16 FIFO declaration", 0x03000000,
     [](tFpgaSession& s, tStatus& st) {
       s.configAddFifoOutputEx(2, 0x2000, 32, &kI16, 0, st);
       return std::string();
     }},
    {"U32 FIFO round trip", 0,
     [](tFpgaSession& s, tStatus& st) {
       const u32 out[3] = {1, 2, 3};
       u32 in[3] = {};
       u32 remaining = 0, read = 0;
       s.fifoWrite(4, out, 3, &kU32, 10, &remaining, st);
       s.fifoRead(4, in, 3, &kU32, 10, &read, &remaining, st);
       return text(read) + ":" + text(in[0]) + text(in[1]) + text(in[2]);
     }},
    {"I16 FIFO write", 0x03000000,
     [](tFpgaSession& s, tStatus& st) {
       const u16 out[1] = {9};
       u32 remaining = 0;
       s.fifoWrite(5, out, 1, &kI16, 10, &remaining, st);
       return text(remaining);
     }},
    {"fifoConfig", 0,
     [](tFpgaSession& s, tStatus& st) {
       // Null outputs keep the request in the form that versions below 4.0 accept; asking for the
       // two values is the separate step that follows.
       s.fifoConfig(1, 16, nullptr, nullptr, st);
       return std::string();
     }},
    {"fifoConfig with outputs", 0x04000000,
     [](tFpgaSession& s, tStatus& st) {
       u64 actual = 0, second = 0;
       s.fifoConfig(1, 16, &actual, &second, st);
       return text(static_cast<u32>(actual)) + " " + text(static_cast<u32>(second));
     }},
    {"texts", 0x02300000,
     [](tFpgaSession& s, tStatus& st) {
       s.setString(1, "personality", st);
       char buffer[33] = {};
       u32 needed = 0;
       s.getString(1, buffer, sizeof buffer, &needed, st);
       return std::string(buffer) + " " + text(needed);
     }},
    {"interrupts", 0x03500000,
     [](tFpgaSession& s, tStatus& st) {
       s.irqReserve(st);
       s.irqUnreserve(st);
       return std::string();
     }},
    {"events and reset", 0,
     [](tFpgaSession& s, tStatus& st) {
       s.eventEnable(3, st);
       s.eventWait(3, 50, st);
       s.eventDisable(3, st);
       s.fifoStopAll(st);
       s.reset(st);
       return std::string();
     }},
};

class Pairs : public ::testing::TestWithParam<u32> {};

TEST_P(Pairs, OldClientMeetsItsServerLayersLikeTheDeviceItself) {
  const u32 version = GetParam();
  tFakeDevice direct;
  auto* device = new tFakeDevice();
  tStatus status;
  // Ownership passes upwards: the served chain holds the device, the loopback holds the served
  // chain, the client chain holds the loopback and the session holds the client chain. The device
  // can be inspected until remote leaves scope.
  tTransport* served = makeServedDeviceChain(device, version, status);
  ASSERT_NE(nullptr, served);
  tTransport* chain = makeRemoteDeviceChain(new tLoopbackTransport(served), version, status);
  ASSERT_NE(nullptr, chain);
  tFpgaSessionIndirect remote(chain, status);
  ASSERT_EQ(0, status.code);

  for (const tStep& step : kWalk) {
    SCOPED_TRACE(step.name);
    // A fresh status for each step, so that an expected refusal does not carry over into the next
    // one.
    tStatus far;
    const std::string got = step.run(remote, far);
    if (version < step.since) {
      EXPECT_EQ(kStatusPeerTooOld, far.code);
      // The direct device skips the refused step too. The log comparison at the end then fails if
      // any part of a refused step reached the remote device.
      continue;
    }
    tStatus near;
    const std::string expected = step.run(direct, near);
    EXPECT_EQ(near.code, far.code);
    EXPECT_EQ(expected, got);
  }
  EXPECT_EQ(direct.log, device->log);
  EXPECT_EQ(0, memcmp(direct.registers, device->registers, sizeof direct.registers));
}

// The high byte is the major version and the next digit the minor one. The values fall between the
// thresholds of the walk: 0x0220C000 lies below 0x02300000, 0x0290C000 below 0x03000000 and
// 0x0310C000 below 0x03500000, while 0x0D00C000 and up can do every step.
INSTANTIATE_TEST_SUITE_P(Versions, Pairs,
                         ::testing::Values(0x0220C000u, 0x0290C000u, 0x0310C000u, 0x0D00C000u,
                                           0x0E00C000u, kVersionThisLibrary));

// What cannot be carried the same way, by version.
TEST(PairsDiffer, DownloadAndBitstreamVersionOfOlderClients) {
  // Holds the two log lines expected on the device. In a declaration 4096 is the base address
  // 0x1000, 7/32/0 is the element type and the last number is the bitstream version.
  struct tCase {
    u32 version;
    std::string download;
    std::string declaration;
  };
  const tCase cases[] = {
      {kVersionThisLibrary, "download BITS|XML|1", "in 1 4096 64 7/32/0 5"},
      {0x0E00C000, "download BITS||1", "in 1 4096 64 7/32/0 5"},
      {0x0290C000, "download BITS||1", "in 1 4096 64 7/32/0 5"},
      // Before 2.3 the bitstream version does not travel.
      {0x0220C000, "download BITS||1", "in 1 4096 64 7/32/0 0"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.version);
    auto* device = new tFakeDevice();
    tStatus status;
    tTransport* chain = makeRemoteDeviceChain(
        new tLoopbackTransport(makeServedDeviceChain(device, c.version, status)), c.version,
        status);
    tFpgaSessionIndirect remote(chain, status);
    // The text "XML" arrives only with the current version; the older ones drop it without an
    // error, which is why the status must still be 0 afterwards.
    remote.download(reinterpret_cast<const u8*>("BITS"), 4, "XML", 3, 1, status);
    remote.configAddFifoInputEx(1, 0x1000, 64, &kU32, 5, status);
    EXPECT_EQ(0, status.code);
    // Stops the test here if a line is missing, before the log is indexed.
    ASSERT_EQ(2u, device->log.size());
    EXPECT_EQ(c.download, device->log[0]);
    EXPECT_EQ(c.declaration, device->log[1]);
  }
}

TEST(PairsDiffer, OldDownloadBeginAlsoPermitsTheDownload) {
  auto* device = new tFakeDevice();
  tStatus status;
  tTransport* chain = makeRemoteDeviceChain(
      new tLoopbackTransport(makeServedDeviceChain(device, 0x0220C000, status)), 0x0220C000,
      status);
  tFpgaSessionIndirect remote(chain, status);
  // Set to 1 directly on the device, so that the 0 found later must come from a write. A 2.2
  // client sends the begin as function 5, and the server layer turns that into two writes: 2 to
  // attribute 23, then 0 to attribute 36.
  device->numbers[36] = 1;
  remote.set32(23, 2, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(2u, device->numbers[23]);
  EXPECT_EQ(0u, device->numbers[36]);
  // The end of the download travels as function 6 and becomes one write, 6 to attribute 23.
  remote.set32(23, 6, status);
  EXPECT_EQ(6u, device->numbers[23]);
}

}  // namespace
