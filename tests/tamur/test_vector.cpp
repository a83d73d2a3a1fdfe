/*
 * Checks the growable array's capacity steps, its inserts and erases by index, and what it holds
 * after a failed allocation. Strings serve as elements in most tests, so element copies with
 * buffers of their own take part. Failed growth sets the vector's allocFailed; checkAllocation
 * reports that, or a failure in an element, as -52000.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/tAllocationFaults.h"
#include "tamur/tString.h"
#include "tamur/tVector.h"
#include "taorda/quarks/tMemory.h"

namespace {

using tavel_test::FailNextAllocations;

TEST(Vector, GrowsOneTwoFourEight) {
  tVector<u32> v;
  // Capacity doubles when the vector is full: the fifth push finds 4 of 4 used and goes to 8, the
  // ninth goes to 16.
  u64 expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (u32 i = 0; i < 9; ++i) {
    v.pushBack(i);
    EXPECT_EQ(expected[i], v.capacity()) << i;
  }
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(i, v[i]);
}

TEST(Vector, AppendingItsOwnElementIsSafe) {
  tVector<tString> v;
  v.pushBack(tString("first"));
  for (int i = 0; i < 5; ++i) v.pushBack(v[0]);  // forces reallocation while referencing v[0]
  ASSERT_EQ(6u, v.size());
  for (const tString& s : v) EXPECT_STREQ("first", s.cStr());
  // Six of eight places are used, so nothing is reallocated; instead the elements from index 1 on
  // shift, the source among them.
  v.insert(1, v[5]);
  EXPECT_STREQ("first", v[1].cStr());
}

TEST(Vector, InsertAndEraseKeepOrder) {
  tVector<tString> v;
  for (const char* s : {"a", "c", "e"}) v.pushBack(tString(s));
  v.insert(1, tString("b"));
  v.insert(3, tString("d"));
  v.insert(0, tString("0"));
  std::string joined;
  for (const tString& s : v) joined += s.cStr();
  EXPECT_EQ("0abcde", joined);
  v.erase(0);
  // "abcde" is left at this point, so index 4 is the 'e'; index 99 is out of range and changes
  // nothing.
  v.erase(4);
  v.erase(99);
  joined.clear();
  for (const tString& s : v) joined += s.cStr();
  EXPECT_EQ("abcd", joined);
}

TEST(Vector, FailedGrowthKeepsContentAndSetsFlag) {
  tVector<tString> v;
  v.pushBack(tString("kept"));
  // Built before the fault is armed, so the single failure hits the growth from capacity 1.
  tString lost("lost");
  {
    FailNextAllocations fail(1);
    v.pushBack(lost);
  }
  EXPECT_EQ(1u, v.size());
  EXPECT_STREQ("kept", v[0].cStr());
  tStatus status;
  v.checkAllocation(status);
  EXPECT_EQ(-52000, status.code);
}

TEST(Vector, CheckAllocationSeesFailedStringsInside) {
  tVector<tString> v;
  tAllocator failed;
  failed.failed = 1;
  v.pushBack(tString("ok"));
  tStatus clean;
  v.checkAllocation(clean);
  EXPECT_EQ(0, clean.code);
  v.pushBack(tString("bad", failed));
  EXPECT_EQ(0, v.allocFailed);
  tStatus status;
  v.checkAllocation(status);
  EXPECT_EQ(-52000, status.code);
}

// Reserved room takes the appends without moving the elements; a smaller
// request changes nothing, and a failed one keeps them and sets the flag.
TEST(Vector, ReserveMakesRoomOnce) {
  tVector<tString> v;
  v.pushBack(tString("a"));
  v.reserve(10);
  EXPECT_EQ(10u, v.capacity());
  ASSERT_EQ(1u, v.size());
  EXPECT_STREQ("a", v[0].cStr());
  const tString* first = v.begin();
  for (int i = 0; i < 9; ++i) v.pushBack(tString("b"));
  EXPECT_EQ(first, v.begin());
  v.reserve(4);
  EXPECT_EQ(10u, v.capacity());
  {
    FailNextAllocations fail(1);
    v.reserve(20);
  }
  EXPECT_EQ(10u, v.capacity());
  EXPECT_EQ(10u, v.size());
  EXPECT_STREQ("a", v[0].cStr());
  EXPECT_EQ(1, v.allocFailed);

  tVector<u64> huge;
  // This is 2^62 - 1 elements of 8 bytes, or 2^65 - 8 bytes, more than 64 bits can express.
  huge.reserve(~static_cast<u64>(0) / 4);
  EXPECT_EQ(0u, huge.capacity());
  EXPECT_EQ(1, huge.allocFailed);
}

TEST(Vector, CopiesAreExactAndIndependent) {
  tVector<tString> v;
  for (int i = 0; i < 3; ++i) v.pushBack(tString("x"));
  tVector<tString> copy(v);
  EXPECT_EQ(3u, copy.capacity());
  copy[0].appendText("y");
  EXPECT_STREQ("x", v[0].cStr());
  tVector<tString> moved(std::move(copy));
  EXPECT_STREQ("xy", moved[0].cStr());
  EXPECT_EQ(0u, copy.size());
}

}  // namespace
