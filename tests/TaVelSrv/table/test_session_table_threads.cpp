#include "tTableFixture.h"

#include <sys/mman.h>

#include <chrono>
#include <thread>
#include <vector>

#include "TaVelSrv/table/tHandleRegisters.h"

namespace tabletest {
namespace {

// Many callers on one handle while another thread closes it: no call may use
// the released session, and every call after the close meets the null session.
TEST_F(TableTest, CloseRacingCallsNeverReachesAReleasedSession) {
  for (bool window : {false, true}) {
    plan.window = window;
    for (int round = 0; round < 20; ++round) {
      u32 handle = open();
      tStatus status;
      tTableEntry* entry = table->lookup(handle, status);
      std::atomic<bool> closed{false};
      std::atomic<int> afterClose{0};
      std::vector<std::thread> callers;
      for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&, t] {
          for (int i = 0; i < 300; ++i) {
            bool wasClosed = closed.load();
            i32 code;
            if (t % 2) {
              code = call(handle);
            } else {
              u32 v;
              code = entry->registers().read32(entry, handle, 0x40, &v);
            }
            if (wasClosed) {
              EXPECT_EQ(-63195, code);
              ++afterClose;
            } else {
              EXPECT_TRUE(code == 0 || code == -63195) << code;
            }
          }
        });
      }
      std::this_thread::yield();
      EXPECT_EQ(0, close(handle));
      closed.store(true);
      for (std::thread& c : callers) c.join();
    }
  }
  EXPECT_EQ(40, plan.released.load());
}

i32 firstCleanup(tKvCleanupProcedure, u64, i32) { return 0; }
i32 secondCleanup(tKvCleanupProcedure, u64, i32) { return 0; }

// A holder made with an error already standing takes no lock, so it must read
// nothing of the entry either: another thread may be changing the entry under
// the exclusive lock at that moment.
TEST_F(TableTest, AHolderThatTookNoLockReadsNothingOfTheEntry) {
  u32 handle = open();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) {
      tStatus status;
      tSessionWriteAccess access(table, handle, status);
      access.storeEnvironment(i % 2 ? firstCleanup : secondCleanup, nullptr, nullptr);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    tStatus failed;
    TAVEL_SET_STATUS(failed, kStatusInternal);
    tSessionReadAccess access(table, handle, failed);
    EXPECT_EQ(nullptr, access.cleanupFunction());
    EXPECT_EQ(nullptr, access.resizeFunction());
    EXPECT_EQ(0u, access.mode());
    EXPECT_EQ(7u, access.translate(handle | kHandleNamedRegisters, 7, nullptr, failed));
  }
  done.store(true);
  writer.join();
}

constexpr u32 kPage = 4096;

// Registers in a page of their own, replaced by a new page whenever the path
// is chosen again and unmapped when the session goes: an access that
// outlives its window faults, one that overlaps the change reads 0.
class tMappedSession : public sessiontest::tRecordingSession {
 public:
  ~tMappedSession() override { unmap(); }
  u32 getRegisterWindowSize(tStatus&) override { return kPage; }
  u64 mapRegisterWindow(u32, tStatus& status) override {
    // The new page first, so that it never takes the old one's address.
    void* page = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
      TAVEL_SET_STATUS(status, -52000);
      return 0;
    }
    unmap();
    const u32 generation = ++generation_;
    for (u32 i = 0; i < kPage / 4; ++i) static_cast<u32*>(page)[i] = generation;
    page_ = page;
    return reinterpret_cast<u64>(page);
  }
  // A caller that chose the path before it changed comes through here.
  u32 peek32(u32 offset, tStatus&) override {
    return __atomic_load_n(reinterpret_cast<u32*>(static_cast<u8*>(page_) + offset),
                           __ATOMIC_RELAXED);
  }
  void poke32(u32 offset, u32 value, tStatus&) override {
    __atomic_store_n(reinterpret_cast<u32*>(static_cast<u8*>(page_) + offset), value,
                     __ATOMIC_RELAXED);
  }
  std::atomic<u32> generation_{0};

 private:
  void unmap() {
    if (page_) munmap(page_, kPage);
    page_ = nullptr;
  }
  void* page_ = nullptr;
};

