// The KV and KVRef families over sessions of the tests' own making, with the
// environment's run-time stand-in resolving the host functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "TaVelSrv/calls/tKvReferences.h"
#include "kvrt.h"
#include "tTableFixture.h"
#include "tavelsrv/tavelsrv.h"
#include "tavelsrv/tavelsrv_fpga.h"
#include "tavelsrv/tavelsrvkv.h"

namespace {

using tabletest::tRegisterSession;

// Slot numbers as they appear in the session's call log. tKvSession logs set32 and fifoRead
// itself; the other slots are counted in the same list.
enum : u32 {
  kSlotSet32 = 4,
  kSlotEventDisable = 11,
  kSlotFifoRead = 16,
  kSlotFifoWrite = 17,
  kSlotIrqReserve = 34
};

// A register session that answers chosen codes to set32 and may claim to
// have read more FIFO elements than it was asked for.
class tKvSession : public tRegisterSession {
 public:
  using tRegisterSession::tRegisterSession;
  void set32(u32 attribute, u32 value, tStatus& status) override {
    calls.push_back({kSlotSet32, {attribute, value}});
    // The call is logged first, so a failing set32 still counts. The default failAttribute,
    // 0xFFFFFFFF, is a number the tests do not pass, so by default the status is left alone.
    if (attribute == failAttribute) TAVEL_SET_STATUS(status, failCode);
  }
  void fifoRead(u32 channel, void* buffer, u32 count, const tFifoElementType*, u32, u32* read,
                u32* remaining, tStatus&) override {
    calls.push_back({kSlotFifoRead, {channel, count}});
    // Four bytes per element, whatever element type is passed, so this suits 32-bit arrays. With
    // count 0 the buffer is not touched.
    if (count) memset(buffer, 0x11, u64(count) * 4);
    *read = count + overstate;
    *remaining = 0;
  }
  void readBlock(u32 offset, u32 count, void* data, u32 flags, tStatus&) override {
    // The low four bits of flags are the element width in bytes: 0x18 & 15 is 8, so a count of 8
    // copies 64 bytes.
    memcpy(data, registers + offset, u64(count) * (flags & 15));
  }
  u32 failAttribute = 0xFFFFFFFFu;
  i32 failCode = 0;
  u32 overstate = 0;

  int count(u32 slot) const {
    int n = 0;
    for (const auto& c : calls) n += c.slot == slot;
    return n;
  }
};

// Links a test to the sessions opened for it. last is the newest one, not owned here and not to be
// used once released. The counter is atomic because clean-up can run on another thread.
struct tKvPlan {
  bool window = false;
  std::atomic<int> released{0};
  tKvSession* last = nullptr;
};
// The opener is a plain function without a context argument, so the current test's plan is reached
// through this pointer.
tKvPlan* gKvPlan = nullptr;

tFpgaSession* openKvSession(const tString&, u8, u32, tStatus&) {
  // window is read at this moment, so a test sets it before it opens.
  gKvPlan->last = new tKvSession(gKvPlan->window, &gKvPlan->released);
  return gKvPlan->last;
}

void** hostText(const char* text) {
  return kvrt_test_newString(text, static_cast<uint32_t>(strlen(text)));
}
i32 countOf(void** array) {
  i32 n;
  // A host array is a handle to a block that starts with its 32-bit element count; the elements
  // follow.
  memcpy(&n, *array, 4);
  return n;
}

class KvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvrt_test_reset();
    gKvPlan = &plan;
    library.reset(new tTestLibrary(openingWith(&opener)));
    ASSERT_EQ(0, library->status().code);
    resource = hostText("VEL0");
  }
  void TearDown() override {
    kvrt_test_runCleanup();
    kvrt_test_reset();
    library.reset();
    gKvPlan = nullptr;
  }
  u32 openKv() {
    u32 h = 0;
    EXPECT_EQ(0, TaVelSrvKV_device_open(resource, &h));
    return h;
  }
  tKvReference* openRef() {
    tKvReference* ref = nullptr;
    EXPECT_EQ(0, TaVelSrvKVRef_device_open(resource, &ref));
    return ref;
  }

 public:
  tKvPlan plan;
  tOpenerFunction opener{openKvSession};
  std::unique_ptr<tTestLibrary> library;
  void** resource = nullptr;
};

