// The one instance of a process-wide object, created at library attach and
// destroyed at detach.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/tSessionCodes.h"

// T is built in the C heap as T(arguments...), then `void initialize(tStatus&)`
// runs (befriend tSingleton<T> when these are private). Work that must see the
// instance installed, or go before it is removed, is the caller's, around
// create and destroy.
template <class T>
class tSingleton {
 public:
  // -63151 when the instance exists, -52000 when memory runs out; a failed
  // initialize destroys the half-built object again.
  template <class... Arguments>
  static void create(tStatus& status, Arguments&&... arguments) {
    if (status.isError()) return;
    if (instance_.load()) {
      TAVEL_SET_STATUS(status, kStatusCreatedTwice);
      return;
    }
    void* memory = allocateWithStatus(sizeof(T), status);
    if (!memory) return;
    // Global placement: some of these classes declare their own operator new.
    T* object = ::new (memory) T(std::forward<Arguments>(arguments)...);
    object->initialize(status);
    T* expected = nullptr;
    if (!status.isError() && instance_.compare_exchange_strong(expected, object)) return;
    if (!status.isError()) TAVEL_SET_STATUS(status, kStatusCreatedTwice);
    release(object);
  }

  static void destroy() { release(instance_.exchange(nullptr)); }
  static T* instance() { return instance_.load(); }

 private:
  static void release(T* object) {
    if (!object) return;
    object->~T();
    void* memory = object;
    freeOwnedBuffer(&memory);
  }

  static inline std::atomic<T*> instance_{nullptr};
};
