#include "TaVelSrv/table/tTableEntry.h"

tTableEntry::tTableEntry(tIndexBroker& numbers, tStatus& status)
    : lock(status),
      tag(0),
      session(nullptr),
      registerWindow(0),
      registerWindowSize(0),
      mode(0),
      cleanupRegistration(nullptr),
      arrayResize(nullptr),
      newHandle(nullptr),
      hostLibrary(nullptr),
      cleanupRegistered(0),
      accessTable(&kThroughSessionAccess),
      broker(&numbers),
      namedBase(0),
      owner(nullptr) {}

void tTableEntry::installThroughSession() { accessTable.store(&kThroughSessionAccess); }

void tTableEntry::clearRegisterWindow() {
  installThroughSession();
  registerWindow.store(0);
  registerWindowSize.store(0);
}

bool tTableEntry::detachOwner(const FpgaSession* who, u32 ownTag, const tFpgaSession* ownSession) {
  if (!isOwnedBy(who, ownTag, ownSession)) return false;
  owner = nullptr;
  installThroughSession();
  session = nullptr;
  return true;
}

tLibrary* tTableEntry::forgetEnvironment() {
  cleanupRegistration = nullptr;
  arrayResize = nullptr;
  newHandle = nullptr;
  cleanupRegistered = 0;
  tLibrary* library = hostLibrary;
  hostLibrary = nullptr;
  return library;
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
  entry->registerWindowSize.store(size);
  entry->registerWindow.store(base);
  entry->accessTable.store(&kDirectAccess);
}
