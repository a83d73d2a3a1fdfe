/*
 * Runs the ordered map side by side with std::map and compares results, order and count while
 * findViolation() checks the tree after each step. Random, ascending and descending key sequences
 * share one parameterised test. The remaining tests cover string keys that ignore ASCII case, an
 * empty map, inserts whose allocations fail, a map that has no header node, and the release of its
 * entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/tAllocationFaults.h"
#include "tamur/tCaseInsensitiveStringMap.h"
#include "tamur/tMap.h"
#include "taorda/quarks/tMemory.h"

namespace {

struct IntLess {
  bool operator()(i32 a, i32 b) const { return a < b; }
};
typedef tMap<i32, i32, IntLess> IntMap;

using tavel_test::FailAllocationsOfSize;

// findViolation() gives null for a valid tree; mapping that to an empty string lets the EXPECT
// macros print the violation's text when there is one.
template <class Map>
std::string violation(const Map& map) {
  const char* v = map.findViolation();
  return v ? v : "";
}

void expectSameContent(const IntMap& map, const std::map<i32, i32>& reference) {
  // Sizes are compared first, because the forward walk below is bounded by the map's end alone and
  // ref steps along unchecked.
  ASSERT_EQ(reference.size(), map.count());
  auto ref = reference.begin();
  for (IntMap::const_iterator it = map.begin(); it != map.end(); ++it, ++ref) {
    ASSERT_EQ(ref->first, it->key);
    ASSERT_EQ(ref->second, it->value);
  }
  // Backwards from the end through the predecessors as well.
  IntMap::const_iterator it = map.end();
  for (auto back = reference.rbegin(); back != reference.rend(); ++back) {
    // The map's iterator starts at end(), so it steps back before each comparison, while the
    // reverse iterator already starts on the last element.
    --it;
    ASSERT_EQ(back->first, it->key);
  }
}

enum class Pattern { kRandom, kAscending, kDescending };

// Keys lie in 0 to keyRange - 1. For the ordered patterns keyRange is also the step at which
// inserting turns into erasing, so steps must be twice keyRange to remove every key again.
// erasePercent matters for the random pattern only.
struct RandomCase {
  const char* name;
  Pattern pattern;
  u32 seed;
  i32 keyRange;
  u32 steps;
  u32 erasePercent;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class MapAgainstReference : public ::testing::TestWithParam<RandomCase> {};

TEST_P(MapAgainstReference, InsertEraseFindKeepTreeValid) {
  const RandomCase& c = GetParam();
  std::mt19937 rng(c.seed);
  IntMap map;
  std::map<i32, i32> reference;
  for (u32 step = 0; step < c.steps; ++step) {
    i32 key;
    switch (c.pattern) {
      case Pattern::kAscending:
        key = static_cast<i32>(step % c.keyRange);
        break;
      case Pattern::kDescending:
        // With a range of 500, step 0 gives key 499, step 499 gives key 0, and step 500 starts
        // again at 499.
        key = c.keyRange - 1 - static_cast<i32>(step % c.keyRange);
        break;
      default:
        key = static_cast<i32>(rng() % c.keyRange);
        break;
    }
    bool erasing = rng() % 100 < c.erasePercent;
    // Ordered patterns override the random choice: with keyRange 500 and 1000 steps, steps 0 to
    // 499 insert and steps 500 to 999 erase the same keys in the same order.
    if (c.pattern != Pattern::kRandom) erasing = step >= static_cast<u32>(c.keyRange);
    i32 value = static_cast<i32>(step);

    if (erasing) {
      IntMap::iterator found = map.find(key);
      auto ref = reference.find(key);
      ASSERT_EQ(ref == reference.end(), found == map.end()) << "step " << step;
      if (ref != reference.end()) {
        // erase hands back the successor in key order, or end() when the largest key went.
        // std::map::erase does the same, so the two results can be compared directly.
        IntMap::iterator next = map.erase(found);
        ref = reference.erase(ref);
        if (ref == reference.end())
          ASSERT_TRUE(next == map.end());
        else
          ASSERT_EQ(ref->first, next->key);
      }
    } else {
      IntMap::tInsertResult result = map.insert(key, value);
      auto ref = reference.emplace(key, value);
      ASSERT_EQ(ref.second, result.inserted) << "step " << step;
      ASSERT_NE(nullptr, result.node);
      ASSERT_EQ(key, result.node->key);
      ASSERT_EQ(ref.first->second, result.node->value);  // a duplicate keeps its old value
    }
    // Checking after each step names the step that broke the tree, not a later one where the
    // damage shows.
    ASSERT_EQ("", violation(map)) << "step " << step;
    ASSERT_EQ(reference.size(), map.count());
    // A full comparison costs time in proportion to the map's size, so it runs on steps 0, 97, 194
    // and so on, and once more after the loop.
    if (step % 97 == 0) expectSameContent(map, reference);
  }
  expectSameContent(map, reference);
  // The keys -1 and keyRange are never inserted, so a miss on either side of the used range is
  // covered too.
  for (i32 key = -1; key <= c.keyRange; ++key)
    EXPECT_EQ(reference.count(key) != 0, map.find(key) != map.end()) << key;
  EXPECT_EQ(0, map.allocFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MapAgainstReference,
    ::testing::Values(
        RandomCase{"denseMixed", Pattern::kRandom, 1, 64, 4000, 45},
        RandomCase{"sparseMostlyInserts", Pattern::kRandom, 2, 5000, 3000, 20},
        RandomCase{"mostlyErases", Pattern::kRandom, 3, 300, 4000, 60},
        RandomCase{"ascendingThenEraseAscending", Pattern::kAscending, 4, 500, 1000, 0},
        RandomCase{"descendingThenEraseDescending", Pattern::kDescending, 5, 500, 1000, 0}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return info.param.name; });

TEST(CaseInsensitiveStringMap, KeysEqualButForCaseAreOneKey) {
  tCaseInsensitiveStringMap map;
  tCaseInsensitiveStringMap::tInsertResult first = map.insert(tString("DEV1"), tString("old"));
  ASSERT_TRUE(first.inserted);
  tCaseInsensitiveStringMap::tInsertResult again = map.insert(tString("Dev1"), tString("new"));
  EXPECT_FALSE(again.inserted);
  // A rejected insert still returns the existing node, which keeps the spelling and the value of
  // the first insert.
  EXPECT_EQ(first.node, again.node);
  EXPECT_STREQ("DEV1", again.node->key.cStr());
  EXPECT_STREQ("old", again.node->value.cStr());
  EXPECT_EQ(1u, map.count());

  tCaseInsensitiveStringMap::iterator found = map.find(tString("dev1"));
  ASSERT_TRUE(found != map.end());
  EXPECT_STREQ("old", found->value.cStr());
  // Keys that share a prefix but differ in length must not match.
  EXPECT_TRUE(map.find(tString("dev10")) == map.end());
  EXPECT_TRUE(map.find(tString("dev")) == map.end());
}

TEST(CaseInsensitiveStringMap, IteratesInFoldedByteOrder) {
  tCaseInsensitiveStringMap map;
  // A-Z fold only; bytes are signed, so 0xC4 orders below every ASCII letter.
  for (const char* key : {"vel2", "VEL10", "Vel1", "\xC4x", "_", "[", "a", "Z"})
    ASSERT_TRUE(map.insert(tString(key), tString("v")).inserted) << key;
  std::vector<std::string> order;
  for (const auto& node : map) order.push_back(node.key.cStr());
  // Letters compare as lower case, so '[' (0x5B) and '_' (0x5F) come before 'a' (0x61). "Vel1" is
  // a prefix of "VEL10" and goes first, and '1' before '2' puts both ahead of "vel2".
  EXPECT_EQ((std::vector<std::string>{"\xC4x", "[", "_", "a", "Vel1", "VEL10", "vel2", "Z"}),
            order);
  EXPECT_EQ("", violation(map));
}

TEST(Map, EmptyMapFindsNothing) {
  tCaseInsensitiveStringMap map;
  EXPECT_TRUE(map.find(tString("x")) == map.end());
  // The header node doubles as end(), so a miss in an empty tree lands on it.
  EXPECT_EQ(map.header(), map.find(tString("")).rbNode());
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_TRUE(map.erase(map.end()) == map.end());
  EXPECT_EQ("", violation(map));
}

TEST(Map, ErasingTheLastNodeEmptiesTheHeader) {
  IntMap map;
  ASSERT_TRUE(map.insert(7, 70).inserted);
  map.erase(map.begin());
  EXPECT_EQ(0u, map.count());
  EXPECT_EQ("", violation(map));
  EXPECT_TRUE(map.begin() == map.end());
  // Inserting again shows that the header went back to its empty state and kept no link to the
  // erased node.
  ASSERT_TRUE(map.insert(8, 80).inserted);
  EXPECT_EQ(8, map.begin()->key);
}

struct FailedInsertCase {
  const char* name;
  u64 failSize;
};

// A node whose allocation, or the copy of whose key or value, fails is not
// linked: no node, not inserted, flag set, and the tree as it was.
TEST(Map, FailedInsertLeavesNoNode) {
  const char* key = "key-of-17-bytes..";            // copy allocates 18 bytes
  const char* value = "value-of-25-bytes........";  // copy allocates 26 bytes
  const FailedInsertCase cases[] = {
      {"node", sizeof(tCaseInsensitiveStringMap::Node)},
      {"key copy", strlen(key) + 1},
      {"value copy", strlen(value) + 1},
  };
  for (const FailedInsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    tCaseInsensitiveStringMap map;
    for (const char* k : {"a", "m", "z"}) ASSERT_TRUE(map.insert(tString(k), tString(k)).inserted);
    // Both inputs are built before the fault is armed, so only allocations made inside insert can
    // fail.
    tString keyText(key);
    tString valueText(value);
    tCaseInsensitiveStringMap::tInsertResult result;
    {
      FailAllocationsOfSize fail(c.failSize);
      result = map.insert(keyText, valueText);
    }
    EXPECT_EQ(nullptr, result.node);
    EXPECT_FALSE(result.inserted);
    EXPECT_EQ(1, map.allocFailed);
    EXPECT_EQ(3u, map.count());
    EXPECT_EQ("", violation(map));
    EXPECT_TRUE(map.find(keyText) == map.end());

    // The flag stays set, but the map still works once memory is back.
    result = map.insert(keyText, valueText);
    EXPECT_TRUE(result.inserted);
    EXPECT_EQ(4u, map.count());
    EXPECT_EQ("", violation(map));
  }
}

TEST(Map, MapWithoutHeaderIsSafeToUse) {
  // Declared before the map, so the constructor cannot allocate the header, and header() is null
  // for the whole test.
  FailAllocationsOfSize failAll(0);
  tCaseInsensitiveStringMap map;
  EXPECT_EQ(1, map.allocFailed);
  EXPECT_EQ(nullptr, map.header());
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_TRUE(map.find(tString("x")) == map.end());
  tCaseInsensitiveStringMap::tInsertResult result = map.insert(tString("x"), tString("y"));
  EXPECT_EQ(nullptr, result.node);
  EXPECT_FALSE(result.inserted);
  EXPECT_EQ(0u, map.count());
  // begin() equals end() here, so erase has to return without touching a node.
  EXPECT_TRUE(map.erase(map.begin()) == map.end());
  map.clear();
  EXPECT_EQ("", violation(map));
  const tCaseInsensitiveStringMap& constMap = map;
  EXPECT_TRUE(constMap.find(tString("x")) == constMap.end());
}

// LeakSanitizer fails the run if a node, key or value survives the map.
TEST(Map, DestroyingAThousandEntriesFreesThemAll) {
  tCaseInsensitiveStringMap map;
  for (u32 i = 0; i < 1000; ++i) {
    // 7919 and 1000 share no factor, so the product modulo 1000 takes each value from 0 to 999
    // exactly once: 0, 919, 838 and so on. The keys are distinct but arrive out of order.
    std::string key = "VEL" + std::to_string(i * 7919 % 1000);
    std::string value(40 + i % 30, 'v');  // beyond the default capacity, so each has a buffer
    ASSERT_TRUE(map.insert(tString(key.c_str()), tString(value.c_str())).inserted);
  }
  ASSERT_EQ(1000u, map.count());
  ASSERT_EQ("", violation(map));
  // Erases keys of odd length during the walk and goes on from the node that erase returns. "VEL5"
  // (4 characters) and "VEL919" (6) stay, "VEL42" (5) goes; the 910 entries left are freed by the
  // destructor.
  for (tCaseInsensitiveStringMap::iterator it = map.begin(); it != map.end();)
    it = (it->key.size() % 2) ? map.erase(it) : ++it;
  EXPECT_EQ("", violation(map));
}

}  // namespace
