#include "TaVelSrv/table/tTableEntry.h"

#include "TaVelSrv/broker/tIndexBroker.h"

tTableEntry::tTableEntry(tIndexBroker& numbers, tStatus& status)
    : lock_(status),
      tag_(0),
      session_(nullptr),
      registerWindow_(0),
      registerWindowSize_(0),
      mode_(0),
      cleanupRegistration_(nullptr),
      arrayResize_(nullptr),
      newHandle_(nullptr),
      hostLibrary_(nullptr),
      cleanupRegistered_(0),
      accessTable_(&kThroughSessionAccess),
      broker_(&numbers),
      namedBase_(0),
      owner_(nullptr) {}

void tTableEntry::installThroughSession() { accessTable_.store(&kThroughSessionAccess); }

void tTableEntry::clearRegisterWindow() {
  installThroughSession();
  registerWindow_.store(0);
  registerWindowSize_.store(0);
}

bool tTableEntry::detachOwner(const FpgaSession* who, u32 ownTag, const tFpgaSession* ownSession) {
  if (!isOwnedBy(who, ownTag, ownSession)) return false;
  owner_ = nullptr;
  installThroughSession();
  session_ = nullptr;
  return true;
}

void tTableEntry::storeEnvironment(tKvCleanupRegistrationFunction cleanupRegistration,
                                   tKvArrayResizeFunction arrayResize,
                                   tKvNewHandleFunction newHandle) {
  cleanupRegistration_ = cleanupRegistration;
  arrayResize_ = arrayResize;
  newHandle_ = newHandle;
}

tLibrary* tTableEntry::takeHostLibrary() {
  tLibrary* library = hostLibrary_;
  hostLibrary_ = nullptr;
  return library;
}

tLibrary* tTableEntry::forgetEnvironment() {
  storeEnvironment(nullptr, nullptr, nullptr);
  cleanupRegistered_ = 0;
  return takeHostLibrary();
}

void tTableEntry::releaseNamedItems() {
  for (tNamedItem& item : namedItems_) {
    if (!item.used) continue;
    {
      tIndexBrokerLock hold(*broker_);
      tStatus ignored;
      broker_->releaseResourceIndex(item.name, ignored);
    }
    item.used = 0;
  }
  namedItems_.clear();
  namedBase_ = 0;
}

void tTableEntry::selectAccessPath(tFpgaSession* session, tTableEntry* entry, tStatus& status) {
  if (status.isError()) return;
  // A session that cannot say (the "NULL" device answers every call with its
  // code) has no window; failing here would make it impossible to open.
  tStatus query;
  u32 size = session->getRegisterWindowSize(query);
  if (query.isError() || size == 0) {
    entry->installThroughSession();
    return;
  }
  u64 base = session->mapRegisterWindow(size, status);
  if (status.isError()) return;
  if (base == 0) {
    entry->installThroughSession();
    return;
  }
  entry->registerWindowSize_.store(size);
  entry->registerWindow_.store(base);
  entry->accessTable_.store(&kDirectAccess);
}