// What each family starts its word with, and what it keeps of it: one generic
// wrapper would get several of these rows wrong.
TEST_F(KvTest, StatusRulesOfEachFamily) {
  struct tRow {
    const char* reason;
    // A plain function pointer, so the lambdas capture nothing and get the fixture, handle,
    // reference and array as arguments.
    i32 (*call)(KvTest&, u32 h, tKvReference** ref, void** data);
    i32 expected;
    i32 expectedCount;  // of the data array afterwards
    int fifoReads, fifoWrites;
  };
  // The array starts with 3 elements, so an expectedCount of 3 means untouched, 0 emptied and 4
  // resized to the count asked. The statusIn values are -1 for an error and 63073, positive, for a
  // warning.
  static const tRow rows[] = {
      {"fifoRead: an error in statusIn is returned, the array emptied, nothing read",
       [](KvTest&, u32 h, tKvReference**, void** d) {
         u32 r;
         return TaVelSrvKV_device_fifoRead(h, 0, 0, -1, 4, d, &r);
       },
       -1, 0, 0, 0},
      {"fifoRead: a warning in statusIn is returned the same way",
       [](KvTest&, u32 h, tKvReference**, void** d) {
         u32 r;
         return TaVelSrvKV_device_fifoRead(h, 0, 0, 63073, 4, d, &r);
       },
       63073, 0, 0, 0},
      {"KVRef fifoRead: an error in statusIn leaves the array as it was",
       [](KvTest&, u32, tKvReference** ref, void** d) {
         // Same statusIn and code as the first row, but here the 3 elements survive.
         u32 r;
         return TaVelSrvKVRef_device_fifoRead(ref, 0, 0, -1, 4, d, &r);
       },
       -1, 3, 0, 0},
      {"KVRef fifoRead: a warning in statusIn empties the array and reads nothing",
       [](KvTest&, u32, tKvReference** ref, void** d) {
         u32 r;
         return TaVelSrvKVRef_device_fifoRead(ref, 0, 0, 63073, 4, d, &r);
       },
       63073, 0, 0, 0},
      {"fifoRead: statusIn 0 reads",
       [](KvTest&, u32 h, tKvReference**, void** d) {
         u32 r;
         return TaVelSrvKV_device_fifoRead(h, 0, 0, 0, 4, d, &r);
       },
       0, 4, 1, 0},
      {"fifoWrite: an error in statusIn writes nothing",
       [](KvTest&, u32 h, tKvReference**, void** d) {
         u32 r;
         return TaVelSrvKV_device_fifoWrite(h, 0, 0, -1, d, &r);
       },
       -1, 3, 0, 0},
      {"fifoWrite: a warning in statusIn is kept after a write",
       [](KvTest&, u32 h, tKvReference**, void** d) {
         u32 r;
         return TaVelSrvKV_device_fifoWrite(h, 0, 0, 63073, d, &r);
       },
       63073, 3, 0, 1},
      {"KVRef fifoWrite starts at statusIn too",
       [](KvTest&, u32, tKvReference** ref, void** d) {
         u32 r;
         return TaVelSrvKVRef_device_fifoWrite(ref, 0, 0, 63073, d, &r);
       },
       63073, 3, 0, 1},
      {"set32 starts at 0: the session's warning is returned",
       [](KvTest& t, u32 h, tKvReference**, void**) {
         t.plan.last->failAttribute = 9;
         t.plan.last->failCode = 63186;
         return TaVelSrvKV_device_set32(h, 9, 1);
       },
       63186, 3, 0, 0},
      {"set32: the session's error replaces nothing but 0",
       [](KvTest& t, u32 h, tKvReference**, void**) {
         t.plan.last->failAttribute = 9;
         t.plan.last->failCode = -63033;
         return TaVelSrvKV_device_set32(h, 9, 1);
       },
       -63033, 3, 0, 0},
      {"KVRef set32 of an invalid reference is -63195 without a call",
       [](KvTest&, u32, tKvReference**, void**) {
         tKvReference* none = nullptr;
         return TaVelSrvKVRef_device_set32(&none, 9, 1);
       },
       -63195, 3, 0, 0},
      {"KVRef get32 of an invalid reference asks session 0",
       [](KvTest&, u32, tKvReference**, void**) {
         tKvReference* none = nullptr;
         u32 v;
         return TaVelSrvKVRef_device_get32(&none, 9, &v);
       },
       -63195, 3, 0, 0},
  };
  for (const tRow& row : rows) {
    SCOPED_TRACE(row.reason);
    // Frees the reference and session of the row before; each row then opens a fresh session whose
    // FIFO counts start at 0. The last row's pair is left to TearDown.
    kvrt_test_runCleanup();
    tKvReference* ref = openRef();
    u32 h;
    ASSERT_TRUE(tKvReferences::sessionOf(&ref, &h));
    tKvSession* session = plan.last;
    void** data = kvrt_test_newArray(kKvTypeU32, 3);
    EXPECT_EQ(row.expected, row.call(*this, h, &ref, data));
    EXPECT_EQ(row.expectedCount, countOf(data));
    EXPECT_EQ(row.fifoReads, session->count(kSlotFifoRead));
    EXPECT_EQ(row.fifoWrites, session->count(kSlotFifoWrite));
    kvrt_test_freeHandle(data);
  }
}

