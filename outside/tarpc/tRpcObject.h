// Objects of the runtime live in blocks from allocateMemory, so running out of
// memory is a null pointer to report, never an exception.
#pragma once

#include <new>
#include <utility>

#include "taorda/quarks/tMemory.h"

template <class T, class... Args>
T* createObject(Args&&... args) {
  void* memory = allocateMemory(sizeof(T));
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void destroyObject(T* object) {
  if (!object) return;
  object->~T();
  void* memory = object;
  freeOwnedBuffer(&memory);
}
