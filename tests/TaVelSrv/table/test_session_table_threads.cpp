#include "tTableFixture.h"

#include <thread>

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
              code = entry->accessTable.load()->read32(entry, handle, 0x40, &v);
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
