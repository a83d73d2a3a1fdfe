/*
 * Answers calls on the host settings by passing them to the settings file object and the alias
 * manager, after bringing an older file format up to date. Registered handlers decide whether the
 * listeners run: a registration or removal changes handlers_ under aliasLock_, and
 * reconcileListeners then starts or stops both listeners to match. A change reaches onChange,
 * which gathers the changed alias names, copies the handler set and calls that copy under
 * dispatchLock_. initialize must succeed before the settings calls, since it creates settings_ and
 * aliases_, which they use directly.
 */
#include "TaVelSrv/host/tHost.h"

#include <cstring>
#include <new>

#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/host/tAliasManager.h"
#include "TaVelSrv/host/tNameValue.h"
#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/remote/tIndirectRecords.h"
#include "TaVelSrv/resource/tResourceStringParser.h"
#include "TaVelSrv/settings/tSettingsPaths.h"
#include "TaVelSrv/settings/tVelIniFileMonitored.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// Depth of onChange calls on this thread: registrations made by handlers must
// not join the thread they run on.
thread_local u32 tNotificationDepth = 0;

// Counts the current thread as notifying for as long as the object lives, so every way out of
// onChange restores the depth.
class tNotificationScope {
 public:
  tNotificationScope() { ++tNotificationDepth; }
  ~tNotificationScope() { --tNotificationDepth; }
  // A copy would be destroyed without having counted up, and the unsigned depth would wrap below
  // zero.
  tNotificationScope(const tNotificationScope&) = delete;
  tNotificationScope& operator=(const tNotificationScope&) = delete;
};

bool onNotificationThread() { return tNotificationDepth != 0; }

// Orders by callback address, then by context address. The pointers are compared as integers
// because the language defines no order for unrelated function pointers.
bool orderedBefore(const tHostHandler& a, const tHostHandler& b) {
  const u64 ca = reinterpret_cast<u64>(a.callback), cb = reinterpret_cast<u64>(b.callback);
  if (ca != cb) return ca < cb;
  return reinterpret_cast<u64>(a.context) < reinterpret_cast<u64>(b.context);
}

bool sameHandler(const tHostHandler& a, const tHostHandler& b) {
  return a.callback == b.callback && a.context == b.context;
}

void deliver(const tString& text, char* buffer, u32 bufferSize, u32* required, tStatus& status) {
  copyStringToCallerBuffer(text, buffer, bufferSize, required, status);
}

}  // namespace

tHost::tHost(tDeviceList& deviceList) : listening_(0), deviceList_(&deviceList) {}