// Freed blocks used to be zeroed, which reads as live: the clean-up must
// leave nothing a caller's stale pointer can reach.
TEST_F(KvTest, ReferenceFreedByTheEnvironmentIsRefusedAfterwards) {
  tKvReference* ref = openRef();
  tKvReference* stale = ref;
  // A reference has two registrations, its block and its session. They are run on another thread,
  // as an environment with a clean-up thread of its own would do.
  std::thread environment([] { EXPECT_EQ(2, kvrt_test_runCleanup()); });
  environment.join();
  u32 value = 0;
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_peek32(&stale, 0, &value));
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_poke32(&stale, 0, 1));
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_getString(&stale, 1, resource));
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_close(&stale));
  EXPECT_EQ(1, plan.released.load());
  // A pointer the library never handed out is refused the same way.
  alignas(8) u8 forged[96] = {};
  // Zero bytes would read as a marker of 0, the value of a usable reference, so the address has to
  // be what is refused, not the contents.
  tKvReference* fake = reinterpret_cast<tKvReference*>(forged);
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_peek32(&fake, 0, &value));
}

// Register accesses of a reference used before do not look it up again, but
// still see its marker.
TEST_F(KvTest, ReferenceGivenAMarkerAfterUseIsInvalid) {
  for (bool window : {false, true}) {
    plan.window = window;
    tKvReference* ref = openRef();
    u32 value = 0;
    ASSERT_EQ(0, TaVelSrvKVRef_device_poke32(&ref, 0x10, 0x1234));
    ASSERT_EQ(0, TaVelSrvKVRef_device_peek32(&ref, 0x10, &value));
    EXPECT_EQ(0x1234u, value);
    const int touched = plan.last->peeks.load() + plan.last->pokes.load();
    ref->marker = 1;
    value = 7;
    EXPECT_EQ(-63195, TaVelSrvKVRef_device_peek32(&ref, 0x10, &value));
    EXPECT_EQ(7u, value) << "nothing written";
    EXPECT_EQ(-63195, TaVelSrvKVRef_device_poke32(&ref, 0x10, 1));
    EXPECT_EQ(touched, plan.last->peeks.load() + plan.last->pokes.load());
    ref->marker = 0;
    EXPECT_EQ(0, TaVelSrvKVRef_device_peek32(&ref, 0x10, &value));
    EXPECT_EQ(0x1234u, value);
    EXPECT_EQ(0, TaVelSrvKVRef_device_close(&ref));
  }
}

