// Sessions opened through the session table, built by the client manager over
// the simulated boards.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TaVelSrv/client/tClientManager.h"
#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "support/tTableEntryProbe.h"
#include "support/tTestLibrary.h"
#include "tSimControl.h"
#include "tavelsrv/device/tDeviceAttribute.h"
#include "tavelsrv/device/tFpgaSession.h"

namespace {

class ClientSessions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tStatus status;
    tDeviceList::setLibraryPath(TAVELDEVENUM_PATH, status);
    ASSERT_EQ(0, status.code);
  }
  void SetUp() override {
    library.reset(new tTestLibrary());
    ASSERT_EQ(0, library->status().code);
    table = &(*library)->sessionTable();
    // Loads the device library, so the test can reach the same copy.
    tStatus status;
    tString names;
    (*library)->deviceList().getDeviceNames(tString(""), names, status);
    ASSERT_EQ(0, status.code);
    sim.reset(new tSimControl(TAVELDEVENUM_PATH));
    ASSERT_TRUE(sim->loaded());
  }
  void TearDown() override {
    sim.reset();
    library.reset();
  }
  u32 open(const char* resource, tStatus& status, u8 resolveAliases = 1) {
    return table->open(tString(resource), resolveAliases, 0, status);
  }
  i32 close(u32 handle) {
    tStatus status;
    table->close(handle, status);
    return status.code;
  }

  std::unique_ptr<tTestLibrary> library;
  tFpgaSessionTable* table = nullptr;
  std::unique_ptr<tSimControl> sim;
};

// The three names show that neither letter case nor what follows the word "null" matters.
TEST_F(ClientSessions, TheNullDeviceAnswersEveryCallWithTheInvalidSessionCode) {
  nTAVELSRV200::iClientManager* manager = nTAVELSRV200::iClientManager::getInstance();
  for (const char* name : {"NULL", "null:anything", "Nullify"}) {
    tStatus status;
    tFpgaSession* session = manager->openSession(name, 1, 0, status);
    ASSERT_EQ(0, status.code) << name;
    ASSERT_NE(nullptr, session);
    EXPECT_NE(staticNullSession(), session);  // a session of its own, owned by the caller
    // Each call gets a status of its own. With a shared one, the -63195 of the first call would
    // hide a later call that reports nothing.
    tStatus get, poke, window;
    EXPECT_EQ(0u, session->get32(2, get));
    session->poke32(0, 1, poke);
    EXPECT_EQ(0u, session->getRegisterWindowSize(window));
    EXPECT_EQ(-63195, get.code);
    EXPECT_EQ(-63195, poke.code);
    EXPECT_EQ(-63195, window.code);
    releaseSession(session);
  }
}

// The null session answers the window query with its code too; the open must
// still bind it.
TEST_F(ClientSessions, TheNullDeviceOpensThroughTheTable) {
  tStatus status;
  u32 handle = open("NULL", status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(0u, handle);
  {
    tStatus call;
    tSessionReadAccess access(table, handle, call);
    ASSERT_EQ(0, call.code);
    EXPECT_EQ(0u, access.session()->get32(2, call));
    EXPECT_EQ(-63195, call.code);
  }
  EXPECT_EQ(0, close(handle));
}

TEST_F(ClientSessions, OnlyNumberedDevicesAndNullOpen) {
  struct Case {
    const char* resource;
    i32 code;
  } cases[] = {
      {"HOST", -63192},
      {"", -63192},
      {"vel0x", -63192},
      {"VEL9", -63192},  // no such device
      {"VEL007", -63192},
      {"myalias", -63192},                 // no alias without host settings
      {"vel://127.0.0.1:1/VEL0", -63040},  // nothing listens there
  };
  // An address that nothing answers gives -63040, while names that select no device give -63192.
  // In both cases the handle is 0.
  for (const Case& c : cases) {
    tStatus status;
    EXPECT_EQ(0u, open(c.resource, status)) << c.resource;
    EXPECT_EQ(c.code, status.code) << c.resource;
  }
  // The refused opens must not leave a device session behind; the simulator's single board stays
  // alive.
  EXPECT_EQ(1u, sim->liveObjects(TAVELDEVENUM_SIM_LIVE_BOARDS));
  EXPECT_EQ(0u, sim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS));
}

