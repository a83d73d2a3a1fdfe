#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "support/tTestLibrary.h"

namespace {

class IndexBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, library.status().code);
    broker = &library->broker();
  }

  u32 take(const char* name) {
    tIndexBrokerLock hold(*broker);
    tStatus status;
    // 0 is both a valid index and the answer on failure, so only the status tells them apart.
    u32 index = broker->getResourceIndex(tString(name), status);
    EXPECT_EQ(0, status.code) << name;
    return index;
  }
  i32 release(const char* name) {
    tIndexBrokerLock hold(*broker);
    tStatus status;
    broker->releaseResourceIndex(tString(name), status);
    return status.code;
  }
  // Copies the free list into pairs that compare as a whole. Both ends are inclusive: {3, 500000}
  // means that 3 to 500000 are free.
  std::vector<std::pair<u32, u32>> ranges() {
    std::vector<std::pair<u32, u32>> out;
    for (const tIndexRange& r : broker->freeRanges()) out.push_back({r.low, r.high});
    return out;
  }
  i32 checkParent(u32 index) {
    tIndexBrokerLock hold(*broker);
    return broker->checkParent(index);
  }

  tTestLibrary library;
  tIndexBroker* broker = nullptr;
};

TEST_F(IndexBrokerTest, CreatedOnlyOnce) {
  tLibraryRoot* first = tLibraryRoot::current();
  tStatus status;
  tLibraryRoot::attach(tLibrarySeams(), status);
  EXPECT_EQ(-63151, status.code);
  EXPECT_EQ(first, tLibraryRoot::current());
  EXPECT_EQ(broker, &library->broker());
}

TEST_F(IndexBrokerTest, LowestFreeIndexIsReusedOnlyAfterTheLastRelease) {
  EXPECT_EQ(0u, take("a"));
  EXPECT_EQ(1u, take("b"));
  EXPECT_EQ(0u, take("a"));  // a second reference keeps the index
  EXPECT_EQ(0, release("a"));
  // One of the two references to "a" is left, so 0 stays taken and "c" gets 2.
  EXPECT_EQ(2u, take("c"));
  EXPECT_EQ(0, release("a"));
  EXPECT_EQ(0u, take("d"));
  EXPECT_EQ(-52003, release("unknown"));
  EXPECT_NE(take("Name"), take("name"));  // case matters
}

TEST_F(IndexBrokerTest, GivenBackIndexesMergeTheirRanges) {
  take("n0");
  take("n1");
  take("n2");
  EXPECT_EQ((std::vector<std::pair<u32, u32>>{{3, 500000}}), ranges());
  EXPECT_EQ(0, release("n1"));
  EXPECT_EQ((std::vector<std::pair<u32, u32>>{{1, 1}, {3, 500000}}), ranges());
  EXPECT_EQ(0, release("n2"));
  // Index 2 touches both {1, 1} and {3, 500000}, so the three pieces become one range.
  EXPECT_EQ((std::vector<std::pair<u32, u32>>{{1, 500000}}), ranges());
  EXPECT_EQ(0, release("n0"));
  EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0, 500000}}), ranges());
}

TEST_F(IndexBrokerTest, AllIndexesInUseReportsInternalError) {
  tIndexBrokerLock hold(*broker);
  tStatus status;
  char name[16];
  // The bound is inclusive, so 500001 names are taken, from r0 to r500000.
  for (u32 i = 0; i <= tIndexBroker::kHighestIndex; ++i) {
    snprintf(name, sizeof name, "r%u", i);
    ASSERT_EQ(i, broker->getResourceIndex(tString(name), status));
  }
  EXPECT_TRUE(broker->freeRanges().empty());
  EXPECT_EQ(0u, broker->getResourceIndex(tString("one too many"), status));
  EXPECT_EQ(-52003, status.code);
  tStatus again;
  broker->releaseResourceIndex(tString("r500000"), again);
  EXPECT_EQ(500000u, broker->getResourceIndex(tString("fits again"), again));
  EXPECT_EQ(0, again.code);
}

TEST_F(IndexBrokerTest, ResourceNameIsACopy) {
  u32 index = take("dev:reg:0");
  tString name;
  {
    tIndexBrokerLock hold(*broker);
    tStatus status;
    broker->getResourceName(static_cast<i32>(index), name, status);
    EXPECT_EQ(0, status.code);
  }
  EXPECT_EQ(0, release("dev:reg:0"));
  EXPECT_STREQ("dev:reg:0", name.cStr());  // still valid after the broker dropped it

  tIndexBrokerLock hold(*broker);
  // Below the range, inside it but not in use, and one past the highest index.
  for (i32 unused : {-1, 7, 500001}) {
    tStatus status;
    broker->getResourceName(unused, name, status);
    EXPECT_EQ(-52003, status.code);
    EXPECT_STREQ("", name.cStr());
  }
}

TEST_F(IndexBrokerTest, ParentCheckExplainsAMissingNamedRegister) {
  struct Case {
    std::vector<const char*> others;
    const char* name;
    i32 code;
  } cases[] = {
      {{"a:b:d"}, "a:b:c", -61205},
      {{}, "a:b:c", -61206},
      {{"a:x:c", "b:b:c", "a"}, "a:b:c", -61206},
      {{"a:b"}, "a:b:c", -61205},            // two parts are enough for the other name
      {{"a:b:d"}, "a::c", -52003},           // empty part
      {{"a:b:d"}, "a:b", -52003},            // not three parts
      {{"a:b:d"}, "a:b:c:e", -52003},        // more than three parts
      {{"a\\:b:c:d"}, "a\\:b:c:e", -61205},  // escaped colon stays inside the part
      {{"a:b\\:c:d"}, "a:b:c", -61206},
  };
  // Each round gives back what it took. A leftover "a:b:d" from the first row would share "a:b"
  // with the second row's name and turn its -61206 into -61205.
  for (const Case& c : cases) {
    for (const char* other : c.others) take(other);
    u32 index = take(c.name);
    EXPECT_EQ(c.code, checkParent(index)) << c.name;
    release(c.name);
    for (const char* other : c.others) release(other);
  }
  EXPECT_EQ(-52003, checkParent(12345));
}

}  // namespace
