// The host data conversions over the environment's functions as the binding
// finds them, with the stand-in run-time as the environment.
#include <cstring>

#include "TaVelSrv/conversions/tKvBoundMemory.h"
#include "outside/kvrt/tKvrtTestLibrary.h"
#include "tavelsrv/tavelsrv.h"

namespace {

class BoundMemory : public ::testing::Test {
 protected:
  // The conversions reach the run-time through the module set here. TearDown clears it while copy
  // still exists, so the binding is not left with the handle of a destroyed copy.
  void SetUp() override { SetKVRTModule(copy.handle()); }
  void TearDown() override { SetKVRTModule(nullptr); }

  // Must stay before kv, which is initialized from it.
  tKvrtCopy copy;
  const tKvrtApi& kv = copy.api();
  tKvBoundMemory memory;
  tStatus status;
};

TEST_F(BoundMemory, ArraysOfEveryElementSizeGetTheirCount) {
  const struct {
    u32 typeCode;
    // The elements follow a 4-byte count but are aligned to their own size, so 8-byte elements
    // start at 8 and the smaller ones at 4.
    u64 offset, size;
  } cases[] = {{5, 4, 1}, {6, 4, 2}, {7, 4, 4}, {8, 8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeCode);
    tKvHandle array = nullptr;
    u8* elements = resizeHostArray(memory, c.typeCode, &array, 5, status);
    ASSERT_EQ(0, status.code);
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(static_cast<u8*>(*array) + c.offset, elements);
    // Fills all five elements; the count read afterwards shows that the data does not overlap it.
    memset(elements, 0x5A, 5 * c.size);
    EXPECT_EQ(5, kvrtBlockCount(array));
    EXPECT_EQ(0, kv.freeHandle(array));
  }
}

TEST_F(BoundMemory, AResizeThatHandsOutANewHandleReachesTheCaller) {
  tKvHandle array = kv.newArray(8, 0);
  tKvHandle old = array;
  // From here a resize answers with a different handle, so a conversion that kept using the old
  // one would be caught.
  kv.setResizeMoves(1);
  resizeHostHandleArray(memory, &array, 2, status);
  putHostStringElement(memory, tString("ab"), &array, 1, status);
  ASSERT_EQ(0, status.code);
  EXPECT_NE(old, array);
  EXPECT_EQ(2, kvrtBlockCount(array));
  tString back;
  hostStringToString(hostHandleElement(array, 1), back, status);
  EXPECT_STREQ("ab", back.cStr());
  // The old handle was freed by the resize; only the new one and its element live.
  EXPECT_EQ(2, kv.liveHandles());

  // The same must hold for a single string: the new handle has to be stored back through &text.
  tKvHandle text = kv.newString("", 0);
  textToHostString(memory, tString("moved"), &text, status);
  ASSERT_EQ(0, status.code);
  hostStringToString(text, back, status);
  EXPECT_STREQ("moved", back.cStr());
}

TEST_F(BoundMemory, TextBecomesACountedStringWithANul) {
  const char* cases[] = {"abc", ""};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    tKvHandle out = nullptr;
    textToHostString(memory, tString(text), &out, status);
    ASSERT_EQ(0, status.code);
    u32 length = static_cast<u32>(strlen(text));
    EXPECT_EQ(static_cast<i32>(length), kvrtBlockCount(out));
    // One byte more than the count is compared: the NUL is written but not counted.
    EXPECT_EQ(0, memcmp(text, static_cast<char*>(*out) + 4, length + 1));
  }
}

TEST_F(BoundMemory, ResizeResultsBecomeCodesAndAnEmptyArray) {
  const struct {
    const char* why;
    i32 result, code;
  } cases[] = {
      {"done", 0, 0},
      {"out of memory", 2, -52000},
      {"a failure", 1, -52003},
      {"an unknown answer", -7, -52003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    tKvHandle array = kv.newArray(7, 3);
    kv.forceResult(KVRT_TEST_RESIZE, c.result);
    tStatus local;
    u8* elements = resizeHostArray(memory, 7, &array, 3, local);
    EXPECT_EQ(c.code, local.code);
    // After a failed resize the array must report 0 elements, not the 3 it had, so that a caller
    // looping over the count touches nothing.
    EXPECT_EQ(c.code ? 0 : 3, kvrtBlockCount(array));
    EXPECT_EQ(c.code == 0, elements != nullptr);
    kv.reset();
  }
}

TEST_F(BoundMemory, StringElementsAreCheckedAgainstTheArray) {
  tKvHandle array = nullptr;
  resizeHostHandleArray(memory, &array, 1, status);
  ASSERT_EQ(0, status.code);
  // The array has one element, so index 1 is the first one outside it.
  putHostStringElement(memory, tString("x"), &array, 1, status);
  EXPECT_EQ(-52005, status.code);
  tStatus noHandle;
  // Makes the run-time hand out no handle. A new status is used because the other one already
  // holds -52005.
  kv.forceResult(KVRT_TEST_NEW_HANDLE, 0);
  putHostStringElement(memory, tString("x"), &array, 0, noHandle);
  EXPECT_EQ(-52000, noHandle.code);
}

}  // namespace
