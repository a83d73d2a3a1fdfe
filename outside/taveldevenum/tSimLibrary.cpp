/*
 * Keeps the process-wide set of simulated boards and shows it through an enumerator. Configuration
 * becomes boards in live_; rebuildSnapshot turns those into the device objects that count and
 * device answer from, so plugging, unplugging or renumbering stays unseen until refresh. Such
 * changes also go through notifyChange, which wakes one thread that calls the listeners with
 * mutex_ released. mutex_ guards the shared state, while lifecycle_ is taken before it to keep
 * initialize and finalize apart. initialize is counted, and the last matching finalize stops the
 * thread and frees boards and snapshot.
 */
#include "outside/taveldevenum/tSimLibrary.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "outside/taveldevenum/tSimSession.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

constexpr u32 kMaxListeners = 16;
constexpr char kConfigVariable[] = "TAVEL_DEVENUM_CONFIG";

// Holds no state and forwards to the library, so one static instance serves all callers and nobody
// has to free it.
class tSimEnumerator : public iDeviceEnumerator {
 public:
  bool hasChanged() override { return tSimLibrary::instance().hasChanged(); }
  void refresh(tStatus& status) override { tSimLibrary::instance().refresh(status); }
  u32 count() override { return tSimLibrary::instance().count(); }
  iDevice* device(u32 index, u32, tStatus& status) override {
    return tSimLibrary::instance().device(index, status);
  }
  void addChangeListener(iChangeListener* listener, tStatus& status) override {
    tSimLibrary::instance().addChangeListener(listener, status);
  }
  void removeChangeListener(iChangeListener* listener) override {
    tSimLibrary::instance().removeChangeListener(listener);
  }
};

tSimEnumerator gEnumerator;

}  // namespace

// ---- tSimDeviceObject ----

tSimDeviceObject* tSimDeviceObject::create(tSimLibrary& library, tSimBoard* board) {
  tSimDeviceObject* object = new tSimDeviceObject(library, board);
  // The class's operator new is noexcept and returns null when memory runs out; the constructor is
  // then skipped, which is why object is tested first.
  if (object && (object->allocFailed() || !object->replaceAlias(board->identity.alias))) {
    destroy(object);
    return nullptr;
  }
  return object;
}

void tSimDeviceObject::destroy(tSimDeviceObject* object) { delete object; }

tSimDeviceObject::tSimDeviceObject(tSimLibrary& library, tSimBoard* board)
    : library_(library),
      board_(board),
      number_(board->identity.number),
      present_(board->identity.present),
      string1_(board->identity.string1),
      token_(board->identity.token),
      secondaryName_(board->identity.secondaryName),
      alias_(nullptr) {
  // This reference keeps the board alive while the snapshot shows it, even after it is unplugged.
  board_->retain();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_DEVICE_OBJECTS].fetch_add(1);
}

tSimDeviceObject::~tSimDeviceObject() {
  for (tString* a : aliases_) {
    a->~tString();
    void* p = a;
    freeOwnedBuffer(&p);
  }
  board_->releaseReference();
  gSimLiveObjects[TAVELDEVENUM_SIM_LIVE_DEVICE_OBJECTS].fetch_sub(1);
}

bool tSimDeviceObject::allocFailed() const {
  return string1_.allocFailed || token_.allocFailed || secondaryName_.allocFailed;
}

// Appends a copy and points alias_ at it; older copies stay in aliases_ until the destructor,
// since callers may still hold their text. On failure the current alias is unchanged.
bool tSimDeviceObject::replaceAlias(const tString& alias) {
  void* memory = allocateMemory(sizeof(tString));
  if (!memory) return false;
  tString* copy = new (memory) tString(alias);
  aliases_.pushBack(copy);
  if (copy->allocFailed || aliases_.allocFailed) {
    // The append may have succeeded when it was the text copy that failed, so the entry is removed
    // before copy is freed; otherwise the destructor would free it again.
    if (!aliases_.empty() && aliases_[aliases_.size() - 1] == copy)
      aliases_.erase(aliases_.size() - 1);
    copy->~tString();
    freeOwnedBuffer(&memory);
    return false;
  }
  alias_ = copy;
  return true;
}

