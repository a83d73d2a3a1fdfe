// Named resources of fpga sessions: named items installed in an entry, the
// numbers a handle with bit 14 names through them, flagged items, and parents
// handing their items to children. In-process, so the test can install the
// items the way the typed session does; everything else goes through the
// exports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TaVelSrv/session/tFpgaSessionNull.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "outside/kvrt/kvrt.h"
#include "support/tTableEntryProbe.h"
#include "support/tTestLibrary.h"
#include "tSimControl.h"
#include "tavelsrv/tavelsession.h"
#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

// Bit 14 (1 << 14), ored into the session handle and not into the index. With it the number
// argument is looked up among the session's items: an index installed with value 0x400 reaches
// offset 0x400.
constexpr uint32_t kNamed = 0x4000;
// Positive, so a warning: the calls that answer it have still moved their data. The negative codes
// below are errors.
constexpr int32_t kFlagged = 63185;
constexpr int32_t kInvalidArgument = -52005;
constexpr int32_t kInvalidSession = -63195;
constexpr int32_t kInternal = -52003;
constexpr int32_t kParentShared = -61205;
constexpr auto kBound = std::chrono::seconds(10);

// Host arrays of counted strings in the test's own memory.
class tNameArray {
 public:
  // Builds the array in three layers: counted strings, one pointer to each string, then a block
  // with the count at byte 0 and one 8-byte handle per name from byte 8. Two names give 8 + 16 =
  // 24 bytes, with handles at 8 and 16; bytes 4 to 7 stay zero.
  explicit tNameArray(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      // The name "abc" becomes 7 bytes: the 32-bit length 3, then the characters with no
      // terminator.
      std::vector<uint8_t> block(4 + name.size());
      const int32_t length = static_cast<int32_t>(name.size());
      memcpy(block.data(), &length, 4);
      memcpy(block.data() + 4, name.data(), name.size());
      strings_.push_back(std::move(block));
    }
    for (auto& s : strings_) pointers_.push_back(s.data());
    array_.resize(8 + 8 * names.size());
    const int32_t count = static_cast<int32_t>(names.size());
    memcpy(array_.data(), &count, 4);
    for (size_t i = 0; i < pointers_.size(); ++i) {
      // The array stores the address of a slot in pointers_, not the string itself. The loop above
      // must therefore have filled pointers_ completely: growing it later could move the slots and
      // leave these handles dangling.
      void** handle = &pointers_[i];
      memcpy(array_.data() + 8 + 8 * i, &handle, 8);
    }
    block_ = array_.data();
  }
  // The handle points into this object, which must stay alive for as long as the handle is used.
  TaVelSrvKV_handle handle() { return &block_; }

 private:
  std::vector<std::vector<uint8_t>> strings_;
  std::vector<void*> pointers_;
  std::vector<uint8_t> array_;
  void* block_;
};

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    library_.reset(new tTestLibrary());
    ASSERT_EQ(0, library_->status().code);
  }
  void TearDown() override { library_.reset(); }

 private:
  std::unique_ptr<tTestLibrary> library_;
};
// Registered while the program's globals are initialised, before the tests run. GoogleTest owns
// and deletes the object, so nothing here frees it.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// What a name stands for in one session. The value is a register offset in some tests and a
// channel number in others; a flag of 1 makes accesses through the item answer kFlagged.
struct tItem {
  std::string name;
  uint32_t value;
  uint32_t flag;
};

class FpgaNamed : public ::testing::Test {
 protected:
  void SetUp() override {
    session = open();
    tSimControl probe("libtaveldevenum.so");
    // If this fails, GoogleTest skips the test body but still runs TearDown, which closes the
    // session opened above.
    ASSERT_TRUE(probe.loaded());
  }
  // Closes what is still listed in sessions. A test that closes a session itself has to take it
  // off the list first.
  void TearDown() override {
    for (uint32_t h : sessions) {
      int32_t status = 0;
      TaVelSrv_device_close(h, &status);
    }
  }

  uint32_t open() {
    int32_t status = 0;
    uint32_t h = TaVelSrv_device_open("VEL0", &status);
    EXPECT_EQ(0, status);
    sessions.push_back(h);
    return h;
  }