// A block that the allocator hands out again at a freed block's address is a
// new reference: a thread that used the old one there reaches the new
// session, not the closed one it found before.
TEST_F(KvTest, NewReferenceAtAFreedOnesAddressReachesItsOwnSession) {
  tKvReference* old = openRef();
  u32 value = 0;
  ASSERT_EQ(0, TaVelSrvKVRef_device_peek32(&old, 0x10, &value));
  const tKvReference* freedAt = old;
  ASSERT_EQ(0, TaVelSrvKVRef_device_close(&old));
  std::vector<tKvReference*> opened;
  tKvReference* again = nullptr;
  for (int i = 0; i < 16 && !again; ++i) {
    opened.push_back(openRef());
    if (opened.back() == freedAt) again = opened.back();
  }
  if (again) {
    EXPECT_EQ(0, TaVelSrvKVRef_device_poke32(&again, 0x10, 0x5678));
    EXPECT_EQ(0, TaVelSrvKVRef_device_peek32(&again, 0x10, &value));
    EXPECT_EQ(0x5678u, value);
  }
  for (tKvReference* ref : opened) EXPECT_EQ(0, TaVelSrvKVRef_device_close(&ref));
  if (!again) GTEST_SKIP() << "the allocator gave no new block the freed address";
}

TEST_F(KvTest, ReferenceWithItsMarkerSetIsInvalid) {
  tKvReference* ref = openRef();
  u32 value = 0;
  // Each call now refuses the reference, and the close must refuse it too instead of freeing it:
  // with the marker put back the same session still answers, giving 10 for attribute 5.
  ref->marker = 1;
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_peek32(&ref, 0, &value));
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_get32(&ref, 5, &value)) << "session 0 asked";
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_close(&ref));
  EXPECT_EQ(0, plan.last->peeks.load());
  ref->marker = 0;
  EXPECT_EQ(0, TaVelSrvKVRef_device_get32(&ref, 5, &value));
  EXPECT_EQ(10u, value);
  EXPECT_EQ(0, TaVelSrvKVRef_device_close(&ref));
}

TEST_F(KvTest, CloseOfAReferenceFreesBlockAndSession) {
  tKvReference* ref = openRef();
  EXPECT_EQ(2, kvrt_test_registrations());
  EXPECT_EQ(0, TaVelSrvKVRef_device_close(&ref));
  // The close also clears the caller's variable, so the repeat below is refused for a null
  // reference.
  EXPECT_EQ(nullptr, ref);
  EXPECT_EQ(0, kvrt_test_registrations());
  EXPECT_EQ(1, plan.released.load());
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_close(&ref));
}

TEST_F(KvTest, OpenOfAReferenceRefusesAVariableInUseAndUndoesAFailedRegistration) {
  tKvReference* ref = openRef();
  tKvReference* held = ref;
  // ref is not null, so opening into it would lose the live reference; the call is refused and the
  // variable keeps its value.
  EXPECT_EQ(-52005, TaVelSrvKVRef_device_open(resource, &ref));
  EXPECT_EQ(held, ref);
  EXPECT_EQ(-52005, TaVelSrvKVRef_device_open(resource, nullptr));
  EXPECT_EQ(0, TaVelSrvKVRef_device_close(&ref));

  // Makes registering answer 0, its failure value. The session is already open by then and must be
  // closed again, hence 2 released: one from the close above, one from this undo.
  kvrt_test_forceResult(KVRT_TEST_REGISTER, 0);
  EXPECT_EQ(-52003, TaVelSrvKVRef_device_open(resource, &ref));
  EXPECT_EQ(nullptr, ref);
  EXPECT_EQ(2, plan.released.load());
}

// Sessions of getDeviceByRsrcString are never registered; their close used
// to report success and leave them open.
TEST_F(KvTest, UnregisteredSessionIsClosedDirectly) {
  u32 h = 0;
  EXPECT_EQ(0, TaVelSrvKV_getDeviceByRsrcString(resource, &h));
  EXPECT_EQ(0, kvrt_test_registrations());
  EXPECT_EQ(0, TaVelSrvKV_device_close(h));
  EXPECT_EQ(1, plan.released.load());
  EXPECT_EQ(-63195, TaVelSrvKV_device_close(h));
}

