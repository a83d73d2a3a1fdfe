// Which run-time module a call uses, over every combination of the four
// sources. Built twice: once as a plain program, once as a program that
// carries the run-time's names itself (TAVEL_MAIN_MARKED).
#include <pthread.h>

#include <memory>

#include "korvuv/tKvBinding.h"
#include "korvuv/tKvHostModule.h"
#include "outside/kvrt/tKvrtTestLibrary.h"
#include "tavelsrv/tavelsrv.h"

namespace {
#ifdef TAVEL_MAIN_MARKED
// Sets up the module sources row by row from a table and checks two things: the handle that
// findHostModule returns, and that a following Kestrip call raises the live-handle count of that
// same module. A row whose mainMarked differs from this build's constant is skipped, so the two
// builds share one table. The given module, the TLS index and the thread's value outlive a loop
// pass, so a row that runs clears them before the next begins. A second test covers a TLS index
// that belongs to no key.
constexpr bool kMainMarked = true;
#else
constexpr bool kMainMarked = false;
#endif

// The values before kNone are indexes into the expected array of the lookup test, so the order
// here and there must stay the same.
enum tSource { kThreadValue, kGivenModule, kMainProgram, kLoadedKvrt, kLoadedKvffrt, kNone };

struct tLookupCase {
  const char* why;
  bool threadValue, moduleGiven, mainMarked, kvrtLoaded, kvffrtLoaded;
  tSource expected;
};

const tLookupCase kCases[] = {
    {"the thread's own value comes first", 1, 1, 1, 1, 0, kThreadValue},
    {"the thread's value over a given module", 1, 1, 0, 1, 0, kThreadValue},
    {"the thread's value over a marked program", 1, 0, 1, 1, 0, kThreadValue},
    {"the thread's value over a loaded run time", 1, 0, 0, 1, 0, kThreadValue},
    {"the thread's value alone", 1, 0, 0, 0, 0, kThreadValue},
    {"the thread's value over a given module without a run time", 1, 1, 0, 0, 0, kThreadValue},
    {"the thread's value over a marked program alone", 1, 0, 1, 0, 0, kThreadValue},
    {"the thread's value over everything but a run time", 1, 1, 1, 0, 0, kThreadValue},
    {"no thread value: the given module", 0, 1, 1, 1, 0, kGivenModule},
    {"the given module over a loaded run time", 0, 1, 0, 1, 0, kGivenModule},
    {"the given module over a marked program", 0, 1, 1, 0, 0, kGivenModule},
    {"the given module alone", 0, 1, 0, 0, 0, kGivenModule},
    {"a marked program over a loaded run time", 0, 0, 1, 1, 0, kMainProgram},
    {"a marked program alone", 0, 0, 1, 0, 0, kMainProgram},
    {"the loaded libkvrt.so", 0, 0, 0, 1, 0, kLoadedKvrt},
    {"libkvrt.so before libkvffrt.so", 0, 0, 0, 1, 1, kLoadedKvrt},
    {"the loaded libkvffrt.so", 0, 0, 0, 0, 1, kLoadedKvffrt},
    {"nothing at all", 0, 0, 0, 0, 0, kNone},
};

// The number of handles the module of a source holds.
int32_t liveHandles(tSource source, const tKvrtCopy* copy) {
#ifdef TAVEL_MAIN_MARKED
  // The main program has no tKvrtCopy and copy is null for it, so this branch must return before
  // copy is used.
  if (source == kMainProgram) return kvrt_test_liveHandles();
#endif
  (void)source;
  return copy->api().liveHandles();
}

TEST(HostModuleLookup, FirstSourceThatHasAModuleWins) {
  pthread_key_t key;
  ASSERT_EQ(0, pthread_key_create(&key, nullptr));
  void* mainProgram = dlopen(nullptr, RTLD_LAZY);
  for (const tLookupCase& c : kCases) {
    if (c.mainMarked != kMainMarked) continue;
    SCOPED_TRACE(c.why);
    // Declared inside the loop, so the libraries of one row are unloaded before the next row is
    // set up.
    std::unique_ptr<tKvrtCopy> own, given, kvrt, kvffrt;
    // Set even when the row has no thread value: the lookup then meets a valid key that holds null
    // and must go on to the next source.
    SetKVRTTLSIndex(key);
    if (c.threadValue) {
      own = std::make_unique<tKvrtCopy>();
      pthread_setspecific(key, own->handle());
    }
    if (c.moduleGiven) {
      given = std::make_unique<tKvrtCopy>();
      SetKVRTModule(given->handle());
    }
    if (c.kvrtLoaded) kvrt = std::make_unique<tKvrtCopy>(tKvrtCopy::original(TAVEL_KVRT_PATH));
    if (c.kvffrtLoaded) {
      kvffrt = std::make_unique<tKvrtCopy>(tKvrtCopy::original(TAVEL_KVFFRT_PATH));
    }
    const tKvrtCopy* expected[] = {own.get(), given.get(), nullptr, kvrt.get(), kvffrt.get()};
    void* found = korvuv::findHostModule();
    if (c.expected == kNone) {
      EXPECT_EQ(nullptr, found);
    } else if (c.expected == kMainProgram) {
      EXPECT_EQ(mainProgram, found);
    } else {
      EXPECT_EQ(expected[c.expected]->handle(), found);
    }
    if (c.expected != kNone) {
      // A call reaches the functions of that very module.
      const tKvrtCopy* copy = expected[c.expected];
      int32_t before = liveHandles(c.expected, copy);
      tKvHandle handle = korvuv::Kestrip(4);
      EXPECT_NE(nullptr, handle);
      EXPECT_EQ(before + 1, liveHandles(c.expected, copy));
    }
#ifdef TAVEL_MAIN_MARKED
    // A handle made by the main program is not freed by unloading a copy, so it is dropped here.
    kvrt_test_reset();
#endif
    // The sources are cleared while the copies are still loaded, so none is left pointing at an
    // unloaded library.
    pthread_setspecific(key, nullptr);
    SetKVRTModule(nullptr);
    SetKVRTTLSIndex(korvuv::kNoTlsIndex);
  }
  pthread_key_delete(key);
}

TEST(HostModuleLookup, AnUnusableTlsIndexIsPassedOver) {
  tKvrtCopy given;
  SetKVRTModule(given.handle());
  // Far above the number of keys a process can create, so no thread value can be read through it.
  SetKVRTTLSIndex(0xFFFFFFFEu);
  EXPECT_EQ(given.handle(), korvuv::findHostModule());
  SetKVRTTLSIndex(korvuv::kNoTlsIndex);
  SetKVRTModule(nullptr);
}

}  // namespace
