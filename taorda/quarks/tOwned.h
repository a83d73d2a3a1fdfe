// Owner of one object in the C heap. The classes it holds declare C-heap
// operator new and delete, so a failed allocation answers null instead of
// throwing; make turns that into -52000 once for every caller.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "taorda/protons/tStatus.h"

struct tDeleteOwned {
  template <class T>
  void operator()(T* object) const {
    delete object;
  }
};

template <class T, class Release = tDeleteOwned>
class tOwned {
 public:
  tOwned() = default;
  explicit tOwned(T* object) : object_(object) {}
  ~tOwned() { reset(); }
  tOwned(const tOwned&) = delete;
  tOwned& operator=(const tOwned&) = delete;
  tOwned(tOwned&& other) noexcept : object_(other.release()) {}
  tOwned& operator=(tOwned&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  // new T(arguments...): empty without allocating when the status already
  // holds an error, empty with -52000 when memory runs out. A constructor that
  // reports through a status it is given leaves the object made; the caller
  // checks that status.
  template <class... Arguments>
  [[nodiscard]] static tOwned make(tStatus& status, Arguments&&... arguments) {
    static_assert(std::is_same<decltype(T::operator new (std::size_t{})), void*>::value,
                  "T allocates in the C heap");
    if (status.isError()) return tOwned();
    T* object = new T(std::forward<Arguments>(arguments)...);
    if (!object) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return tOwned(object);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives the object up, to the caller or to whoever took it meanwhile.
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  void reset(T* object = nullptr) {
    T* old = object_;
    object_ = object;
    if (old) Release()(old);
  }

 private:
  T* object_ = nullptr;
};
