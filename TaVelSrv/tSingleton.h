// The one instance of a process-wide object, created at library attach and
// destroyed at detach.
#pragma once

#include <atomic>
#include <new>

#include "tavelsrv/device/tSessionCodes.h"
#include "taorda/protons/tStatus.h"
#include "taorda/quarks/tMemory.h"

// T needs a default constructor and `void initialize(tStatus&)` reachable from
// here (befriend tSingleton<T> when they are private).
template <class T>
class tSingleton {
 public:
  // -63151 when the instance exists, -52000 when memory runs out; a failed
  // initialize destroys the half-built object again.
  static void create(tStatus& status) {
    if (status.isError()) return;
    if (instance_.load()) {
      TAVEL_SET_STATUS(status, kStatusCreatedTwice);
      return;
    }
    void* memory = allocateWithStatus(sizeof(T), status);
    if (!memory) return;
    T* object = new (memory) T();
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