void tHost::initialize(tStatus& status) {
  aliasLock_.initialize(status);
  registrationLock_.initialize(status);
  dispatchLock_.initialize(status);
  listenerLock_.initialize(status);
  // The folder is created when missing.
  getSettingsFolderPath(folder_, status);
  if (status.isError()) return;
  iniPath_ = folder_ + kSettingsFileName;
  if (iniPath_.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  // The settings object comes first because the alias manager is handed its raw pointer; for the
  // same reason every teardown resets aliases_ before settings_.
  settings_ =
      tOwned<tVelIniFileMonitored>::make(status, this, folder_.cStr(), iniPath_.cStr(), status);
  aliases_ = tOwned<tAliasManager>::make(status, settings_.get(), deviceList_);
  // A failure of either step drops both, so the host never keeps one without the other.
  if (status.isError()) {
    aliases_.reset();
    settings_.reset();
  }
}

// The listener lock may never have been set up if initialize failed or was not called; the stop
// then runs without it. The hold ends with its block, before the lock itself is destroyed.
tHost::~tHost() {
  // Both listener threads hold this host: they end before anything is freed.
  if (listenerLock_.isInitialized()) {
    tMutexLock hold(listenerLock_);
    stopListeners();
    listening_ = 0;
  } else {
    stopListeners();
  }
  aliases_.reset();
  settings_.reset();
  listenerLock_.destroy();
  dispatchLock_.destroy();
  registrationLock_.destroy();
  aliasLock_.destroy();
}

void tHost::upgradeIfNeeded(tStatus& status) {
  if (status.isError()) return;
  // The common case ends here: a file in the current format costs one check and does not take the
  // device list's lock.
  if (settings_->isCurrentFormat(status) || status.isError()) return;
  // Held until the upgrade returns, so that the records handed to it are gathered and used under
  // one hold of the device list's lock.
  tMutexLock hold(deviceList_->lock());
  tList<tDeviceRecord> records;
  deviceList_->getAllDevices(records, status);
  // The upgrade looks devices up by name. The first insert that yields no node sets the out of
  // memory status, and the remaining records are then skipped.
  tDeviceRecordMap byName;
  for (const tDeviceRecord& record : records)
    if (!status.isError() && !byName.insert(record.name, record).node)
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  settings_->upgrade(byName, status);
}

u32 tHost::readSetting(u32 attribute, tStatus& status) {
  upgradeIfNeeded(status);
  return settings_->get32(attribute, status);
}

// Builds the whole text first and copies it to the caller's buffer at the end. The unsupported
// attributes return before that copy, leaving buffer and required untouched.
void tHost::getString(u32 attribute, char* buffer, u32 bufferSize, u32* required, tStatus& status) {
  if (status.isError()) return;
  tString text("");
  switch (attribute) {
    case kHostStringAllAliases: {
      upgradeIfNeeded(status);
      tAliasTable table;
      aliases_->listAll(table, status);
      for (const tAliasRecord& record : table) {
        // A record without an alias is listed under its secondary name; one with neither is left
        // out.
        const tString& name = record.alias.empty() ? record.secondaryName : record.alias;
        if (name.empty()) continue;
        // The separator goes before every entry but the first, so two records give "a=X;b=Y" with
        // no trailing semicolon.
        if (!text.empty()) text.pushBack(';');
        text.append(name.cStr(), name.cStr() + name.size());
        text.pushBack('=');
        text.append(record.resourceName.cStr(),
                    record.resourceName.cStr() + record.resourceName.size());
      }
      // One check after the loop covers all the appends, and an error from listAll is not
      // overwritten.
      if (text.allocFailed && !status.isError()) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      break;
    }
    case kHostStringDeviceAccess:
    case kHostStringRecentDevices:
      upgradeIfNeeded(status);
      settings_->getString(attribute, text, status);
      break;
    case kHostStringUnsupported4:
    case kHostStringUnsupported5:
      TAVEL_SET_STATUS(status, kStatusNotAvailable);
      return;
    default:
      TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
      return;
  }
  deliver(text, buffer, bufferSize, required, status);
}

u32 tHost::get32(u32 attribute, tStatus& status) {
  if (status.isError()) return kHostNoValue;
  switch (attribute) {
    case kHostNumberVersion:
      return kVersionThisLibrary;
    case kHostNumberOldestCompatibleVersion:
      return kHostOldestCompatibleVersionWord;
    case kHostNumberUnsupported8:
      TAVEL_SET_STATUS(status, kStatusNotAvailable);
      return kHostNoValue;
    case kHostNumberServerPort:
    case kHostNumberRpcTimeout:
    case kHostNumberDeviceDiscoveryTimeout:
    case kHostNumberRpcSessionTimeout:
    case kHostNumberTableSegmentSize:
    case kHostNumberDriverInitializeTimeout: {
      const u32 value = readSetting(attribute, status);
      // A failed read yields kHostNoValue, whatever the settings object returned.
      return status.isError() ? kHostNoValue : value;
    }
    default:  // 5 is answered by the proxies, which know the caller
      TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
      return kHostNoValue;
  }
}

void tHost::set32(u32 attribute, u32 value, tStatus& status) {
  if (status.isError()) return;
  switch (attribute) {
    case kHostNumberServerPort:
    case kHostNumberRpcTimeout:
    case kHostNumberDeviceDiscoveryTimeout:
    case kHostNumberRpcSessionTimeout:
    case kHostNumberTableSegmentSize:
    case kHostNumberDriverInitializeTimeout:
      upgradeIfNeeded(status);
      settings_->set32(attribute, value, status);
      return;
    default:
      TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
  }
}

void tHost::setString(u32 attribute, const char* text, tStatus& status) {
  if (status.isError()) return;
  // A null text counts as an empty one.
  tString value(text ? text : "");
  if (value.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  switch (attribute) {
    case kHostStringAllAliases: {
      upgradeIfNeeded(status);
      // The given text replaces the whole set, so the old aliases go first. If clearing fails, no
      // entry is applied.
      aliases_->clearAllAliases(status);
      if (status.isError()) return;
      tStatus list;
      tString entry;
      // Two statuses are kept apart: list belongs to the walk over the text and ends the loop,
      // while one belongs to a single entry and starts fresh each time.
      for (u32 index = 0; getListField(value, index, entry, list); ++index) {
        tStatus one;
        tString alias, resource;
        splitNameValue(entry, alias, resource, 0, 0, one);
        // renameAlias returns the alias it replaced as an allocated string; nobody needs it here,
        // so it is freed at once.
        TaVelSrv_freeString(renameAlias(resource.cStr(), alias.cStr(), kSetAliasMove, one));
        // An entry without '=' gets this code from splitNameValue, as does a value that names no
        // numbered device. Such an entry is passed over and the rest still apply.
        if (one.code == kStatusInvalidResource) continue;
        tStatus::merge(list, one);
      }
      // Running past the last entry is the normal end of the walk, not an error for the caller.
      if (list.code != kStatusPastEnd) tStatus::merge(status, list);
      return;
    }
    case kHostStringOneAlias: {
      tString alias, resource;
      // An empty name is allowed here, unlike in the full list: "=X" passes an empty alias for X
      // to renameAlias. A text without '=' reports kStatusInternal.
      splitNameValue(value, alias, resource, 1, 1, status);
      TaVelSrv_freeString(renameAlias(resource.cStr(), alias.cStr(), kSetAliasMove, status));
      return;
    }
    case kHostStringDeviceAccess:
    case kHostStringRecentDevices:
      upgradeIfNeeded(status);
      settings_->setString(attribute, value, status);
      return;
    default:
      TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
  }
}

void tHost::getResourceString(const char*, char* buffer, u32 bufferSize, u32* required,
                              tStatus& status) {
  if (status.isError()) return;
  tString names;
  deviceList_->getDeviceNames(tString(""), names, status);
  deliver(names, buffer, bufferSize, required, status);
}

void tHost::resolveAlias(const char* text, char* buffer, u32 bufferSize, u32* required, u32 reverse,
                         tStatus& status) {
  if (status.isError()) return;
  if (!text) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return;
  }
  upgradeIfNeeded(status);
  tString name(text);
  if (name.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  if (status.isError()) return;
  // With reverse set the text is a resource and the answer its alias; otherwise the text is an
  // alias and the answer its resource. Each direction checks its input by its own rule before the
  // table is read.
  if (reverse)
    normalizeResourceName(name, 0, status);
  else
    validateAliasName(name, 0, status);
  if (status.isError()) return;
  tAliasTable table;
  aliases_->listAll(table, status);
  tString result;
  if (reverse)
    tAliasManager::aliasOfResource(table, name, result, status);
  else
    tAliasManager::resolveInTable(table, name, result, tString(""), status);
  deliver(result, buffer, bufferSize, required, status);
}

// Sets the alias of a resource and returns the one it had before, as an allocated string the
// caller must free. Null means an error or that there was no previous alias, so callers tell these
// apart by status.
char* tHost::renameAlias(const char* resource, const char* alias, u32 flags, tStatus& status) {
  if (status.isError()) return nullptr;
  if (!resource || !alias) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return nullptr;
  }
  upgradeIfNeeded(status);
  tString target(resource);
  tString name(alias);
  if (target.allocFailed || name.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  if (status.isError()) return nullptr;
  // A device's own resource name as its alias means no alias.
  if (!name.empty() && strcmp(resource, alias) == 0) name = tString("");
  // Parsing comes before any change, so a resource string that does not parse leaves the aliases
  // as they were.
  tResourceStringParser parsed;
  parsed.parse(target, 0, status);
  if (status.isError()) return nullptr;
  const bool remote = parsed.remote || parsed.isRemote();
  // Remote aliases are kept under the one spelling that lookups produce.
  if (remote && parsed.getKind() == tResourceStringParser::kNumberedDevice) {
    target = parsed.getCanonicalResourceString();
    if (target.allocFailed) {
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      return nullptr;
    }
  }
  tString previous;
  aliases_->setAlias(target, name, remote ? 0 : 1, flags, previous, status);
  if (previous.empty()) return nullptr;
  // The rename is already done at this point. A separate status keeps a failed copy of the old
  // alias from being reported as a failed rename.
  tStatus copying;
  return toMallocCString(previous, copying);
}

// Waits for a start or stop in progress. It must not be called from a handler: a stop holds this
// lock while it joins the handler's thread.
bool tHost::isListening() const {
  tMutexLock hold(listenerLock_);
  return listening_ != 0;
}

void tHost::stopListeners() {
  // The pointer is null when the destructor runs after a failed initialize.
  if (settings_) settings_->stopMonitor();
  if (deviceList_) deviceList_->stopChangeNotification();
}

void tHost::reconcileListeners(tStatus& status) {
  tMutexLock hold(listenerLock_);
  // A handler may register or remove while a stop joins its thread; the
  // second round catches that up.
  for (u32 round = 0; round < 4; ++round) {
    bool wanted;
    {
      // Held only to look at the set. Keeping it during a stop would block an onChange that needs
      // it, and the join would never end.
      tMutexLock aliasHold(aliasLock_);
      wanted = !handlers_.empty();
    }
    // The usual exit. After a first registration, round 0 starts the listeners and sets
    // listening_, and round 1 finds both sides equal and returns.
    if (wanted == (listening_ != 0)) return;
    if (!wanted) {
      stopListeners();
      listening_ = 0;
      continue;
    }
    // Starting uses its own status, so an error the caller already carries does not count as a
    // failed start.
    tStatus starting;
    {
      // Only changes after this point are news to the first handler.
      tMutexLock aliasHold(aliasLock_);
      tVector<tString> discarded;
      aliases_->getChangedAliases(discarded, starting);
    }
    deviceList_->startChangeNotification(this, starting);
    settings_->startMonitor(starting);
    if (starting.isError()) {
      // Either listener may have started before the other failed, so both are stopped and
      // listening_ stays 0.
      stopListeners();
      tStatus::merge(status, starting);
      return;
    }
    listening_ = 1;
  }
}

void tHost::registerNotificationHandler(tHostNotificationHandler callback, void* context, u8 remove,
                                        tStatus& status) {
  upgradeIfNeeded(status);
  const tHostHandler pair = {callback, context};
  bool changed = false;
  bool emptied = false;
  {
    tMutexLock registration(registrationLock_);
    tMutexLock aliasHold(aliasLock_);
    // The scan finds both the place to insert and the only place a duplicate can be. With (10,1)
    // and (10,3) stored, (10,2) stops at index 1 and is inserted there; (10,3) stops there too and
    // is found present.
    u64 at = 0;
    while (at < handlers_.size() && orderedBefore(handlers_[at], pair)) ++at;
    const bool present = at < handlers_.size() && sameHandler(handlers_[at], pair);
    if (remove) {
      // Taken out even over an error: a caller must always be able to leave.
      if (present) {
        handlers_.erase(at);
        changed = true;
        emptied = handlers_.empty();
      } else {
        TAVEL_SET_STATUS(status, kStatusNothingRegistered);
      }
    } else if (present) {
      TAVEL_SET_STATUS(status, kStatusCreatedTwice);
    } else if (!status.isError()) {
      // The set is grown in a copy and swapped in only on success, so running out of memory leaves
      // the registered handlers intact.
      tVector<tHostHandler> grown(handlers_);
      grown.insert(at, pair);
      if (grown.allocFailed) {
        TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      } else {
        handlers_.swap(grown);
        changed = true;
      }
    }
  }
  if (!changed) return;
  if (onNotificationThread()) {
    // Stopping would join the thread this handler runs on.
    if (emptied) TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  reconcileListeners(status);
  // A notification that copied the set before the removal finishes first, so
  // the removed handler is not called once this returns.
  if (remove) {
    // Taken after the registration, alias and listener locks are released, because a handler still
    // running under dispatchLock_ may itself be waiting for the first two.
    tMutexLock barrier(dispatchLock_);
  }
}

void tHost::onChange() {
  tNotificationScope scope;
  // Held across the handler calls below, which is what makes a removal on another thread wait for
  // them.
  tMutexLock dispatch(dispatchLock_);
  tStatus status;
  tString text("");
  tVector<tHostHandler> calls;
  {
    tMutexLock hold(aliasLock_);
    tVector<tString> names;
    // Read under the same lock as the discarding read in reconcileListeners, as both use the alias
    // manager's cache.
    aliases_->getChangedAliases(names, status);
    for (const tString& name : names) {
      text.append(name.cStr(), name.cStr() + name.size());
      // Here each name is followed by a semicolon, the last one included: "a" and "b" give "a;b;".
      text.pushBack(';');
    }
    calls = handlers_;
  }
  // A change that touched no alias leaves the text empty, and the handlers are not called.
  if (status.isError() || text.allocFailed || calls.allocFailed || text.empty()) return;
  // Called without the host's locks, so a handler may register and remove.
  for (const tHostHandler& call : calls)
    if (call.callback) call.callback(kHostNotificationAliasesChanged, text.cStr(), call.context);
}