  // Installs items as named registers of h; answers their broker indexes.
  std::vector<uint32_t> install(uint32_t h, const std::vector<tItem>& items) {
    std::vector<std::string> names;
    // Parallel to names: element i of the three lists describes the same item.
    std::vector<uint32_t> values, flags;
    for (const tItem& item : items) {
      names.push_back(item.name);
      values.push_back(item.value);
      flags.push_back(item.flag);
    }
    tNameArray array(names);
    tStatus status;
    tSessionWriteAccess access(currentSessionTable(), h, status);
    currentSessionTable()->setNamedItems(access, array.handle(), values.data(), flags.data(),
                                         status);
    EXPECT_EQ(0, status.code);
    std::vector<uint32_t> indexes;
    // Keeps the order of items, so index[1] in a test belongs to the second item it installed.
    for (const std::string& name : names) {
      // The session holds one reference; this look-up adds and drops another.
      indexes.push_back(TaVelSrv_broker_GetResourceIndex(name.c_str()));
      TaVelSrv_broker_ReleaseResourceIndex(name.c_str());
    }
    return indexes;
  }

  // Reads the board through the simulator's control interface instead of a session, as independent
  // proof of where a write landed. The count is in words: 3 asks for 12 bytes.
  std::vector<uint32_t> boardRegisters(uint32_t offset, uint32_t count) {
    tSimControl sim("libtaveldevenum.so");
    std::vector<uint32_t> words(count);
    EXPECT_EQ(0, sim.readRegisters(0u, offset, words.data(), count * 4));
    return words;
  }

  uint32_t session = 0;
  std::vector<uint32_t> sessions;
};

TEST_F(FpgaNamed, FlaggedItemsWarnAfterTheDataMoved) {
  // Only the second item carries the flag. Its value 0x400 is where the three words must appear on
  // the board, although the calls below pass just index[1].
  auto index = install(session, {{"rio:regs:plain", 0x300, 0}, {"rio:regs:flagged", 0x400, 1}});
  const uint32_t words[3] = {7, 8, 9};
  uint32_t back[3] = {};
  EXPECT_EQ(kFlagged, TaVelSrv_cfpga_WriteBig(session | kNamed, index[1], 3, words));
  EXPECT_EQ(std::vector<uint32_t>(words, words + 3), boardRegisters(0x400, 3));
  EXPECT_EQ(kFlagged, TaVelSrv_cfpga_ReadBig(session | kNamed, index[1], 3, back));
  EXPECT_EQ(0, memcmp(words, back, sizeof words));
  // The same call through the unflagged item answers 0, so the warning belongs to the item and not
  // to the session.
  EXPECT_EQ(0, TaVelSrv_cfpga_WriteBig(session | kNamed, index[0], 3, words));
  EXPECT_EQ(std::vector<uint32_t>(words, words + 3), boardRegisters(0x300, 3));

  uint32_t value = 0;
  // The single-word call follows the same rule: it warns, yet delivers 7, the first word written
  // at 0x400 above.
  EXPECT_EQ(kFlagged, TaVelSrv_fpga_Read32(session | kNamed, index[1], &value));
  EXPECT_EQ(7u, value);
  EXPECT_EQ(0, TaVelSrv_fpga_Write32(session | kNamed, index[0], 0x55));
  EXPECT_EQ(0x55u, boardRegisters(0x300, 1)[0]);
}

TEST_F(FpgaNamed, Bit14NamesChannelsOnlyOnSessionsWithItems) {
  tSimControl sim("libtaveldevenum.so");
  auto index = install(session, {{"rio:dma:two", 7, 0}});
  // The endpoint of channel n is attribute 1000 + n, so the two values show which number reached
  // the board: the item's 7 leads to 1007 and 0xAB, the raw index to 0xCD. This needs an index
  // other than 7, or the second call would overwrite the first value.
  ASSERT_EQ(0, sim.setAttribute(0u, 1007, 0xAB));
  ASSERT_EQ(0, sim.setAttribute(0u, 1000 + index[0], 0xCD));
  uint32_t endpoint = 0;
  EXPECT_EQ(0, TaVelSrv_fpga_GetP2PEndpoint(session | kNamed, index[0], &endpoint));
  EXPECT_EQ(0xABu, endpoint);
  EXPECT_EQ(0, TaVelSrv_fpga_GetP2PEndpoint(session, index[0], &endpoint));
  EXPECT_EQ(0xCDu, endpoint);

  // A number that names no item reports the broker's reason and moves nothing.
  const uint32_t stranger = TaVelSrv_broker_GetResourceIndex("rio:dma:other");
  // The pattern shows that a refused read leaves the caller's buffer alone.
  uint32_t words[2] = {0xEE, 0xEE};
  EXPECT_EQ(kParentShared, TaVelSrv_cfpga_ReadBig(session | kNamed, stranger, 2, words));
  EXPECT_EQ(0xEEu, words[0]);
  // The code differs from the one above: stranger is an index the broker gave out but this session
  // has no item for, while 499999 was not obtained from the broker here.
  EXPECT_EQ(kInternal, TaVelSrv_fpga_DMAStart(session | kNamed, 499999));
  TaVelSrv_broker_ReleaseResourceIndex("rio:dma:other");

  // Another session without items uses the number as given.
  const uint32_t plain = open();
  EXPECT_EQ(0, TaVelSrv_fpga_GetP2PEndpoint(plain | kNamed, index[0], &endpoint));
  EXPECT_EQ(0xCDu, endpoint);
}

