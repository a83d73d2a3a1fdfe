// A bitfile text into TaVelSrv_device_downloadBitfile, on a session that
// names the seeds' targets and touches every byte it is handed.
#include <cstring>
#include <vector>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tTouchingDevice.h"
#include "tavelsrv/tavelsrv.h"
#include "tests/support/tTestLibrary.h"

namespace {

// The target classes of the seeds (those of the session information, written
// by our bitfile generator), as a device lists its identifiers.
constexpr char kTarget[] = "Kestrel-700; Quarlen-210";

class tTargetDevice : public fuzzing::tTouchingDevice {
 public:
  void getString(u32, char* buffer, u32 size, u32* needed, tStatus& status) override {
    const u32 length = sizeof kTarget - 1;
    if (needed) *needed = length;
    if (size <= length) {
      TAVEL_SET_STATUS(status, -63080);
      return;
    }
    memcpy(buffer, kTarget, length + 1);
  }
};

tFpgaSession* openTarget(const tString&, u8, u32, tStatus&) { return new tTargetDevice(); }

tOpenerFunction gOpener(openTarget);

// The program's one library, for its whole run: held by a static, so that
// the leak check counts it as reachable, and never destroyed at exit.
tTestLibrary* gLibrary = nullptr;

u32 openSession() {
  gLibrary = new tTestLibrary(openingWith(&gOpener));
  tStatus status = gLibrary->status();
  return (*gLibrary)->sessionTable().open(tString("VEL0"), 1, 0, status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static const u32 session = openSession();
  if (size > (1u << 20)) return 0;
  std::vector<char> text(data, data + size);
  text.push_back(0);
  int32_t status = 0;
  TaVelSrv_device_downloadBitfile(session, text.data(), nullptr, &status);
  return 0;
}