TEST_F(ClientSessions, OpenByNumberReachesTheSameDeviceAsTheName) {
  nTAVELSRV200::iClientManager* manager = nTAVELSRV200::iClientManager::getInstance();
  ASSERT_NE(nullptr, manager);
  // Adds a second board while the library is loaded. Its attribute 25 is set to 33 from the
  // simulator's side, so reading 33 through both sessions proves that the number 3 and the name
  // "vel3" lead to the same board.
  ASSERT_EQ(0, sim->plugDevices("[VEL3]\n"));
  ASSERT_EQ(0, sim->setAttribute(3, 25, 33));
  tStatus status;
  tFpgaSession* byNumber = manager->openSessionByNumber(3, status);
  tFpgaSession* byName = manager->openSessionDefault("vel3", status);
  ASSERT_EQ(0, status.code);
  EXPECT_EQ(33u, byNumber->get32(25, status));
  EXPECT_EQ(33u, byName->get32(25, status));
  releaseSession(byNumber);
  releaseSession(byName);
  // The board goes away only after both sessions on it are released.
  ASSERT_EQ(0, sim->unplugDevice(3));
}

TEST_F(ClientSessions, ALocalDeviceCarriesEveryKindOfOperation) {
  tStatus status;
  const u32 handle = open("VEL0", status);
  ASSERT_EQ(0, status.code);
  ASSERT_NE(0u, handle);
  {
    tStatus call;
    tSessionReadAccess access(table, handle, call);
    ASSERT_EQ(0, call.code);
    tFpgaSession* s = access.session();

    // attributes both ways, numeric and text
    s->set32(tDeviceAttribute::tNumeric::kReselectAccessPath, 0xC0FFEE, call);
    u32 stored = 0;
    ASSERT_EQ(0, sim->getAttribute(0, tDeviceAttribute::tNumeric::kReselectAccessPath, &stored));
    EXPECT_EQ(0xC0FFEEu, stored);
    ASSERT_EQ(0, sim->setAttribute(0, tDeviceAttribute::tNumeric::kDeviceIdentifier, 0x7777));
    EXPECT_EQ(0x7777u, s->get32(tDeviceAttribute::tNumeric::kDeviceIdentifier, call));
    s->setString(tDeviceAttribute::tText::kPersonality, "loopback", call);
    char text[64] = {};
    u32 needed = 0;
    s->getString(tDeviceAttribute::tText::kPersonality, text, sizeof text, &needed, call);
    EXPECT_STREQ("loopback", text);
    ASSERT_EQ(0, call.code);

    // every register width through the session, checked in the register file
    s->poke8(0x100, 0x11, call);
    s->poke16(0x102, 0x2222, call);
    s->poke32(0x104, 0x33333333u, call);
    s->poke64(0x108, 0x4444444455555555ull, call);
    u8 raw[16];
    ASSERT_EQ(0, sim->readRegisters(0, 0x100, raw, sizeof raw));
    const u8 expected[16] = {0x11, 0,    0x22, 0x22, 0x33, 0x33, 0x33, 0x33,
                             0x55, 0x55, 0x55, 0x55, 0x44, 0x44, 0x44, 0x44};
    EXPECT_EQ(0, memcmp(expected, raw, sizeof raw));
    EXPECT_EQ(0x11u, s->peek8(0x100, call));
    EXPECT_EQ(0x2222u, s->peek16(0x102, call));
    EXPECT_EQ(0x33333333u, s->peek32(0x104, call));
    EXPECT_EQ(0x4444444455555555ull, s->peek64(0x108, call));
    ASSERT_EQ(0, call.code);

    // the same registers through the entry's accessors (the mapped window)
    const tRegisterAccessTable& registers = access.registers();
    tTableEntry* entry = access.entry();
    EXPECT_NE(0u, tTableEntryProbe::windowBase(*entry));
    u8 v8 = 0;
    u16 v16 = 0;
    u32 v32 = 0;
    u64 v64 = 0;
    EXPECT_EQ(0, registers.read8(entry, handle, 0x100, &v8));
    EXPECT_EQ(0, registers.read16(entry, handle, 0x102, &v16));
    EXPECT_EQ(0, registers.read32(entry, handle, 0x104, &v32));
    EXPECT_EQ(0, registers.read64(entry, handle, 0x108, &v64));
    EXPECT_EQ(0x11u, v8);
    EXPECT_EQ(0x2222u, v16);
    EXPECT_EQ(0x33333333u, v32);
    EXPECT_EQ(0x4444444455555555ull, v64);
    EXPECT_EQ(0, registers.write8(entry, handle, 0x200, 0xA1));
    EXPECT_EQ(0, registers.write16(entry, handle, 0x202, 0xB2B2));
    EXPECT_EQ(0, registers.write32(entry, handle, 0x204, 0xC3C3C3C3u));
    EXPECT_EQ(0, registers.write64(entry, handle, 0x208, 0xD4D4D4D4E5E5E5E5ull));
    EXPECT_EQ(0xA1u, s->peek8(0x200, call));
    EXPECT_EQ(0xB2B2u, s->peek16(0x202, call));
    EXPECT_EQ(0xC3C3C3C3u, s->peek32(0x204, call));
    EXPECT_EQ(0xD4D4D4D4E5E5E5E5ull, s->peek64(0x208, call));

    // blocks
    const u32 words[4] = {1, 2, 3, 0xFFFFFFFFu};
    s->writeBlock(0x400, 4, words, 4, call);
    u32 back[4] = {};
    s->readBlock(0x400, 4, back, 4, call);
    EXPECT_EQ(0, memcmp(words, back, sizeof words));
    ASSERT_EQ(0, call.code);

    // FIFOs: 0 target-to-host, 1 host-to-target, both of u32 elements
    const tFifoElementType u32Type = {kFifoTypeU32, 32, 0};
    s->configAddFifoInputEx(0, 0x1000, 64, &u32Type, 1, call);
    s->configAddFifoOutputEx(1, 0x1100, 64, &u32Type, 1, call);
    s->configSet(0, call);
    u64 depth = 0;
    s->fifoConfig(0, 32, &depth, nullptr, call);
    s->fifoConfig(1, 32, &depth, nullptr, call);
    s->fifoStart(0, call);
    s->fifoStart(1, call);
    ASSERT_EQ(0, call.code);
    const u32 fed[3] = {10, 20, 30};
    ASSERT_EQ(0, sim->feedFifo(0, 0, fed, 3));
    u32 got[3] = {};
    u32 read = 0, remaining = 0;
    s->fifoRead(0, got, 3, &u32Type, 1000, &read, &remaining, call);
    ASSERT_EQ(0, call.code);
    EXPECT_EQ(3u, read);
    EXPECT_EQ(0, memcmp(fed, got, sizeof fed));
    const u32 sent[2] = {0xABCD, 0x1234};
    u32 empty = 0;
    s->fifoWrite(1, sent, 2, &u32Type, 1000, &empty, call);
    ASSERT_EQ(0, call.code);
    u32 drained[2] = {};
    u32 drainedCount = 0;
    ASSERT_EQ(0, sim->drainFifo(0, 1, drained, 2, &drainedCount));
    EXPECT_EQ(2u, drainedCount);
    EXPECT_EQ(0, memcmp(sent, drained, sizeof sent));
    s->fifoStopAll(call);

    // an interrupt raised by the board and waited for
    s->set32(tDeviceAttribute::tNumeric::kInterruptsEnabled, 1, call);
    s->irqReserve(call);
    ASSERT_EQ(0, sim->raiseIrq(0, 0x4));
    EXPECT_EQ(0x4u, s->irqWait(0x6, 5000, call));
    ASSERT_EQ(0, call.code);
    s->irqUnreserve(call);

    // a download, seen by the board byte for byte
    const u8 bitstream[5] = {0xDE, 0xAD, 0x00, 0xBE, 0xEF};
    const char xml[] = "<Bitfile/>";
    const u32 downloadsBefore = sim->downloadCount(0);
    s->download(bitstream, sizeof bitstream, xml, sizeof xml - 1, 0, call);
    ASSERT_EQ(0, call.code);
    EXPECT_EQ(downloadsBefore + 1, sim->downloadCount(0));
    u8 loaded[16] = {};
    u32 length = 0;
    ASSERT_EQ(0, sim->getDownload(0, 0, loaded, sizeof loaded, &length));
    EXPECT_EQ(sizeof bitstream, length);
    EXPECT_EQ(0, memcmp(bitstream, loaded, sizeof bitstream));
  }
  EXPECT_EQ(0, close(handle));
  EXPECT_EQ(0u, sim->liveObjects(TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS));

  // the closed handle reaches nothing any more
  tStatus after;
  tSessionReadAccess stale(table, handle, after);
  EXPECT_EQ(-63195, after.code);
}

}  // namespace
