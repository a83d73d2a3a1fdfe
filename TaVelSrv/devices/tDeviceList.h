// The process-wide view of the local devices, fed by the device-enumeration
// library, and the thread that tells a listener when devices come or go.
#pragma once

#include "TaVelSrv/devices/tDeviceRecord.h"
#include "tamur/tList.h"
#include "tamur/tMap.h"
#include "taorda/quarks/tMutex.h"
#include "taorda/quarks/tThreadSafety.h"
#include "tavelsrv/device/iDeviceEnumerator.h"

class tFpgaSession;
class tNotifier;

struct tDeviceNumberLess {
  bool operator()(u32 a, u32 b) const { return a < b; }
};

// Longest text taken from the device library; a longer one (or one without a
// NUL within this many bytes) is refused rather than read on.
constexpr u64 kMaxDeviceTextLength = 4096;

class tDeviceList {
 public:
  tDeviceList();
  // Before the list is shared, so without its lock.
  void initialize(tStatus& status) TAVEL_NO_THREAD_SAFETY_ANALYSIS;
  // The enumerator and its library stay loaded for the rest of the process.

  // For tests: load the device library from this absolute path instead of the
  // usual search. Must be called before the library is first loaded; a relative
  // path is refused (-52005). Null goes back to the usual search.
  static void setLibraryPath(const char* absolutePath, tStatus& status);

  // Null with the status set on any failure: -52005 when the library or a
  // function is missing, else the library's own code.
  virtual iDeviceEnumerator* loadEnumerator(tStatus& status);
  virtual ~tDeviceList();

  void refresh(tStatus& status) TAVEL_REQUIRES(lock_);
  // An adapter around the device's own session; -63192 when no present device
  // has the number.
  [[nodiscard]] tFpgaSession* openSession(u32 number, tStatus& status);
  // "VEL1;VEL3"; a non-empty filter reports -63189.
  void getDeviceNames(const tString& filter, tString& out, tStatus& status);
  // The lock stays needed for as long as the records' device pointers are used.
  void getAllDevices(tList<tDeviceRecord>& out, tStatus& status) TAVEL_REQUIRES(lock_);

  void startChangeNotification(iChangeListener* listener, tStatus& status);
  // Returns once no listener call is running or will start.
  void stopChangeNotification();

  tMutex& lock() TAVEL_RETURN_CAPABILITY(lock_) { return lock_; }

  // Copies a text the device library handed out, at once: null gives the empty
  // text, a text longer than kMaxDeviceTextLength reports -52003.
  static void copyDeviceText(const char* text, tString& out, tStatus& status);

 private:
  typedef tMap<u32, iDevice*, tDeviceNumberLess> tDeviceMap;

  bool ensureEnumerator(tStatus& status) TAVEL_REQUIRES(lock_);

  tMutex lock_;
  iDeviceEnumerator* enumerator_ TAVEL_GUARDED_BY(lock_);
  tNotifier* notifier_ TAVEL_GUARDED_BY(lock_);
  tDeviceMap devices_ TAVEL_GUARDED_BY(lock_);
};
