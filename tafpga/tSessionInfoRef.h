// A counted hold on session information. The session that built it and every
// shared session made from it hold it, so none of them reads it after another
// one let it go; the last holder deletes it.
#pragma once

#include <atomic>
#include <cstddef>

#include "tafpga/iSessionInfo.h"
#include "taorda/protons/tStatus.h"

class tSessionInfoRef {
 public:
  tSessionInfoRef() = default;
  // Implicit, so that a null info reads as no information.
  tSessionInfoRef(std::nullptr_t) {}
  // Takes info over (null gives an empty hold). When the count cannot be
  // allocated, info is deleted and the status gets -52000.
  [[nodiscard]] static tSessionInfoRef adopt(iSessionInfo* info, tStatus& status);
  tSessionInfoRef(const tSessionInfoRef& other) noexcept;
  tSessionInfoRef(tSessionInfoRef&& other) noexcept : share_(other.share_) {
    other.share_ = nullptr;
  }
  tSessionInfoRef& operator=(tSessionInfoRef other) noexcept;
  ~tSessionInfoRef() { reset(); }

  iSessionInfo* get() const;
  iSessionInfo* operator->() const { return get(); }
  iSessionInfo& operator*() const { return *get(); }
  explicit operator bool() const { return share_ != nullptr; }
  // Lets go of the hold; the information goes with the last one.
  void reset();

 private:
  struct tShare {
    std::atomic<u32> holders;
    iSessionInfo* info;
  };
  explicit tSessionInfoRef(tShare* share) : share_(share) {}

  tShare* share_ = nullptr;
};