tFpgaSession* openMapped(const tString&, u8, u32, tStatus&) { return new tMappedSession(); }

// Readers of one mapped session, through the entry's accessor and through
// the exported path, while a writer chooses the path again and again (a new
// window each time) and then closes the session: no access meets a window
// that is being replaced or is gone.
TEST_F(TableTest, WindowChangesAndCloseNeverMeetAnAccess) {
  opener = tOpenerFunction(openMapped);
  u32 handle = open();
  tStatus status;
  tTableEntry* entry = table->lookup(handle, status);
  ASSERT_NE(nullptr, entry);
  auto* session = static_cast<tMappedSession*>(entry->session());
  ASSERT_EQ(&kDirectAccess, &entry->registers());

  std::atomic<bool> closing{false}, closed{false};
  std::atomic<int> wrong{0}, afterClose{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&, t] {
      // Bounded: stops soon after the close, or after a long while without one.
      for (u64 n = 0, mine = 0; n < 100000000 && mine < 100; ++n) {
        const bool wasClosed = closed.load();
        u32 value = 0;
        i32 code;
        if (t % 3 == 0) {
          code = entry->registers().read32(entry, handle, 0x40, &value);
        } else if (t % 3 == 1) {
          tStatus own;
          value = readRegister<u32>(table, handle, 0x80, own);
          code = own.code;
        } else {
          code = entry->registers().write32(entry, handle, 0x800, 7);
          value = 1;
        }
        if (wasClosed) {
          ++mine;
          ++afterClose;
          if (code != -63195) ++wrong;
        } else if (code == 0) {
          if (value == 0) ++wrong;
        } else if (code != -63195 || !closing.load()) {
          ++wrong;
        }
      }
    });
  }
  for (int round = 0; round < 2000; ++round) {
    tWriteLockGuard hold(entry->entryLock());
    entry->clearRegisterWindow();
    tStatus path;
    tTableEntry::selectAccessPath(session, entry, path);
    ASSERT_EQ(0, path.code);
  }
  closing.store(true);
  EXPECT_EQ(0, close(handle));
  closed.store(true);
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(600, afterClose.load());
}

// A caller that chose the mapped path and then waited for the lock while a
// writer set the window aside goes through the session, not to a window that
// is gone.
TEST_F(TableTest, AnAccessThatWaitedOutAPathChangeTakesTheNewPath) {
  opener = tOpenerFunction(openMapped);
  u32 handle = open();
  tStatus status;
  tTableEntry* entry = table->lookup(handle, status);
  ASSERT_NE(nullptr, entry);
  ASSERT_EQ(&kDirectAccess, &entry->registers());
  std::atomic<i32> readCode{1}, writeCode{1};
  std::vector<std::thread> callers;
  {
    tWriteLockGuard hold(entry->entryLock());
    callers.emplace_back([&] {
      tStatus own;
      readRegister<u32>(table, handle, 0x80, own);
      readCode = own.code;
    });
    callers.emplace_back([&] {
      tStatus own;
      writeRegister<u32>(table, handle, 0x84, 5, own);
      writeCode = own.code;
    });
    // Time for both to choose their path and wait; a caller slower than that
    // only finds the new path by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    entry->clearRegisterWindow();
  }
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(0, readCode.load());
  EXPECT_EQ(0, writeCode.load());
}

// Opens and closes from many threads give distinct live handles.
TEST_F(TableTest, ConcurrentOpensAndClosesKeepHandlesApart) {
  gSegmentSize = 4;
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        tStatus status;
        u32 handle = table->open(tString("VEL0"), 1, 0, status);
        if (!handle || call(handle) != 0) ++failures;
        tStatus closing;
        table->close(handle, closing);
        if (closing.code != 0) ++failures;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
}  // namespace tabletest
