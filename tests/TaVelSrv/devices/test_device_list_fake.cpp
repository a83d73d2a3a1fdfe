/*
 * Runs tDeviceList against the fake device library, whose listing a test sets with plug and then
 * reads back as names, records or opens. The library path and the fake's control handle are set
 * once for the suite, while each test gets a new list. The fake's listing and counters are shared
 * between the tests, so a test that reads a listing plugs its own first and compares refresh
 * counts with an earlier reading, not with fixed numbers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TaVelSrv/devices/tDeviceList.h"
#include "tFakeLibrary.h"

namespace {

// Holds a device's texts in the order name, text2, text1, secondary, which swaps the fake's first
// two strings: the device {3, 1, "three", "tok3", "alt3", 0} is expected as {"VEL3", "tok3",
// "three", "alt3"}.
struct Record {
  std::string name, text2, text1, secondary;
  bool operator==(const Record& o) const {
    return name == o.name && text2 == o.text2 && text1 == o.text1 && secondary == o.secondary;
  }
};

// Lets gtest print a failed comparison as readable text; without it the raw bytes of the struct
// would be shown.
std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << r.name << "/" << r.text2 << "/" << r.text1 << "/" << r.secondary;
}

class DeviceListOverFake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fake = new tFakeLibrary(FAKE_DEVENUM_PATH);
    tStatus status;
    tDeviceList::setLibraryPath(FAKE_DEVENUM_PATH, status);
    ASSERT_EQ(0, status.code);
  }
  void SetUp() override {
    // A fake that could not be loaded leaves its function pointers null, and plug would then call
    // through one.
    ASSERT_NE(nullptr, fake->configure);
    tStatus status;
    owned.reset(new tDeviceList());
    owned->initialize(status);
    ASSERT_EQ(0, status.code);
    list = owned.get();
  }
  void TearDown() override { owned.reset(); }

  // May be called again in the middle of a test: the same list picks up the new listing at its
  // next question.
  void plug(std::vector<fake_devenum_device> devices) {
    fake->configure(devices.data(), static_cast<uint32_t>(devices.size()));
  }
  // The output starts as "unchanged", so an empty result means that the list really wrote an empty
  // text.
  std::string names(i32 expectedCode = 0) {
    tString out("unchanged");
    tStatus status;
    list->getDeviceNames(tString(""), out, status);
    EXPECT_EQ(expectedCode, status.code);
    return out.cStr();
  }
  // The list's lock is held from the query until the last record is copied. The caller supplies
  // the output list, so a test can pass one that is already filled and see what a second query
  // does to it.
  std::vector<Record> records(tList<tDeviceRecord>& out, tStatus& status) {
    tMutexLock hold(list->lock());
    list->getAllDevices(out, status);
    std::vector<Record> result;
    for (const tDeviceRecord& r : out) {
      EXPECT_EQ(1, r.present);
      result.push_back({r.name.cStr(), r.text2.cStr(), r.text1.cStr(), r.secondaryName.cStr()});
    }
    return result;
  }

  static tFakeLibrary* fake;
  std::unique_ptr<tDeviceList> owned;
  tDeviceList* list = nullptr;
};
tFakeLibrary* DeviceListOverFake::fake = nullptr;

TEST_F(DeviceListOverFake, ListsPresentDevicesInAscendingNumberOrder) {
  plug({{3, 1, "three", "tok3", "alt3", 0},
        {1, 1, "one", "tok1", "alt1", 0},
        {2, 0, "two", "tok2", "alt2", 0},      // not present: neither listed nor openable
        {3, 1, "again", "tokX", "altX", 0}});  // a second 3: the first one stays
  EXPECT_EQ("VEL1;VEL3", names());
  tList<tDeviceRecord> out;
  tStatus status;
  EXPECT_EQ(
      (std::vector<Record>{{"VEL1", "tok1", "one", "alt1"}, {"VEL3", "tok3", "three", "alt3"}}),
      records(out, status));
  EXPECT_EQ(0, status.code);

  tStatus absent;
  // Device 2 is in the fake's listing but not present, and opening it by number is refused just as
  // it is left out of the names.
  EXPECT_EQ(nullptr, list->openSession(2, absent));
  EXPECT_EQ(-63192, absent.code);
}

TEST_F(DeviceListOverFake, AnEmptyListingGivesTheEmptyTextAndIsAskedAgainEachTime) {
  plug({});
  const uint32_t before = fake->refreshes();
  EXPECT_EQ("", names());
  EXPECT_EQ("", names());
  // Both calls refreshed: an empty result is not remembered the way a filled one is in the next
  // test.
  EXPECT_EQ(before + 2, fake->refreshes());
}

TEST_F(DeviceListOverFake, AnUnchangedListingIsNotRefreshedAgain) {
  plug({{5, 1, "a", "b", "c", 0}});
  EXPECT_EQ("VEL5", names());
  const uint32_t after = fake->refreshes();
  EXPECT_EQ("VEL5", names());
  EXPECT_EQ(after, fake->refreshes());
  plug({{6, 1, "a", "b", "c", 0}});
  EXPECT_EQ("VEL6", names());
}

TEST_F(DeviceListOverFake, AFilterIsRefusedAndLeavesTheOutputAlone) {
  plug({{1, 1, "a", "b", "c", 0}});
  tString out("unchanged");
  tStatus status;
  list->getDeviceNames(tString("VEL*"), out, status);
  EXPECT_EQ(-63189, status.code);
  EXPECT_STREQ("unchanged", out.cStr());
}

TEST_F(DeviceListOverFake, TextsAreCopiedWithTheirLengthBounded) {
  // Exactly the longest text allowed, so it must come through uncut; the refusal further down
  // starts beyond this bound.
  const std::string longest(kMaxDeviceTextLength, 'x');
  plug({{1, 1, longest.c_str(), "tok", nullptr, 0}, {2, 1, nullptr, "tok2", "s", 0}});
  tList<tDeviceRecord> out;
  tStatus status;
  std::vector<Record> got = records(out, status);
  EXPECT_EQ(0, status.code);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(longest, got[0].text1);
  EXPECT_EQ("", got[0].secondary);  // null answers are empty texts
  EXPECT_EQ("", got[1].text1);

  // A text with no end within the bound is refused, and the caller's records stay.
  plug({{1, 1, "a", nullptr, "c", static_cast<uint32_t>(kMaxDeviceTextLength + 900)}});
  tStatus refused;
  // The output still holds the two records of the first query. Finding two afterwards, not one or
  // none, shows that a failing query replaces nothing, even when the fault appears while a
  // device's texts are being read.
  got = records(out, refused);
  EXPECT_EQ(-52003, refused.code);
  EXPECT_EQ(2u, got.size());
  EXPECT_EQ("VEL1", got[0].name);
  EXPECT_EQ("VEL2", got[1].name);
}

TEST_F(DeviceListOverFake, ARecordListIsReplacedWhole) {
  plug({{4, 1, "a", "b", "c", 0}});
  tList<tDeviceRecord> out;
  tStatus status;
  records(out, status);
  plug({{7, 1, "d", "e", "f", 0}, {8, 1, "g", "h", "i", 0}});
  // The output already holds VEL4 here; two records, not three, show that the old content is
  // dropped and not added to.
  std::vector<Record> got = records(out, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ((std::vector<Record>{{"VEL7", "e", "d", "f"}, {"VEL8", "h", "g", "i"}}), got);
}

TEST_F(DeviceListOverFake, AListenerTheLibraryRefusesIsNotKept) {
  tStatus status;
  struct : iChangeListener {
    void onChange() override {}
  } listener;
  // The listener is a local of this test, so a list that kept it after the refusal would be left
  // with a dangling pointer when the test returns.
  list->startChangeNotification(&listener, status);
  EXPECT_EQ(-52002, status.code);  // the fake takes no listeners
  list->stopChangeNotification();  // nothing runs: does nothing
  list->stopChangeNotification();
}

// The form of the path is checked when it is set, before any load. A bare name would leave the
// choice of file to the loader's search, and a dotted one to the working directory. Each call has
// its own status, so the second code cannot be left over from the first.
TEST(DeviceLibraryPath, MustBeAbsolute) {
  tStatus status;
  tDeviceList::setLibraryPath("libtaveldevenum.so", status);
  EXPECT_EQ(-52005, status.code);
  tStatus dotted;
  tDeviceList::setLibraryPath("./libtaveldevenum.so", dotted);
  EXPECT_EQ(-52005, dotted.code);
}

}  // namespace
