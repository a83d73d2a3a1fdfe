// The per-function cache of the binding: copies of one run time told apart,
// eight places per function, slots of unloaded copies taken over, and the
// fatal ends.
#include <pthread.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "korvuv/tKvBinding.h"
#include "korvuv/tKvHostModule.h"
#include "outside/kvrt/tKvrtTestLibrary.h"
#include "tavelsrv/tavelsrv.h"

// The stubs are what an open stores in a session entry as the bound functions.
static_assert(std::is_same_v<decltype(&korvuv::Brolvane), tKvArrayResizeFunction>);
static_assert(std::is_same_v<decltype(&korvuv::Vintrasp), tKvCleanupRegistrationFunction>);
static_assert(std::is_same_v<decltype(&korvuv::Kestrip), tKvNewHandleFunction>);

namespace {
constexpr char kNotFromKorvu[] = "Fatal Error: korvuv.lib was not called from a Korvu process.";

std::string unresolvable(const char* name) {
  return std::string(
             "Fatal Error: korvuv.lib was unable to locate a suitable location to resolve \"") +
         name +
         "\". This may happen when too many instances of Korvu have been loaded into the same "
         "process.";
}

// The whole of standard error, byte for byte.
std::string exactly(const std::string& text) {
  // Puts a backslash before each special character, where $& stands for the matched one:
  // "korvuv.lib" becomes "korvuv\.lib". The anchors then reject any extra output before or after
  // the message.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return "^" + std::regex_replace(text, special, R"(\$&)") + "\n$";
}

int32_t noCleanup(uint64_t) { return 0; }

class Binding : public ::testing::Test {
 protected:
  // In this style the child runs the test program afresh for the one test, so its cache holds
  // nothing from earlier tests. The death test that counts to eight depends on that.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override {
    // Module and TLS index outlast a test, so without this reset the next test could call into a
    // copy that is gone.
    SetKVRTModule(nullptr);
    SetKVRTTLSIndex(korvuv::kNoTlsIndex);
  }
};

struct tCopiesCase {
  const char* why;
  uint32_t versionA, versionB;
};

// The first two cases give both copies the same version, so the binding cannot tell them apart by
// version and has to go by the module.
TEST_F(Binding, ThreadsReachTheirOwnCopyThroughTheTlsIndex) {
  const tCopiesCase cases[] = {
      {"two copies of one run time, one version", 0x0101000A, 0x0101000A},
      {"two copies that both carry version 0", 0, 0},
      {"copies of two versions", 1, 2},
  };
  pthread_key_t key;
  ASSERT_EQ(0, pthread_key_create(&key, nullptr));
  SetKVRTTLSIndex(key);
  for (const tCopiesCase& c : cases) {
    SCOPED_TRACE(c.why);
    tKvrtCopy a, b;
    *a.api().version = c.versionA;
    *b.api().version = c.versionB;
    auto work = [key](const tKvrtCopy* copy, int rounds) {
      // Ties the calling thread to its copy; every call in the loop finds its module through this
      // key.
      pthread_setspecific(key, copy->handle());
      for (int i = 0; i < rounds; ++i) {
        tKvHandle handle = korvuv::Kestrip(4);
        // Resizes the handle just made, so each round adds one live handle and not two.
        EXPECT_EQ(0, korvuv::Brolvane(7, 1, &handle, 2));
        EXPECT_EQ(1, korvuv::Vintrasp(noCleanup, i, 2));
      }
    };
    std::thread first(work, &a, 30);
    std::thread second(work, &b, 20);
    first.join();
    second.join();
    // The threads run 30 and 20 rounds, so a single call that reached the wrong copy would upset
    // both counts.
    EXPECT_EQ(30, a.api().liveHandles());
    EXPECT_EQ(30, a.api().registrations());
    EXPECT_EQ(20, b.api().liveHandles());
    EXPECT_EQ(20, b.api().registrations());
  }
  pthread_key_delete(key);
}

TEST_F(Binding, ACopyWhoseVersionChangedIsLookedUpAgain) {
  tKvrtCopy copy;
  SetKVRTModule(copy.handle());
  korvuv::Kestrip(1);
  *copy.api().version += 1;
  korvuv::Kestrip(1);
  // Both handles belong to the one copy: the changed version causes a new lookup, not a switch to
  // another module.
  EXPECT_EQ(2, copy.api().liveHandles());
}

TEST_F(Binding, AnUnloadedCopyFreesItsSlotForAnother) {
  std::vector<std::unique_ptr<tKvrtCopy>> copies;
  for (u32 i = 0; i < korvuv::kSlotsPerFunction; ++i) {
    copies.push_back(std::make_unique<tKvrtCopy>());
    SetKVRTModule(copies.back()->handle());
    ASSERT_NE(nullptr, korvuv::Kestrip(1));
  }
  copies[3]->unload();
  // Unloading may leave a library mapped when something still holds it, and then the test would
  // prove nothing about freed slots.
  ASSERT_FALSE(copies[3]->stillLoaded());
  tKvrtCopy ninth;
  SetKVRTModule(ninth.handle());
  // With all eight places taken, this call succeeds only by taking over the slot of the unloaded
  // copy; otherwise it would end the process, as in the next test.
  EXPECT_NE(nullptr, korvuv::Kestrip(1));
  EXPECT_EQ(1, ninth.api().liveHandles());
  // The others keep their places.
  SetKVRTModule(copies[5]->handle());
  EXPECT_NE(nullptr, korvuv::Kestrip(1));
  // One handle from the filling loop and one from the call just made.
  EXPECT_EQ(2, copies[5]->api().liveHandles());
}

TEST_F(Binding, EightCopiesFillTheCacheAndANinthEndsTheProcess) {
  EXPECT_EXIT(
      {
        std::vector<std::unique_ptr<tKvrtCopy>> copies;
        for (u32 i = 0; i <= korvuv::kSlotsPerFunction; ++i) {
          // The loop bound is inclusive, so nine copies are loaded before the first call. All of
          // them stay loaded, which leaves no slot to take over.
          copies.push_back(std::make_unique<tKvrtCopy>());
        }
        for (u32 i = 0; i < korvuv::kSlotsPerFunction; ++i) {
          SetKVRTModule(copies[i]->handle());
          korvuv::Vintrasp(noCleanup, i, 2);
        }
        fprintf(stderr, "eight in place\n");
        SetKVRTModule(copies.back()->handle());
        korvuv::Vintrasp(noCleanup, 8, 2);
      },
      ::testing::ExitedWithCode(1), exactly("eight in place\n" + unresolvable("Vintrasp")));
}

TEST_F(Binding, WithoutAHostModuleTheFirstCallEndsTheProcess) {
  // The null handle does not matter, since the process ends before any function is resolved.
  EXPECT_EXIT(korvuv::Brolvane(5, 1, nullptr, 0), ::testing::ExitedWithCode(1),
              exactly(kNotFromKorvu));
}

TEST_F(Binding, AModuleWithoutTheFunctionEndsTheProcess) {
  // The test program itself has none of the run-time's names.
  SetKVRTModule(dlopen(nullptr, RTLD_LAZY));
  // A module is set here, so the message is the one about the function and not the one about a
  // missing Korvu process.
  EXPECT_EXIT(korvuv::Kestrip(1), ::testing::ExitedWithCode(1), exactly(unresolvable("Kestrip")));
}

}  // namespace