TEST_F(KvTest, RegisteredSessionStaysOpenWhenTheEnvironmentOwnsItsCleanUp) {
  u32 h = openKv();
  // Withdrawing answers 0, so the environment will still run the clean-up. The close reports
  // success but leaves the session open; closing it here as well would release it twice.
  kvrt_test_forceResult(KVRT_TEST_WITHDRAW, 0);
  EXPECT_EQ(0, TaVelSrvKV_device_close(h));
  EXPECT_EQ(0, plan.released.load());
  EXPECT_EQ(1, kvrt_test_runCleanup());
  EXPECT_EQ(1, plan.released.load());
}

// The environment cleans up on its own schedule: after the library is gone,
// and for a session its caller closed and whose handle went to another since.
// Neither may reach a table that is gone, nor a session that is not its own.
TEST_F(KvTest, CleanUpAfterDetachOrAfterACloseTouchesNothing) {
  u32 h = openKv();
  i32 word = 0;
  TaVelSrv_device_close(h, &word);
  ASSERT_EQ(0, word);
  u32 unregistered = 0;
  ASSERT_EQ(0, TaVelSrvKV_getDeviceByRsrcString(resource, &unregistered));
  EXPECT_EQ(1, kvrt_test_runCleanup());
  EXPECT_EQ(1, plan.released.load());
  u32 value;
  EXPECT_EQ(0, TaVelSrvKV_device_get32(unregistered, 1, &value));

  // A detach releases no session, so they are closed first, leaving the
  // registrations of the reference and the fpga session standing.
  tKvReference* ref = openRef();
  u32 referenced;
  ASSERT_TRUE(tKvReferences::sessionOf(&ref, &referenced));
  void** noTarget = hostText("");
  u32 fpga = 0;
  ASSERT_EQ(0, TaVelSrv_fpga_Open(resource, noTarget, &fpga));
  for (u32 session : {unregistered, referenced, fpga}) TaVelSrv_device_close(session, &word);
  ASSERT_EQ(0, word);
  library.reset();
  EXPECT_EQ(4, plan.released.load());
  EXPECT_EQ(3, kvrt_test_runCleanup());
  EXPECT_EQ(-63195, TaVelSrvKVRef_device_close(&ref));
}

// Null pointers and unusable handles are refused before the device is asked.
TEST_F(KvTest, NullPointersAndHandlesAreRefused) {
  tKvReference* ref = openRef();
  u32 h;
  ASSERT_TRUE(tKvReferences::sessionOf(&ref, &h));
  void** array = kvrt_test_newArray(kKvTypeU32, 2);
  void* noBlock = nullptr;
  u32 remaining;
  struct tRow {
    const char* what;
    i32 code;
  };
  // The calls run here, while the array is built, in the order written; the loop below only
  // compares the stored codes.
  const tRow rows[] = {
      {"KVRef peek64", TaVelSrvKVRef_device_peek64(&ref, 0, nullptr)},
      {"KVRef peek32", TaVelSrvKVRef_device_peek32(&ref, 0, nullptr)},
      {"KVRef peek16", TaVelSrvKVRef_device_peek16(&ref, 0, nullptr)},
      {"KVRef peek8", TaVelSrvKVRef_device_peek8(&ref, 0, nullptr)},
      {"KVRef irqWait", TaVelSrvKVRef_device_irqWait(&ref, 1, 1, 0, nullptr)},
      {"KVRef get32", TaVelSrvKVRef_device_get32(&ref, 1, nullptr)},
      {"KVRef getString", TaVelSrvKVRef_device_getString(&ref, 1, nullptr)},
      {"KV get32", TaVelSrvKV_device_get32(h, 1, nullptr)},
      {"KV peek32", TaVelSrvKV_device_peek32(h, 0, nullptr)},
      {"KV open", TaVelSrvKV_device_open(resource, nullptr)},
      {"KV getString", TaVelSrvKV_device_getString(h, 1, nullptr)},
      {"KV fifoRead data", TaVelSrvKV_device_fifoRead(h, 0, 0, 0, 1, nullptr, &remaining)},
      {"KV fifoRead remaining", TaVelSrvKV_device_fifoRead(h, 0, 0, 0, 1, array, nullptr)},
      {"KV fifoWrite data", TaVelSrvKV_device_fifoWrite(h, 0, 0, 0, &noBlock, &remaining)},
      {"KV readBlock data", TaVelSrvKV_device_readBlock(h, 0, 1, &noBlock, 4)},
      {"KV writeBlock data", TaVelSrvKV_device_writeBlock(h, 0, nullptr, 4)},
      {"KV setString value", TaVelSrvKV_device_setString(h, 1, &noBlock)},
      {"KV host get32", TaVelSrvKV_host_get32(resource, 0, nullptr)},
      {"KV host getString", TaVelSrvKV_host_getString(resource, 0, nullptr)},
  };
  for (const tRow& row : rows) EXPECT_EQ(-52005, row.code) << row.what;
  EXPECT_EQ(0, plan.last->count(kSlotFifoRead));
  EXPECT_EQ(0, plan.last->count(kSlotFifoWrite));
  EXPECT_EQ(0, plan.last->peeks.load());
  kvrt_test_freeHandle(array);
}

