// Named resources: the broker's names and indexes for callers, and the named
// items of fpga sessions.
#include <cstring>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/calls/tFpgaCall.h"
#include "TaVelSrv/conversions/tTextConversions.h"
#include "TaVelSrv/exports/tEntryStatus.h"
#include "TaVelSrv/library/tLibrary.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tavelsrv/tavelsrv_fpga.h"

namespace {

constexpr u32 kNoIndex = 0xFFFFFFFFu;

tIndexBroker* usableBroker() { return libraryAttachCode() < 0 ? nullptr : currentBroker(); }

struct tParentItem {
  u32 value;
  u32 flag;
};

// A copy of the parent's item, taken and released before any other lock.
tParentItem copyParentItem(u32 parent, u32 index, tStatus& status) {
  tParentItem copy = {0, 0};
  tSessionReadAccess access(currentSessionTable(), parent, status);
  const tNamedItem* item = access.findNamedItem(index, status);
  if (item) copy = {item->value, item->flag ? 1u : 0u};
  return copy;
}

// The name that holds index, with one reference of the caller's own: the
// child's old items are released before its new one is taken, and the name
// must keep its index through that.
void holdBrokerName(u32 index, tString& name, tStatus& status) {
  tIndexBroker* broker = currentBroker();
  if (!broker) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  tIndexBrokerLock hold(*broker);
  broker->getResourceName(static_cast<i32>(index), name, status);
  (void)broker->getResourceIndex(name, status);
}

void releaseBrokerName(const tString& name) {
  tIndexBroker* broker = currentBroker();
  if (!broker) return;
  tStatus ignored;
  tIndexBrokerLock hold(*broker);
  broker->releaseResourceIndex(name, ignored);
}

// A host array of one string handle, in our own memory, for the table.
class tOneNameArray {
 public:
  tOneNameArray(const tString& name, tStatus& status) : text_(&word_, name.cStr(), name.size()) {
    TAVEL_SET_STATUS(status, word_);
    textBlock_ = text_.block();
    const i32 count = 1;
    tKvHandle element = &textBlock_;
    memcpy(arrayBlock_, &count, sizeof count);
    memcpy(arrayBlock_ + 8, &element, sizeof element);
    arrayPointer_ = arrayBlock_;
  }
  tKvHandle handle() { return &arrayPointer_; }

 private:
  i32 word_ = 0;
  tKvString text_;
  void* textBlock_;
  alignas(8) u8 arrayBlock_[16] = {};
  void* arrayPointer_;
};

}  // namespace

extern "C" {

u32 TaVelSrv_broker_GetResourceIndex(const char* name) {
  tIndexBroker* broker = usableBroker();
  if (!broker || !name) return kNoIndex;
  tString text(name);
  if (text.allocFailed) return kNoIndex;
  tStatus status;
  tIndexBrokerLock hold(*broker);
  u32 index = broker->getResourceIndex(text, status);
  return status.isError() ? kNoIndex : index;
}

void TaVelSrv_broker_ReleaseResourceIndex(const char* name) {
  tIndexBroker* broker = usableBroker();
  if (!broker || !name) return;
  tString text(name);
  if (text.allocFailed) return;
  tStatus ignored;
  tIndexBrokerLock hold(*broker);
  broker->releaseResourceIndex(text, ignored);
}

i32 TaVelSrv_broker_GetResourceName(u32 index, const char** name) {
  tStatus status = fpgaCallStatus();
  if (!name) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return status.code;
  *name = nullptr;
  tIndexBroker* broker = currentBroker();
  if (!broker) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return status.code;
  }
  tIndexBrokerLock hold(*broker);
  *name = broker->keptResourceName(static_cast<i32>(index), status);
  return status.code;
}

i32 TaVelSrv_fpga_IndexToResource(u32 session, u32 index, u32* resource) {
  tStatus status = fpgaCallStatus();
  if (!resource) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return status.code;
  tSessionReadAccess access(currentSessionTable(), session, status);
  if (status.isError()) {
    *resource = 0;
    return status.code;
  }
  if (!access.hasNamedItems()) {
    *resource = index;
    return status.code;
  }
  const tNamedItem* item = access.findNamedItem(index, status);
  *resource = item ? item->value : 0;
  return status.code;
}

i32 TaVelSrv_fpga_AddResources(u32, ...) { return kStatusNotAvailable; }

i32 TaVelSrv_fpga_GetResources(u32, ...) { return kStatusNotAvailable; }

i32 TaVelSrv_fpga_AddParentResource(u32 parent, u32 index, u32 resourceIndex, u32* child) {
  tStatus status = fpgaCallStatus();
  if (!child) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return status.code;
  // No two of these locks are ever held together, so a parent equal to the
  // child, or two calls with the roles swapped, cannot block each other.
  tParentItem item = copyParentItem(parent, index, status);
  tString name;
  if (!status.isError()) holdBrokerName(resourceIndex, name, status);
  if (status.isError()) return status.code;
  {
    tOneNameArray names(name, status);
    tSessionWriteAccess access(currentSessionTable(), *child, status);
    tFpgaSessionTable* table = currentSessionTable();
    if (table) table->setNamedItems(access, names.handle(), &item.value, &item.flag, status);
  }
  releaseBrokerName(name);
  return status.code;
}

}  // extern "C"
