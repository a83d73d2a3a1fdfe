#include "TaVelSrv/devices/tDeviceList.h"

#include <atomic>
#include <cstring>
#include <new>

#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/session/tFpgaSessionAdapter.h"
#include "TaVelSrv/session/tOwnedSession.h"
#include "taorda/quarks/tLibrary.h"
#include "taorda/quarks/tMemory.h"
#include "taorda/quarks/tNotifier.h"
#include "tavelsrv/IFpgaSession.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// The Windows loader appends ".dll" to a bare name; tLibrary maps that name to
// "libtaveldevenum.so", found beside our binary first, then on the system path.
constexpr char kDevEnumLibraryFile[] = "taveldevenum.dll";
constexpr u64 kLibraryPathCapacity = 4096;

// Library and enumerator stay for the whole process, also across a destroyed
// and recreated list: the union keeps the library from being unloaded at exit
// while its threads may still run.
union tProcessLibrary {
  tProcessLibrary() : library() {}
  ~tProcessLibrary() {}
  tLibrary library;
};
tProcessLibrary gLibrary;
// Set once loading has fully succeeded; a list created later takes the enumerator from here and
// does not initialize the library again.
std::atomic<iDeviceEnumerator*> gEnumerator{nullptr};

char gLibraryPath[kLibraryPathCapacity];
std::atomic<bool> gHasLibraryPath{false};

void appendDeviceName(u32 number, tString& out) {
  char digits[21];
  const char* end = formatDecimal(digits, number);
  out.appendText("VEL");
  out.append(digits, end);
}

}  // namespace

// Has no effect once an enumerator is loaded, because loadEnumerator then returns the stored one
// without looking at the path.
void tDeviceList::setLibraryPath(const char* absolutePath, tStatus& status) {
  if (status.isError()) return;
  if (!absolutePath) {
    gHasLibraryPath.store(false);
    return;
  }
  // The scan stops at the capacity, so a path without a NUL is not read further. The longest path
  // accepted has 4095 characters, which leaves one byte for the NUL.
  const u64 length = strnlen(absolutePath, kLibraryPathCapacity);
  if (absolutePath[0] != '/' || length >= kLibraryPathCapacity) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  // The path is complete before the flag goes up, so a thread that sees the flag newly raised does
  // not read half a path.
  memcpy(gLibraryPath, absolutePath, length + 1);
  gHasLibraryPath.store(true);
}