// The array is sized by the type code of the width the device writes; a
// width without a code is refused before the array is touched, and counts a
// session reports back never exceed the count asked.
TEST_F(KvTest, HostArraysAreSizedForWhatTheDeviceWrites) {
  plan.window = true;
  u32 h = openKv();
  const int callsBefore = kvrt_test_calls();
  void** data = kvrt_test_newArray(kKvTypeU8, 5);
  // After & 15 the widths are 0, 3, 5, 7 and, for 16, 0 again; none of them has a type code.
  for (u32 flags : {0u, 3u, 5u, 7u, 16u}) {
    EXPECT_EQ(-63197, TaVelSrvKV_device_readBlock(h, 0, 4, data, flags)) << flags;
    EXPECT_EQ(-63197, TaVelSrvKV_device_writeBlock(h, 0, data, flags)) << flags;
  }
  EXPECT_EQ(5, countOf(data));
  EXPECT_EQ(callsBefore, kvrt_test_calls()) << "the array was never resized";
  struct tWidth {
    u32 flags;
    u64 offset;
  };
  // offset is where the elements start in the block: right after the 4-byte count, or at 8 for
  // 8-byte elements, which need their alignment. Each pass reads 64 bytes, as 64, 32, 16 or 8
  // elements.
  for (tWidth w : {tWidth{1, 4}, tWidth{2, 4}, tWidth{4, 4}, tWidth{0x18, 8}}) {
    SCOPED_TRACE(w.flags);
    const u32 width = w.flags & 15;
    memset(plan.last->registers, 0x7C, 64);
    EXPECT_EQ(0, TaVelSrvKV_device_readBlock(h, 0, 64 / width, data, w.flags));
    EXPECT_EQ(static_cast<i32>(64 / width), countOf(data));
    const u8* elements = static_cast<u8*>(*data) + w.offset;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0x7C, elements[i]);
  }
  kvrt_test_freeHandle(data);

  void** words = kvrt_test_newArray(kKvTypeU32, 0);
  // The session will claim 1006 elements for a request of 6; taking that count would describe
  // memory beyond the block.
  plan.last->overstate = 1000;
  u32 remaining;
  EXPECT_EQ(0, TaVelSrvKV_device_fifoRead(h, 0, 0, 0, 6, words, &remaining));
  EXPECT_EQ(6, countOf(words));
  kvrt_test_freeHandle(words);
}

TEST_F(KvTest, ReservationsPerOpenFollowTheCounterAndNeverGoNegative) {
  EXPECT_EQ(0, TaVelSrvKV_irqReserve());
  EXPECT_EQ(0, TaVelSrvKV_irqReserve());
  openKv();
  EXPECT_EQ(2, plan.last->count(kSlotIrqReserve));
  // The counter goes from 2 to -3, and the next session must get no reservation. The three
  // reserves at the end bring it back to 0, since it belongs to no session and would carry over
  // into other tests.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0, TaVelSrvKV_irqUnreserve());
  openKv();
  EXPECT_EQ(0, plan.last->count(kSlotIrqReserve)) << "a counter below 0 reserves nothing";
  for (int i = 0; i < 3; ++i) TaVelSrvKV_irqReserve();
}