TEST_F(FpgaNamed, IndexToResourceNeedsNoBit14) {
  auto index = install(session, {{"rio:res:a", 0x1234, 0}});
  uint32_t resource = 9;
  EXPECT_EQ(0, TaVelSrv_fpga_IndexToResource(session, index[0], &resource));
  EXPECT_EQ(0x1234u, resource);
  // The output still holds 0x1234 from the call above, so the 0 checked next proves that a failed
  // look-up clears it.
  EXPECT_EQ(kInternal, TaVelSrv_fpga_IndexToResource(session, 400000, &resource));
  EXPECT_EQ(0u, resource);
}

TEST_F(FpgaNamed, AParentEqualToTheChildFinishes) {
  auto index = install(session, {{"rio:par:reg", 0x500, 1}, {"rio:par:other", 0x600, 0}});
  uint32_t child = session;
  // Parent and child are one session here, so a call that locked each of them in turn could wait
  // for itself. It runs on its own thread so that the wait can be limited to kBound.
  auto done = std::async(std::launch::async, [&] {
    return TaVelSrv_fpga_AddParentResource(session, index[0], index[1], &child);
  });
  ASSERT_EQ(std::future_status::ready, done.wait_for(kBound)) << "deadlocked";
  EXPECT_EQ(0, done.get());
  // The child now has one item: the resource's name with the parent item's
  // value and flag.
  uint32_t resource = 0;
  // index[1] was installed with 0x600; 0x500 is the value of index[0], the parent's item.
  EXPECT_EQ(0, TaVelSrv_fpga_IndexToResource(session, index[1], &resource));
  EXPECT_EQ(0x500u, resource);
  const uint32_t word = 0x77;
  // The flag came along with the value: index[1] was installed with flag 0 and now warns.
  EXPECT_EQ(kFlagged, TaVelSrv_cfpga_WriteBig(session | kNamed, index[1], 1, &word));
  EXPECT_EQ(0x77u, boardRegisters(0x500, 1)[0]);
  // The handed item takes the place of the child's whole list. As the child is also the parent,
  // its own index[0] is gone too.
  EXPECT_NE(0, TaVelSrv_fpga_IndexToResource(session, index[0], &resource)) << "replaced";
}

TEST_F(FpgaNamed, ParentsAndChildrenWithSwappedRolesNeverBlockEachOther) {
  const uint32_t other = open();
  auto index = install(session, {{"rio:swap:reg", 0x700, 0}});
  // The returned index is not needed: the name is the one installed above, whose broker index the
  // first session keeps alive, so index[0] serves both sessions.
  install(other, {{"rio:swap:reg", 0x700, 0}});
  std::atomic<int> failures{0};
  auto hand = [&](uint32_t parent, uint32_t child) {
    for (int i = 0; i < 500; ++i) {
      // The child is passed by address, so each round hands over its own copy.
      uint32_t target = child;
      if (TaVelSrv_fpga_AddParentResource(parent, index[0], index[0], &target) != 0) ++failures;
    }
  };
  auto one = std::async(std::launch::async, hand, session, other);
  // The second thread swaps the roles. If locks were taken in argument order, each thread could
  // hold one session and wait for the other. Each round hands over the same name, value and flag,
  // so all 1000 calls must answer 0.
  auto two = std::async(std::launch::async, hand, other, session);
  ASSERT_EQ(std::future_status::ready, one.wait_for(kBound)) << "deadlocked";
  ASSERT_EQ(std::future_status::ready, two.wait_for(kBound)) << "deadlocked";
  EXPECT_EQ(0, failures.load());
}