void tDeviceList::initialize(tStatus& status) {
  lock_.initialize(status);
  // The constructor has no status to report through, so a map that failed to allocate is noticed
  // here.
  if (!status.isError() && devices_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

tDeviceList::tDeviceList() : enumerator_(nullptr), notifier_(nullptr) {}

tDeviceList::~tDeviceList() {
  devices_.clear();
  // The library would call a freed notifier if it were still registered.
  if (enumerator_ && notifier_) enumerator_->removeChangeListener(notifier_);
  tStatus ignored;
  tNotifier::destroy(notifier_, ignored);
  notifier_ = nullptr;
  lock_.destroy();
}

// Loads the library, looks up its three functions, initializes it and asks for the enumerator.
// Each failure after the load unloads the library again, so the next call starts from the
// beginning.
iDeviceEnumerator* tDeviceList::loadEnumerator(tStatus& status) {
  if (status.isError()) return nullptr;
  if (iDeviceEnumerator* loaded = gEnumerator.load()) return loaded;
  tLibrary& library = gLibrary.library;
  if (!library.isLoaded()) {
    // A status of its own: the loader's code is replaced by the one documented for a missing
    // library.
    tStatus loading;
    library.load(gHasLibraryPath.load() ? gLibraryPath : kDevEnumLibraryFile, loading);
    if (loading.isError()) {
      TAVEL_SET_STATUS(status, kStatusInvalidArgument);
      return nullptr;
    }
  }
  tStatus lookup;
  void* initialize = tLibrary::getSymbol(library, kDevEnumInitializeName, lookup);
  void* getAll = tLibrary::getSymbol(library, kDevEnumGetAllVelDevicesName, lookup);
  void* finalize = tLibrary::getSymbol(library, kDevEnumFinalizeName, lookup);
  if (lookup.isError()) {
    library.unload();
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  u32 code = reinterpret_cast<tDevEnumInitializeFunction>(initialize)();
  iDeviceEnumerator* enumerator = nullptr;
  if (code == 0) {
    code = reinterpret_cast<tDevEnumGetAllVelDevicesFunction>(getAll)(0, &enumerator);
    // Success without an enumerator is no enumerator either.
    if (code == 0 && !enumerator) code = static_cast<u32>(kStatusInvalidArgument);
    // Undoes the successful initialize before the library is unloaded. When initialize itself
    // failed, finalize is not called.
    if (code != 0) reinterpret_cast<tDevEnumFinalizeFunction>(finalize)();
  }
  if (code != 0) {
    library.unload();
    TAVEL_SET_STATUS(status, static_cast<i32>(code));
    // A failure reported as a warning still leaves no enumerator.
    if (!status.isError()) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  gEnumerator.store(enumerator);
  return enumerator;
}

bool tDeviceList::ensureEnumerator(tStatus& status) {
  if (status.isError()) return false;
  if (!enumerator_) enumerator_ = loadEnumerator(status);
  // loadEnumerator is virtual, so an override may return null without an error; callers can still
  // rely on a set status whenever this returns false.
  if (!enumerator_ && !status.isError()) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  return enumerator_ != nullptr && !status.isError();
}

void tDeviceList::refresh(tStatus& status) {
  if (!ensureEnumerator(status)) return;
  // An empty map is filled again even without a reported change. This also makes the next call
  // retry after a failed refresh, since every failure below leaves the map empty.
  if (!enumerator_->hasChanged() && !devices_.empty()) return;
  // Emptied first: the refresh below may free every device the map points at.
  devices_.clear();
  enumerator_->refresh(status);
  if (status.isError()) return;
  const u32 count = enumerator_->count();
  for (u32 i = 0; i < count; ++i) {
    iDevice* device = enumerator_->device(i, 0, status);
    if (status.isError()) break;
    if (!device || !device->isPresent()) continue;
    // A second device with a number already taken is ignored.
    if (!devices_.insert(device->number(), device).node) {
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      break;
    }
  }
  // A partly filled map would pass the test at the top as up to date and hide the remaining
  // devices until the next change.
  if (status.isError()) devices_.clear();
}

// Opens the typed session, takes the device session from it, lets the typed one go and wraps the
// device session in an adapter. The lock is held throughout, so no refresh can free the device
// meanwhile.
tFpgaSession* tDeviceList::openSession(u32 number, tStatus& status) {
  if (status.isError()) return nullptr;
  tMutexLock hold(lock_);
  refresh(status);
  if (status.isError()) return nullptr;
  tDeviceMap::iterator found = devices_.find(number);
  if (found == devices_.end()) {
    TAVEL_SET_STATUS(status, kStatusInvalidResource);
    return nullptr;
  }
  IFpgaSession* typed = found->value->openFpgaSession(0, status);
  tOwnedSession<tFpgaSession> inner;
  if (typed && !status.isError()) inner.reset(typed->getDeviceSession(0, status));
  releaseSession(typed);
  // inner keeps the session until the adapter exists. If making the adapter fails, inner still has
  // it to release; after success inner must give it up, or it would have two owners.
  auto adapter = tOwnedSession<tFpgaSessionAdapter>::make(status, inner.get(), status);
  if (!adapter) return nullptr;
  inner.release();  // the adapter owns it now
  return status.isError() ? nullptr : adapter.release();
}

void tDeviceList::getDeviceNames(const tString& filter, tString& out, tStatus& status) {
  if (status.isError()) return;
  if (!filter.empty()) {
    TAVEL_SET_STATUS(status, kStatusFilterNotSupported);
    return;
  }
  tMutexLock hold(lock_);
  refresh(status);
  if (status.isError()) return;
  // Built apart from out, so a failure leaves the caller's text untouched. The map runs in
  // ascending number order: devices 3 and 1 give "VEL1;VEL3", and no devices give an empty text
  // without an error.
  tString names("");
  for (tDeviceMap::iterator it = devices_.begin(); it != devices_.end(); ++it) {
    if (it != devices_.begin()) names.pushBack(';');
    appendDeviceName(it->key, names);
  }
  if (names.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  out = static_cast<tString&&>(names);
}

void tDeviceList::copyDeviceText(const char* text, tString& out, tStatus& status) {
  if (status.isError()) return;
  if (!text) {
    out.assign(nullptr, nullptr);
    return;
  }
  // Looks one byte past the limit to tell the cases apart: 4096 characters and a NUL give 4096 and
  // pass, while 4097 means too long or no NUL so far.
  const u64 length = strnlen(text, kMaxDeviceTextLength + 1);
  if (length > kMaxDeviceTextLength) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  out.assign(text, text + length);
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

void tDeviceList::getAllDevices(tList<tDeviceRecord>& out, tStatus& status) {
  refresh(status);
  if (status.isError()) return;
  // New records go behind the old ones; the old ones go only once all the new
  // ones are built, so a failure leaves the caller's list as it was.
  u64 oldCount = 0;
  for (tList<tDeviceRecord>::iterator it = out.begin(); it != out.end(); ++it) ++oldCount;
  const u8 oldFailed = out.allocFailed;
  // Lowered so that the test after the loop sees only failures of this call; the caller's earlier
  // value is put back below.
  out.allocFailed = 0;
  for (tDeviceMap::iterator it = devices_.begin(); it != devices_.end(); ++it) {
    tDeviceRecord record;
    iDevice* device = it->value;
    appendDeviceName(it->key, record.name);
    copyDeviceText(device->getString(2), record.text2, status);
    copyDeviceText(device->getString(1), record.text1, status);
    copyDeviceText(device->secondaryName(), record.secondaryName, status);
    record.device = device;
    if (status.isError()) break;
    out.pushBack(record);
  }
  bool failed = out.allocFailed != 0;
  tList<tDeviceRecord>::iterator first = out.begin();
  // Steps over the old records. With 2 old and 3 new ones, first ends on the third element, the
  // first new record.
  for (u64 i = 0; i < oldCount; ++i) ++first;
  // The list's own flag covers adding elements; a text inside a record that could not allocate
  // shows only in that record, so each new one is checked.
  for (tList<tDeviceRecord>::iterator it = first; it != out.end() && !failed; ++it)
    failed = elementAllocFailed(*it);
  if (failed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  out.allocFailed = oldFailed;
  if (status.isError()) {
    while (first != out.end()) first = out.erase(first);
    return;
  }
  // Everything has succeeded, so the old records at the front can go and just the new ones remain.
  for (u64 i = 0; i < oldCount; ++i) out.erase(out.begin());
}

// Registers the new notifier before the old one is removed, so no change falls between the two. If
// creating it fails, the old one stays in use; if the enumerator refuses it, the old one is
// retired as well and notifier_ ends up null.
void tDeviceList::startChangeNotification(iChangeListener* listener, tStatus& status) {
  tNotifier* retired = nullptr;
  tNotifier* refused = nullptr;
  {
    tMutexLock hold(lock_);
    if (!ensureEnumerator(status)) return;
    tNotifier* fresh = tNotifier::create(listener, status);
    if (!fresh) return;
    enumerator_->addChangeListener(fresh, status);
    if (status.isError()) {
      // Only remembered here, because it must be destroyed after the lock is released.
      refused = fresh;
      fresh = nullptr;
    }
    if (notifier_ && notifier_ != fresh) {
      // Unregistered before it is freed, or the library would call into it.
      enumerator_->removeChangeListener(notifier_);
      retired = notifier_;
    }
    notifier_ = fresh;
  }
  // Outside the lock: a listener call that is running may need the list.
  tStatus ignored;
  tNotifier::destroy(refused, ignored);
  tNotifier::destroy(retired, ignored);
}

void tDeviceList::stopChangeNotification() {
  tNotifier* retired = nullptr;
  {
    tMutexLock hold(lock_);
    if (enumerator_ && notifier_) {
      enumerator_->removeChangeListener(notifier_);
      retired = notifier_;
      // Cleared under the lock, so a second stop or the destructor does not remove or destroy the
      // same notifier again.
      notifier_ = nullptr;
    }
  }
  // The lock is already released: destroying the notifier waits for a running listener call, and
  // that call may itself be waiting for the lock.
  tStatus ignored;
  tNotifier::destroy(retired, ignored);
}
