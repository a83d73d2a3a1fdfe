#include "TaVelSrv/calls/tBrokerCalls.h"

#include <cstring>

#include "TaVelSrv/broker/tIndexBroker.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "TaVelSrv/table/tSessionAccess.h"
#include "tamur/tKvString.h"

namespace {

struct tParentItem {
  u32 value;
  u32 flag;
};

// A copy of the parent's item, taken and released before any other lock.
tParentItem copyParentItem(tFpgaSessionTable* table, u32 parent, u32 index, tStatus& status) {
  tParentItem copy = {0, 0};
  tSessionReadAccess access(table, parent, status);
  const tNamedItem* item = access.findNamedItem(index, status);
  if (item) copy = {item->value, item->flag ? 1u : 0u};
  return copy;
}

// The name that holds index, with one reference of the caller's own: the
// child's old items are released before its new one is taken, and the name
// must keep its index through that.
void holdBrokerName(tIndexBroker* broker, u32 index, tString& name, tStatus& status) {
  if (!broker) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  tIndexBrokerLock hold(*broker);
  broker->getResourceName(static_cast<i32>(index), name, status);
  (void)broker->getResourceIndex(name, status);
}

void releaseBrokerName(tIndexBroker* broker, const tString& name) {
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

u32 tBrokerCalls::getResourceIndex(const char* name, tStatus& status) {
  if (status.isError()) return kNoIndex;
  if (!broker_) TAVEL_SET_STATUS(status, kStatusInternal);
  if (!name) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return kNoIndex;
  tString text(name);
  if (text.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return kNoIndex;
  }
  tIndexBrokerLock hold(*broker_);
  u32 index = broker_->getResourceIndex(text, status);
  return status.isError() ? kNoIndex : index;
}

void tBrokerCalls::releaseResourceIndex(const char* name, tStatus& status) {
  if (status.isError()) return;
  if (!broker_) TAVEL_SET_STATUS(status, kStatusInternal);
  if (!name) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return;
  tString text(name);
  if (text.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  tIndexBrokerLock hold(*broker_);
  broker_->releaseResourceIndex(text, status);
}

void tBrokerCalls::getResourceName(u32 index, const char** name, tStatus& status) {
  if (!name) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return;
  *name = nullptr;
  if (!broker_) {
    TAVEL_SET_STATUS(status, kStatusInternal);
    return;
  }
  tIndexBrokerLock hold(*broker_);
  *name = broker_->keptResourceName(static_cast<i32>(index), status);
}

void tBrokerCalls::indexToResource(u32 session, u32 index, u32* resource, tStatus& status) {
  if (!resource) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return;
  tSessionReadAccess access(table_, session, status);
  if (status.isError()) {
    *resource = 0;
    return;
  }
  if (!access.hasNamedItems()) {
    *resource = index;
    return;
  }
  const tNamedItem* item = access.findNamedItem(index, status);
  *resource = item ? item->value : 0;
}

void tBrokerCalls::addParentResource(u32 parent, u32 index, u32 resourceIndex, const u32* child,
                                     tStatus& status) {
  if (!child) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (status.isError()) return;
  // No two of these locks are ever held together, so a parent equal to the
  // child, or two calls with the roles swapped, cannot block each other.
  tParentItem item = copyParentItem(table_, parent, index, status);
  tString name;
  if (!status.isError()) holdBrokerName(broker_, resourceIndex, name, status);
  if (status.isError()) return;
  {
    tOneNameArray names(name, status);
    tSessionWriteAccess access(table_, *child, status);
    if (table_) table_->setNamedItems(access, names.handle(), &item.value, &item.flag, status);
  }
  releaseBrokerName(broker_, name);
}