TEST_F(FpgaNamed, AddParentResourceRefusals) {
  auto index = install(session, {{"rio:ref:reg", 0x800, 0}});
  uint32_t child = open();
  EXPECT_EQ(kInvalidArgument,
            TaVelSrv_fpga_AddParentResource(session, index[0], index[0], nullptr));
  EXPECT_EQ(kInternal, TaVelSrv_fpga_AddParentResource(session, 450000, index[0], &child))
      << "no item for the parent's index";
  EXPECT_EQ(kInternal, TaVelSrv_fpga_AddParentResource(session, index[0], 450000, &child))
      << "no broker name for the resource";
  uint32_t closed = open();
  int32_t status = 0;
  TaVelSrv_device_close(closed, &status);
  // Keeps TearDown from closing this handle a second time. pop_back removes the right one because
  // closed was opened last.
  sessions.pop_back();
  // The closed handle is tried as the child here and as the parent below; both are refused with
  // the same code.
  EXPECT_EQ(kInvalidSession, TaVelSrv_fpga_AddParentResource(session, index[0], index[0], &closed));
  EXPECT_EQ(kInvalidSession, TaVelSrv_fpga_AddParentResource(closed, index[0], index[0], &child));
}

// A peer that answers more elements than it was asked for, as a remote one
// may: what reaches the caller is capped at the count asked.
class tOverReportingSession : public tFpgaSessionNull {
 public:
  tOverReportingSession() : tFpgaSessionNull(0) {}
  void fifoAcquireElements(u32, void** elements, u64 count, const tFifoElementType*, bool, u32,
                           u32* acquired, u32* remaining, tStatus&) override {
    *elements = region;
    *acquired = static_cast<u32>(count) + 100;
    *remaining = 0;
  }
  // Reports 100 elements more than asked and writes nothing to the buffer; the test looks only at
  // the counts.
  void fifoRead(u32, void*, u32 count, const tFifoElementType*, u32, u32* elementsRead,
                u32* remaining, tStatus&) override {
    *elementsRead = count + 100;
    *remaining = 0;
  }
  u8 region[64] = {};
};

TEST_F(FpgaNamed, CountsAPeerAnswersAreCappedAtTheCountAsked) {
  tOverReportingSession peer;
  uint32_t handle = 0;
  ASSERT_EQ(0, tavelsession_GetSessionHandle(&handle));
  tStatus status;
  // The table is given the address of a local object, so the entry has to be unpopulated before
  // peer goes out of scope.
  currentSessionTable()->populateTraditionalSession(handle, &peer, status);
  ASSERT_EQ(0, status.code);
  void* elements = nullptr;
  uint32_t acquired = 0, remaining = 0;
  EXPECT_EQ(0, TaVelSrv_cfpga_AcquireFifoElementsScalar(handle, 0, &elements, 4, 7, 0, 32, 0,
                                                        &acquired, &remaining));
  // The peer answered 104. Passing that on would let the caller run past the 4 elements it asked
  // for.
  EXPECT_EQ(4u, acquired);
  EXPECT_EQ(peer.region, elements);

  // The host array is sized for the count asked; its count says no more.
  {
    // The inner block ends this write access before the export below goes to the same session.
    tSessionWriteAccess access(currentSessionTable(), handle, status);
    tTableEntryProbe::setArrayResize(*access.entry(), Brolvane);
  }
  // Starts with no elements, so the 4 found afterwards can only come from the call.
  void** words = kvrt_test_newArray(7, 0);
  EXPECT_EQ(0, TaVelSrv_fpga_DMAReadWithScalarType(handle, 1, 4, 7, 32, 0, words, &remaining));
  int32_t count = -1;
  // An array's first four bytes hold its count, as in tNameArray. The handle is dereferenced only
  // after the call, which may have moved the block to resize it.
  memcpy(&count, *words, sizeof count);
  EXPECT_EQ(4, count);
  kvrt_test_freeHandle(words);
  currentSessionTable()->unpopulateTraditionalSession(handle, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0, tavelsession_ReleaseSessionHandle(handle));
}

}  // namespace