const char* tSimDeviceObject::getString(u32 id) {
  if (id == 1) return string1_.cStr();
  if (id == 2) return token_.cStr();
  return nullptr;
}

const char* tSimDeviceObject::alias() {
  // setAliasOf can switch alias_ from another thread. The text outlives the lock because
  // replaceAlias keeps old copies. An empty alias is reported as null.
  tSimLock lock(library_.mutex());
  return alias_ && !alias_->empty() ? alias_->cStr() : nullptr;
}

void tSimDeviceObject::setAlias(const char* alias, u32, iDevice** previousHolder, tStatus& status) {
  library_.setAliasOf(this, alias, previousHolder, status);
}

IFpgaSession* tSimDeviceObject::openFpgaSession(u32, tStatus& status) {
  if (status.isError()) return nullptr;
  tSimTypedSession* typed = tSimTypedSession::create(board_);
  if (!typed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  return typed;
}

// ---- tSimLibrary ----

tSimLibrary& tSimLibrary::instance() {
  static tSimLibrary library;
  return library;
}

tSimLibrary::tSimLibrary()
    : initialized_(0),
      hasChanged_(0),
      calling_(nullptr),
      thread_(),
      threadRunning_(0),
      stop_(0),
      requested_(0),
      delivered_(0),
      notifications_(0),
      hasPending_(0),
      faults_{0, 0, 0},
      configErrorLine_(0) {}

tSimLibrary::~tSimLibrary() {
  // Unloaded without finalize: nothing of ours may run on afterwards.
  stopThread();
  tSimLock lock(mutex_);
  clearSnapshot(snapshot_);
  clearLive();
}

void* tSimLibrary::threadMain(void* self) {
  pthread_setname_np(pthread_self(), "taveldevenum");
  static_cast<tSimLibrary*>(self)->notifyLoop();
  return nullptr;
}

bool tSimLibrary::startThread() {
  // Held across pthread_create, so notifyLoop cannot get past its own lock until thread_ and
  // threadRunning_ are set.
  tSimLock lock(mutex_);
  stop_ = 0;
  if (pthread_create(&thread_, nullptr, &threadMain, this) != 0) return false;
  threadRunning_ = 1;
  return true;
}

void tSimLibrary::stopThread() {
  {
    tSimLock lock(mutex_);
    if (!threadRunning_) return;
    // Set and broadcast under mutex_, so the notifier cannot miss it between testing stop_ and
    // waiting. The lock must be gone before the join, because the notifier needs it to leave its
    // wait.
    stop_ = 1;
    changed_.broadcast();
  }
  if (pthread_equal(thread_, pthread_self())) {
    // Finalized from inside a listener: the thread cannot wait for itself.
    pthread_detach(thread_);
  } else {
    pthread_join(thread_, nullptr);
  }
  tSimLock lock(mutex_);
  threadRunning_ = 0;
}

void tSimLibrary::notifyLoop() {
  tSimLock lock(mutex_);
  while (!stop_) {
    if (requested_ == delivered_) {
      changed_.waitUntil(mutex_, 0);
      continue;
    }
    // Changes that pile up are merged: with requested_ at 5 and delivered_ at 2, listeners get one
    // round of calls, not three. A change made during the round raises requested_ again and causes
    // another.
    delivered_ = requested_;
    iChangeListener* targets[kMaxListeners];
    u64 n = listeners_.size();
    // The loop runs over a copy because listeners_ can change while mutex_ is released for a call;
    // the registered test then skips those removed since.
    for (u64 i = 0; i < n; ++i) targets[i] = listeners_[i];
    for (u64 i = 0; i < n && !stop_; ++i) {
      bool registered = false;
      for (iChangeListener* l : listeners_) registered = registered || l == targets[i];
      if (!registered) continue;
      calling_ = targets[i];
      ++notifications_;
      // Released so that a listener can call back into the library. calling_ tells
      // removeChangeListener which call is still running, and the broadcast afterwards ends its
      // wait.
      mutex_.unlock();
      targets[i]->onChange();
      mutex_.lock();
      calling_ = nullptr;
      changed_.broadcast();
    }
  }
}

void tSimLibrary::notifyChange() {
  hasChanged_ = 1;
  ++requested_;
  changed_.broadcast();
}

u32 tSimLibrary::initialize() {
  tSimLock life(lifecycle_);
  {
    tSimLock lock(mutex_);
    if (initialized_) {
      ++initialized_;
      return 0;
    }
  }
  if (!startThread()) return static_cast<u32>(kStatusOsFault);
  tStatus status;
  tVector<tSimDeviceConfig> configs;
  bool pending = false;
  {
    tSimLock lock(mutex_);
    pending = hasPending_ != 0;
    if (faults_[TAVELDEVENUM_SIM_FAULT_INITIALIZE]) {
      TAVEL_SET_STATUS(status, faults_[TAVELDEVENUM_SIM_FAULT_INITIALIZE]);
      faults_[TAVELDEVENUM_SIM_FAULT_INITIALIZE] = 0;
    } else if (pending) {
      configs = pending_;
      configs.checkAllocation(status);
    }
  }
  const char* path = getenv(kConfigVariable);
  // Order of sources: a configuration stored by loadConfig, then the file named by the environment
  // variable, then a single default board numbered 0.
  bool fromFile = !status.isError() && !pending && path && *path;
  if (fromFile) {
    u32 line = 0;
    loadSimConfigFile(path, configs, &line, status);
    tSimLock lock(mutex_);
    configErrorLine_ = line;
  } else if (!status.isError() && !pending) {
    tSimDeviceConfig one;
    defaultSimDevice(0, one);
    configs.pushBack(one);
    configs.checkAllocation(status);
  }
  if (!status.isError()) {
    tSimLock lock(mutex_);
    i32 code = addBoards(configs, false);
    if (code == 0 && !rebuildSnapshot()) code = kStatusOutOfMemory;
    if (code) {
      TAVEL_SET_STATUS(status, code);
      clearSnapshot(snapshot_);
      clearLive();
    } else {
      initialized_ = 1;
      hasChanged_ = 0;
    }
  }
  // Called outside mutex_, which stopThread takes itself. initialized_ is still 0, so the call can
  // be repeated after an error.
  if (status.isError()) stopThread();
  return static_cast<u32>(status.code);
}

u32 tSimLibrary::getAllVelDevices(iDeviceEnumerator** enumerator) {
  if (!enumerator) return static_cast<u32>(kStatusInvalidArgument);
  tSimLock lock(mutex_);
  if (!initialized_) return static_cast<u32>(kStatusNotRunning);
  if (i32 code = faults_[TAVELDEVENUM_SIM_FAULT_LISTING]) {
    faults_[TAVELDEVENUM_SIM_FAULT_LISTING] = 0;
    return static_cast<u32>(code);
  }
  *enumerator = &gEnumerator;
  return 0;
}

void tSimLibrary::finalize() {
  tSimLock life(lifecycle_);
  {
    tSimLock lock(mutex_);
    // Only the call that brings the count to 0 goes on, and a call without initialize does
    // nothing. The count drops before the thread stops, so getAllVelDevices already answers
    // kStatusNotRunning.
    if (!initialized_ || --initialized_ > 0) return;
  }
  stopThread();
  tSimLock lock(mutex_);
  listeners_.clear();
  clearSnapshot(snapshot_);
  clearLive();
  hasPending_ = 0;
  pending_.clear();
}

bool tSimLibrary::hasChanged() {
  tSimLock lock(mutex_);
  return hasChanged_ != 0;
}

void tSimLibrary::refresh(tStatus& status) {
  if (status.isError()) return;
  tSimLock lock(mutex_);
  if (i32 code = faults_[TAVELDEVENUM_SIM_FAULT_REFRESH]) {
    faults_[TAVELDEVENUM_SIM_FAULT_REFRESH] = 0;
    TAVEL_SET_STATUS(status, code);
    return;
  }
  // Success destroys the old device objects, so pointers from device() end here. On failure the
  // old snapshot and hasChanged_ stay as they were.
  if (!rebuildSnapshot()) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  hasChanged_ = 0;
}

u32 tSimLibrary::count() {
  tSimLock lock(mutex_);
  return static_cast<u32>(snapshot_.size());
}

iDevice* tSimLibrary::device(u32 index, tStatus& status) {
  if (status.isError()) return nullptr;
  tSimLock lock(mutex_);
  if (index >= snapshot_.size()) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  return snapshot_[index];
}

void tSimLibrary::addChangeListener(iChangeListener* listener, tStatus& status) {
  if (status.isError()) return;
  if (!listener) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  tSimLock lock(mutex_);
  for (iChangeListener* l : listeners_) {
    if (l == listener) {
      TAVEL_SET_STATUS(status, kStatusCreatedTwice);
      return;
    }
  }
  if (listeners_.size() >= kMaxListeners) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  listeners_.pushBack(listener);
  if (listeners_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

void tSimLibrary::removeChangeListener(iChangeListener* listener) {
  // On return no call to the listener is running, so its owner can free it. A listener that
  // removes itself from onChange is the exception: waiting for its own call would hang, so it
  // returns at once.
  tSimLock lock(mutex_);
  for (u64 i = 0; i < listeners_.size(); ++i)
    if (listeners_[i] == listener) listeners_.erase(i);
  // A call in progress on another thread must end before we return.
  bool onNotifier = threadRunning_ && pthread_equal(thread_, pthread_self());
  while (!onNotifier && calling_ == listener && listener) changed_.waitUntil(mutex_, 0);
}

// REQUIRES: mutex_ held.
bool tSimLibrary::rebuildSnapshot() {
  tVector<tSimDeviceObject*> fresh;
  bool ok = true;
  for (tSimBoard* board : live_) {
    tSimDeviceObject* object = tSimDeviceObject::create(*this, board);
    if (!object) {
      ok = false;
      break;
    }
    fresh.pushBack(object);
    if (fresh.allocFailed) {
      tSimDeviceObject::destroy(object);
      ok = false;
      break;
    }
  }
  if (!ok) {
    clearSnapshot(fresh);
    return false;
  }
  snapshot_.swap(fresh);
  clearSnapshot(fresh);
  return true;
}

void tSimLibrary::clearSnapshot(tVector<tSimDeviceObject*>& snapshot) {
  for (tSimDeviceObject* object : snapshot) tSimDeviceObject::destroy(object);
  snapshot.clear();
}

void tSimLibrary::clearLive() {
  // Gives up just the library's reference; boards held by snapshot objects or retainBoard callers
  // live on.
  for (tSimBoard* board : live_) board->releaseReference();
  live_.clear();
}

i64 tSimLibrary::findLive(u32 number) {
  for (u64 i = 0; i < live_.size(); ++i)
    if (live_[i]->identity.number == number) return static_cast<i64>(i);
  return -1;
}

// REQUIRES: mutex_ held.
i32 tSimLibrary::addBoards(const tVector<tSimDeviceConfig>& configs, bool replace) {
  // Stops at the first failure and leaves the boards added so far in live_; undoing that is up to
  // the caller.
  for (const tSimDeviceConfig& config : configs) {
    tStatus status;
    tSimBoard* board = tSimBoard::create(config, status);
    if (!board) return status.code;
    i64 at = findLive(config.number);
    // The new board already exists, so a failed create leaves the old one plugged in. The
    // replacement goes to the end of live_, which can change its place in the next snapshot.
    if (at >= 0 && replace) {
      live_[static_cast<u64>(at)]->releaseReference();
      live_.erase(static_cast<u64>(at));
    }
    live_.pushBack(board);
    if (live_.allocFailed) {
      board->releaseReference();
      return kStatusOutOfMemory;
    }
  }
  return 0;
}

i32 tSimLibrary::loadConfig(const char* path) {
  tStatus status;
  tVector<tSimDeviceConfig> configs;
  u32 line = 0;
  loadSimConfigFile(path, configs, &line, status);
  tSimLock lock(mutex_);
  configErrorLine_ = line;
  if (status.isError()) return status.code;
  if (!initialized_) {
    pending_ = configs;
    hasPending_ = 1;
    return pending_.allocFailed ? kStatusOutOfMemory : 0;
  }
  tVector<tSimBoard*> old;
  // The old boards are set aside whole. If a new one fails, clearLive drops the partial set and
  // the second swap brings the old set back.
  old.swap(live_);
  i32 code = addBoards(configs, true);
  if (code) {
    clearLive();
    live_.swap(old);
    return code;
  }
  for (tSimBoard* board : old) board->releaseReference();
  notifyChange();
  return 0;
}

u32 tSimLibrary::configErrorLine() {
  tSimLock lock(mutex_);
  return configErrorLine_;
}

i32 tSimLibrary::plugDevices(const char* text) {
  if (!text) return kStatusInvalidArgument;
  tStatus status;
  tVector<tSimDeviceConfig> configs;
  u32 line = 0;
  parseSimConfig(text, strlen(text), configs, &line, status);
  tSimLock lock(mutex_);
  configErrorLine_ = line;
  if (status.isError()) return status.code;
  if (!initialized_) return kStatusNotRunning;
  i32 code = addBoards(configs, true);
  // Runs even when addBoards failed, because boards added before the failure are already live.
  notifyChange();
  return code;
}

i32 tSimLibrary::unplugDevice(u32 number) {
  tSimLock lock(mutex_);
  i64 at = findLive(number);
  if (at < 0) return kStatusInvalidResource;
  // The snapshot's object keeps its own reference, so the board stays listed until refresh.
  live_[static_cast<u64>(at)]->releaseReference();
  live_.erase(static_cast<u64>(at));
  notifyChange();
  return 0;
}

i32 tSimLibrary::setPresent(u32 number, u8 present) {
  tSimLock lock(mutex_);
  i64 at = findLive(number);
  if (at < 0) return kStatusInvalidResource;
  live_[static_cast<u64>(at)]->identity.present = present ? 1 : 0;
  notifyChange();
  return 0;
}

i32 tSimLibrary::renumberDevice(u32 from, u32 to) {
  if (to > 65535) return kStatusValueOutOfRange;
  tSimLock lock(mutex_);
  i64 at = findLive(from);
  if (at < 0) return kStatusInvalidResource;
  if (from != to && findLive(to) >= 0) return kStatusNameUsed;
  tSimBoard* board = live_[static_cast<u64>(at)];
  board->identity.number = to;
  board->setNumber(to);
  notifyChange();
  return 0;
}

i32 tSimLibrary::setLibraryFault(u32 which, i32 code) {
  if (which > TAVELDEVENUM_SIM_FAULT_REFRESH) return kStatusInvalidArgument;
  tSimLock lock(mutex_);
  // A code of 0 cancels a fault still waiting, since the places that use it test for non-zero.
  faults_[which] = code;
  return 0;
}

u64 tSimLibrary::notificationCount() {
  tSimLock lock(mutex_);
  return notifications_;
}

tSimBoard* tSimLibrary::retainBoard(u32 number) {
  tSimLock lock(mutex_);
  i64 at = findLive(number);
  if (at < 0) return nullptr;
  tSimBoard* board = live_[static_cast<u64>(at)];
  // Retained under the same lock as the lookup, so unplugDevice cannot drop the last reference in
  // between.
  board->retain();
  return board;
}

void tSimLibrary::setAliasOf(tSimDeviceObject* object, const char* alias, iDevice** previousHolder,
                             tStatus& status) {
  if (previousHolder) *previousHolder = nullptr;
  if (status.isError()) return;
  tString wanted(alias ? alias : "");
  if (wanted.allocFailed || wanted.size() > kSimConfigMaxValue) {
    TAVEL_SET_STATUS(status, wanted.allocFailed ? kStatusOutOfMemory : kStatusInvalidArgument);
    return;
  }
  tSimLock lock(mutex_);
  tString none;
  // Other holders lose the alias before object gets it. The search runs over the snapshot, and the
  // comparison ignores ASCII case: "Board" takes the alias from "board". An empty wanted alias
  // just clears the object's own and takes from nobody.
  for (tSimDeviceObject* other : snapshot_) {
    tSimBoard* board = other->board();
    if (other == object || wanted.empty() || board->identity.alias.empty()) continue;
    if (stricmpAscii(board->identity.alias.cStr(), wanted.cStr()) != 0) continue;
    if (!other->replaceAlias(none)) {
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      return;
    }
    board->identity.alias = none;
    if (previousHolder) *previousHolder = other;
  }
  if (!object->replaceAlias(wanted)) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  // Stored on the board as well, so the device object built by the next refresh has it; the
  // current one shows it at once.
  object->board()->identity.alias = wanted;
  notifyChange();
}
