/*
 * Checks tavelsession's handles from one thread, with the index in the upper 16 bits and the tag
 * in the low 12. The fixture initializes before each test and finalizes after it, so a test's
 * first get is expected at index 0. Tests take and release handles in a fixed order, because the
 * index returned shows which ones are free and the tag tells one use of an index from the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tavelsrv/tavelsession.h"

extern "C" int32_t tavelsessionRoundTripFromC(uint32_t* handle);

namespace {

constexpr uint32_t kIndexCount = 65536;
// Tags run from 1 to 4095: twelve bits hold 4096 values, and 0 must not be handed out.
constexpr uint32_t kTagCycle = 4095;

// A handle of 0x00030005 has index 3 and tag 5; bits 12 to 15 belong to neither.
uint32_t indexOf(uint32_t handle) { return handle >> 16; }
uint32_t tagOf(uint32_t handle) { return handle & 0xFFF; }

class TavelSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_initialize()); }
  void TearDown() override { tavelsession_finalize(); }

  uint32_t get() {
    uint32_t handle = 0;
    EXPECT_EQ(TAVELSESSION_SUCCESS, tavelsession_GetSessionHandle(&handle));
    return handle;
  }
};

TEST_F(TavelSessionTest, HandlesCarryLowestFreeIndexAndNonZeroTag) {
  const uint32_t first[3] = {get(), get(), get()};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(i, indexOf(first[i]));
    EXPECT_EQ(0u, first[i] & 0xF000);
    EXPECT_NE(0u, tagOf(first[i]));
  }
  // Indexes 0 and 2 stay taken, so the freed 1 is the lowest and must come before 3.
  ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_ReleaseSessionHandle(first[1]));
  const uint32_t reused = get();
  EXPECT_EQ(1u, indexOf(reused));
  EXPECT_NE(tagOf(first[1]), tagOf(reused));
  EXPECT_EQ(3u, indexOf(get()));
}

TEST_F(TavelSessionTest, HandleComesBackOnlyAfterAFullTagCycle) {
  const uint32_t original = get();
  std::set<uint32_t> seen{original};
  uint32_t current = original;
  // The original plus 4094 reuses use up all 4095 tags, so the get after the loop must repeat the
  // first handle.
  for (uint32_t reuse = 1; reuse < kTagCycle; ++reuse) {
    ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_ReleaseSessionHandle(current));
    current = get();
    ASSERT_EQ(0u, indexOf(current));
    ASSERT_NE(0u, tagOf(current));
    ASSERT_TRUE(seen.insert(current).second) << "handle repeated after " << reuse << " reuses";
  }
  ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_ReleaseSessionHandle(current));
  EXPECT_EQ(original, get());
}

TEST_F(TavelSessionTest, ReleaseOfAHandleThatIsNotLiveFailsAndChangesNothing) {
  const uint32_t stale = get();
  ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_ReleaseSessionHandle(stale));
  // Takes index 0 again under a new tag, so stale differs from a live handle in its tag alone.
  const uint32_t live = get();
  const uint32_t released = get();
  ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_ReleaseSessionHandle(released));
  ASSERT_EQ(indexOf(stale), indexOf(live));

  // The other tag is built to be non-zero and different: 5 gives 6, and 4095 gives 0 + 1 = 1.
  const struct {
    const char* what;
    uint32_t handle;
  } cases[] = {
      {"zero", 0},
      {"stale tag of a reused index", stale},
      {"already released", released},
      {"index never handed out", (7u << 16) | 1},
      {"live index with tag 0", live & 0xFFFF0000},
      {"live index with another tag", (live & 0xFFFF0000) | (tagOf(live) % kTagCycle + 1)},
      {"highest index, never handed out", 0xFFFF0001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TAVELSESSION_ERROR_INVALID_HANDLE, tavelsession_ReleaseSessionHandle(c.handle))
        << c.what;
  }

  // Index 0 is live and 1 is free; had a refused release freed 0, this get would return it.
  EXPECT_EQ(indexOf(released), indexOf(get())) << "a failed release freed an index";
  EXPECT_EQ(TAVELSESSION_SUCCESS, tavelsession_ReleaseSessionHandle(live));
  EXPECT_EQ(TAVELSESSION_ERROR_INVALID_HANDLE, tavelsession_ReleaseSessionHandle(live));
}

TEST_F(TavelSessionTest, ReleaseIgnoresTheCallersFlagBits) {
  const uint32_t handle = get();
  // 0x4000 lies in bits 12 to 15, outside index and tag, so the handle must still match.
  EXPECT_EQ(TAVELSESSION_SUCCESS, tavelsession_ReleaseSessionHandle(handle | 0x4000));
  EXPECT_EQ(TAVELSESSION_ERROR_INVALID_HANDLE, tavelsession_ReleaseSessionHandle(handle));
}

TEST_F(TavelSessionTest, NullOutputIsRefused) {
  EXPECT_EQ(TAVELSESSION_ERROR_INVALID_ARGUMENT, tavelsession_GetSessionHandle(nullptr));
  EXPECT_EQ(0u, indexOf(get())) << "the refused call took an index";
}

TEST_F(TavelSessionTest, InitializeAgainKeepsLiveHandlesAndOneFinalizeEndsIt) {
  const uint32_t handle = get();
  ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_initialize());
  EXPECT_EQ(1u, indexOf(get()));
  EXPECT_EQ(TAVELSESSION_SUCCESS, tavelsession_ReleaseSessionHandle(handle));

  tavelsession_finalize();
  // Starts non-zero so that the check for 0 proves the failing call wrote the output.
  uint32_t none = 0xDEADBEEF;
  EXPECT_EQ(TAVELSESSION_ERROR_NOT_INITIALIZED, tavelsession_GetSessionHandle(&none));
  EXPECT_EQ(0u, none);
}

TEST_F(TavelSessionTest, FinalizeInvalidatesHandlesAndARestartGivesNewOnes) {
  const uint32_t before = get();
  tavelsession_finalize();
  tavelsession_finalize();
  EXPECT_EQ(TAVELSESSION_ERROR_NOT_INITIALIZED, tavelsession_ReleaseSessionHandle(before));

  ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_initialize());
  EXPECT_EQ(TAVELSESSION_ERROR_INVALID_HANDLE, tavelsession_ReleaseSessionHandle(before));
  const uint32_t after = get();
  // Both handles come from the first get after an initialize, so the index repeats and only the
  // tag can differ.
  EXPECT_EQ(indexOf(before), indexOf(after));
  EXPECT_NE(before, after);
}

TEST_F(TavelSessionTest, ExhaustedIndexSpaceRecoversAfterARelease) {
  std::vector<uint32_t> handles;
  handles.reserve(kIndexCount);
  uint32_t outOfOrder = 0;
  for (uint32_t i = 0; i < kIndexCount; ++i) {
    handles.push_back(get());
    outOfOrder += indexOf(handles.back()) != i;
  }
  EXPECT_EQ(0u, outOfOrder);

  uint32_t none = 0xDEADBEEF;
  EXPECT_EQ(TAVELSESSION_ERROR_NO_FREE_HANDLE, tavelsession_GetSessionHandle(&none));
  EXPECT_EQ(0u, none);

  // With every other index taken, 40000 is the only one that get can return.
  const uint32_t middle = handles[40000];
  ASSERT_EQ(TAVELSESSION_SUCCESS, tavelsession_ReleaseSessionHandle(middle));
  const uint32_t again = get();
  EXPECT_EQ(40000u, indexOf(again));
  EXPECT_NE(middle, again);
  EXPECT_EQ(TAVELSESSION_ERROR_NO_FREE_HANDLE, tavelsession_GetSessionHandle(&none));
}

TEST_F(TavelSessionTest, HeaderServesCCallers) {
  uint32_t handle = 0;
  EXPECT_EQ(TAVELSESSION_SUCCESS, tavelsessionRoundTripFromC(&handle));
  // The handle is already released here; only its bits are examined.
  EXPECT_EQ(0u, indexOf(handle));
  EXPECT_NE(0u, tagOf(handle));
}

}  // namespace
