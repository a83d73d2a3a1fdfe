#include "tafpga/tSessionInfoRef.h"

#include <new>
#include <utility>

#include "taorda/quarks/tMemory.h"

tSessionInfoRef tSessionInfoRef::adopt(iSessionInfo* info, tStatus& status) {
  if (!info) return tSessionInfoRef();
  void* memory = allocateMemory(sizeof(tShare));
  if (!memory) {
    delete info;
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return tSessionInfoRef();
  }
  tShare* share = new (memory) tShare;
  share->holders.store(1, std::memory_order_relaxed);
  share->info = info;
  return tSessionInfoRef(share);
}

tSessionInfoRef::tSessionInfoRef(const tSessionInfoRef& other) noexcept : share_(other.share_) {
  if (share_) share_->holders.fetch_add(1, std::memory_order_relaxed);
}

tSessionInfoRef& tSessionInfoRef::operator=(tSessionInfoRef other) noexcept {
  std::swap(share_, other.share_);
  return *this;
}

iSessionInfo* tSessionInfoRef::get() const { return share_ ? share_->info : nullptr; }

void tSessionInfoRef::reset() {
  tShare* share = share_;
  share_ = nullptr;
  // Acquire-release: the last holder sees every other holder's use.
  if (!share || share->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  delete share->info;
  share->~tShare();
  void* memory = share;
  freeOwnedBuffer(&memory);
}