TEST_F(KvTest, RearmingThatTheEnvironmentRefusesUndoesTheChange) {
  u32 h = openKv();
  // Registering is refused, so each call must undo what it did on the device: the enabled event is
  // disabled, the begun download aborted.
  kvrt_test_forceResult(KVRT_TEST_REGISTER, 0);
  EXPECT_EQ(-52003, TaVelSrvKV_device_eventEnable(h, 3));
  EXPECT_EQ(1, plan.last->count(kSlotEventDisable));
  EXPECT_EQ(-52003, TaVelSrvKV_device_downloadBegin(h));
  // A reference into the session's own log, not to be read after the close below releases the
  // session.
  const auto& calls = plan.last->calls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(kSlotSet32, calls.back().slot);
  EXPECT_EQ((std::vector<u64>{23, 1}), calls.back().words) << "the download is aborted";
  // Not registered any more: the close closes.
  EXPECT_EQ(0, TaVelSrvKV_device_close(h));
  EXPECT_EQ(1, plan.released.load());
}

TEST_F(KvTest, Attribute25ChoosesTheRegisterPathAgain) {
  tKvReference* ref = openRef();
  tKvSession* session = plan.last;
  u32 value = 0;
  EXPECT_EQ(0, TaVelSrvKVRef_device_poke32(&ref, 0x10, 0xABCD));
  EXPECT_EQ(1, session->pokes.load()) << "no window: through the session";
  // The set32 of attribute 25 that follows makes the library choose its path anew, and the peek
  // then finds 0xABCD in the registers with no session call counted.
  session->window() = true;
  EXPECT_EQ(0, TaVelSrvKVRef_device_set32(&ref, 25, 0));
  EXPECT_EQ(0, TaVelSrvKVRef_device_peek32(&ref, 0x10, &value));
  EXPECT_EQ(0xABCDu, value);
  EXPECT_EQ(0, session->peeks.load()) << "the window now";
}

// The environment may clean up from any thread while exports run, through
// the session or straight on the window. A caller's register accesses find
// the block without looking it up once they have used it: none may read it
// after it is freed (the address sanitizer's watch), and once it is gone
// every call is refused.
TEST_F(KvTest, CleanUpWhileExportsRun) {
  constexpr int kCallers = 4;
  for (bool window : {false, true}) {
    plan.window = window;
    for (int round = 0; round < 10; ++round) {
      tKvReference* ref = openRef();
      u32 h = openKv();
      std::atomic<int> started{0};
      std::atomic<bool> cleaned{false};
      std::vector<std::thread> callers;
      for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
          // Registers of its own: the session's register file is plain memory.
          const u32 offset = 0x40 * static_cast<u32>(t);
          tKvReference* mine = ref;
          u32 value;
          ASSERT_EQ(0, TaVelSrvKVRef_device_peek32(&mine, offset, &value));
          ++started;
          // Bounded: stops soon after the clean-up, or after a long while.
          for (int i = 0, refusedAfter = 0; i < 1000000 && refusedAfter < 50; ++i) {
            const bool wasCleaned = cleaned.load();
            i32 a = TaVelSrvKVRef_device_peek32(&mine, offset, &value);
            i32 b = TaVelSrvKV_device_get32(h, 1, &value);
            i32 c = TaVelSrvKVRef_device_poke8(&mine, offset + 1, 2);
            if (wasCleaned) {
              ASSERT_EQ(-63195, a);
              ASSERT_EQ(-63195, b);
              ASSERT_EQ(-63195, c);
              ++refusedAfter;
            } else {
              ASSERT_TRUE(a == 0 || a == -63195);
              ASSERT_TRUE(b == 0 || b == -63195);
              ASSERT_TRUE(c == 0 || c == -63195);
            }
          }
        });
      }
      while (started.load() < kCallers) std::this_thread::yield();
      EXPECT_EQ(3, kvrt_test_runCleanup());
      cleaned.store(true);
      for (std::thread& c : callers) c.join();
    }
  }
  EXPECT_EQ(40, plan.released.load());
}

}  // namespace
