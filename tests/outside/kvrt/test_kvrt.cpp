// The stand-in run-time on its own, loaded as the binding finds it.
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

#include "outside/kvrt/tKvrtTestLibrary.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

static_assert(std::is_same_v<decltype(&Brolvane), tKvArrayResizeFunction>);
static_assert(std::is_same_v<decltype(&Vintrasp), tKvCleanupRegistrationFunction>);
static_assert(std::is_same_v<decltype(&Kestrip), tKvNewHandleFunction>);

namespace {

// kv refers to a member of copy, so copy has to be declared first.
class Kvrt : public ::testing::Test {
 protected:
  tKvrtCopy copy;
  const tKvrtApi& kv = copy.api();
};

struct tResizeCase {
  const char* why;
  int32_t typeCode;
  uint64_t count;
  uint64_t elementsOffset;
  uint64_t elementSize;
};

TEST_F(Kvrt, ResizeMakesRoomForEveryElementSize) {
  const tResizeCase cases[] = {
      {"one-byte elements and strings from offset 4", 5, 9, 4, 1},
      {"two-byte elements", 6, 5, 4, 2},
      {"four-byte elements", 7, 3, 4, 4},
      {"eight-byte elements from offset 8", 8, 2, 8, 8},
      {"an empty array", 7, 0, 4, 4},
  };
  for (const tResizeCase& c : cases) {
    SCOPED_TRACE(c.why);
    // A null handle asks for a new block; the second resize below passes the handle obtained here.
    void** handle = nullptr;
    ASSERT_EQ(0, kv.brolvane(c.typeCode, 1, &handle, c.count));
    ASSERT_NE(nullptr, handle);
    // The whole room is writable (ASan says otherwise).
    memset(static_cast<char*>(*handle) + c.elementsOffset, 0xA5, c.count * c.elementSize);
    // Growing keeps what the block held.
    memcpy(*handle, "\x07\0\0\0", 4);
    // The count field was set to 7 by hand, which matches neither size asked for. In the two-byte
    // row the room grows from 5 to 9 elements and the field must still read 7.
    ASSERT_EQ(0, kv.brolvane(c.typeCode, 1, &handle, c.count + 4));
    EXPECT_EQ(7, kvrtBlockCount(handle));
    EXPECT_EQ(0, kv.freeHandle(handle));
  }
  EXPECT_EQ(0, kv.liveHandles());
}

TEST_F(Kvrt, ResizeThatMovesHandsOutANewHandleAndFreesTheOld) {
  void** handle = kv.newArray(7, 2);
  void** old = handle;
  // Makes the next resize move the block, so that the change of handle does not depend on the
  // allocator.
  kv.setResizeMoves(1);
  ASSERT_EQ(0, kv.brolvane(7, 1, &handle, 64));
  EXPECT_NE(old, handle);
  EXPECT_EQ(2, kvrtBlockCount(handle));
  EXPECT_EQ(1, kv.liveHandles());
  // The old handle is no longer the copy's.
  EXPECT_EQ(1, kv.brolvane(7, 1, &old, 1));
  EXPECT_EQ(-1, kv.freeHandle(old));
  EXPECT_EQ(0, kv.freeHandle(handle));
}

TEST_F(Kvrt, ResizeRefusesWhatTheHostWouldNot) {
  void** array = kv.newArray(5, 1);
  // A readable address that is not a handle of this copy, so the refusal has to come from the
  // copy's own record of handles.
  void** stranger = reinterpret_cast<void**>(&array);
  const struct {
    const char* why;
    int32_t typeCode, dimensions;
    void*** slot;
    uint64_t count;
    int32_t result;
  } cases[] = {
      {"a type code the library does not use", 4, 1, &array, 1, 1},
      {"two dimensions", 5, 2, &array, 1, 1},
      {"no handle slot", 5, 1, nullptr, 1, 1},
      {"a handle the copy did not make", 5, 1, &stranger, 1, 1},
      {"more than the heap would give", 8, 1, &array, uint64_t(1) << 40, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Refusals answer 1, while a failed allocation answers 2: 2^40 elements of 8 bytes would need
    // 8 TiB.
    EXPECT_EQ(c.result, kv.brolvane(c.typeCode, c.dimensions, c.slot, c.count));
  }
  kv.freeHandle(array);
}

TEST_F(Kvrt, ForcedResultsAreAnsweredWithoutDoingAnything) {
  kv.forceResult(KVRT_TEST_RESIZE, 2);
  kv.forceResult(KVRT_TEST_REGISTER, 7);
  kv.forceResult(KVRT_TEST_WITHDRAW, 1);
  // For a new handle the forced 0 shows up as a null pointer.
  kv.forceResult(KVRT_TEST_NEW_HANDLE, 0);
  void** handle = nullptr;
  EXPECT_EQ(2, kv.brolvane(5, 1, &handle, 1));
  EXPECT_EQ(nullptr, handle);
  auto procedure = [](uint64_t) -> int32_t { return 0; };
  EXPECT_EQ(7, kv.vintrasp(procedure, 1, 2));
  // The last argument selects the action: 2 registers and 0 withdraws, so this call gets the
  // result forced for withdrawals.
  EXPECT_EQ(1, kv.vintrasp(procedure, 1, 0));
  EXPECT_EQ(0, kv.registrations());
  EXPECT_EQ(nullptr, kv.kestrip(8));
  // Reset also drops the forced results, so the same resize now makes a real handle.
  kv.reset();
  EXPECT_EQ(0, kv.brolvane(5, 1, &handle, 1));
  EXPECT_EQ(1, kv.liveHandles());
}

// Global because the cleanup procedure is a plain function pointer that can capture nothing. The
// test reads it only after joining the thread that filled it.
std::vector<uint64_t> gCleaned;
int32_t recordCleanup(uint64_t argument) {
  gCleaned.push_back(argument);
  return 0;
}

TEST_F(Kvrt, CleanupRunsWhatIsStillRegistered) {
  gCleaned.clear();
  EXPECT_EQ(1, kv.vintrasp(recordCleanup, 11, 2));
  EXPECT_EQ(1, kv.vintrasp(recordCleanup, 22, 2));
  EXPECT_EQ(1, kv.vintrasp(recordCleanup, 33, 2));
  EXPECT_EQ(1, kv.vintrasp(recordCleanup, 22, 0));
  // A withdrawal of what is not registered reports that the host holds nothing.
  EXPECT_EQ(0, kv.vintrasp(recordCleanup, 22, 0));
  // An action other than 2 or 0 registers nothing, so 11 and 33 are the two left.
  EXPECT_EQ(0, kv.vintrasp(recordCleanup, 44, 5));
  EXPECT_EQ(2, kv.registrations());
  // The environment cleans up on a thread of its own.
  int32_t ran = 0;
  std::thread([&] { ran = kv.runCleanup(); }).join();
  EXPECT_EQ(2, ran);
  EXPECT_EQ((std::vector<uint64_t>{11, 33}), gCleaned);
  EXPECT_EQ(0, kv.registrations());
  // The first run used up the registrations, so a second finds none.
  EXPECT_EQ(0, kv.runCleanup());
}

TEST_F(Kvrt, StringsAndArraysOfHandlesAreMadeAndFreed) {
  void** text = kv.newString("abc", 3);
  ASSERT_NE(nullptr, text);
  const uint8_t expected[] = {3, 0, 0, 0, 'a', 'b', 'c', 0};
  EXPECT_EQ(0, memcmp(expected, *text, sizeof expected));
  void** array = kv.newArray(8, 2);
  EXPECT_EQ(2, kvrtBlockCount(array));
  void** element = kv.kestrip(9);
  // Elements of type 8 start at offset 8, so this fills the first slot.
  memcpy(static_cast<char*>(*array) + 8, &element, sizeof element);
  // The text, the array and the element make three; freeing the array takes the element along and
  // leaves one.
  EXPECT_EQ(3, kv.liveHandles());
  // Freeing an array of handles frees the copy's handles in it.
  EXPECT_EQ(0, kv.freeHandle(array));
  EXPECT_EQ(1, kv.liveHandles());
  EXPECT_EQ(0, kv.freeHandle(text));
  EXPECT_EQ(0, kv.liveHandles());
  EXPECT_EQ(nullptr, kv.newArray(9, 1));
}

TEST(KvrtCopies, EachCopyKeepsItsOwnState) {
  tKvrtCopy a;
  tKvrtCopy b;
  // Each copy is loaded from a file of its own, so the loader maps it separately with its own
  // globals.
  ASSERT_NE(a.handle(), b.handle());
  a.api().kestrip(4);
  EXPECT_EQ(1, a.api().liveHandles());
  EXPECT_EQ(0, b.api().liveHandles());
  a.api().reset();
}

}  // namespace
