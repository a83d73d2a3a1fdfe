// Named resources: the broker's names and indexes for callers, and the named
// items of fpga sessions, over the broker and the table they are handed.
#pragma once

#include "taorda/protons/tStatus.h"

class tFpgaSessionTable;
class tIndexBroker;

class tBrokerCalls {
 public:
  // What an index lookup answers on any failure.
  static constexpr u32 kNoIndex = 0xFFFFFFFFu;

  // Null parts (no library) make every call -52003.
  tBrokerCalls(tIndexBroker* broker, tFpgaSessionTable* table) : broker_(broker), table_(table) {}

  // The index of name, with one reference more; kNoIndex on any failure.
  u32 getResourceIndex(const char* name, tStatus& status);
  void releaseResourceIndex(const char* name, tStatus& status);
  // *name is the text the broker keeps for index, null on a failure once the
  // pointer is known.
  void getResourceName(u32 index, const char** name, tStatus& status);

  // The resource of a named item of session: the index itself when the
  // session has no named items, 0 on a failure once the pointer is known.
  void indexToResource(u32 session, u32 index, u32* resource, tStatus& status);
  // Gives *child one named item: the name that holds resourceIndex, with the
  // value and flag of parent's item index.
  void addParentResource(u32 parent, u32 index, u32 resourceIndex, const u32* child,
                         tStatus& status);

 private:
  tIndexBroker* broker_;
  tFpgaSessionTable* table_;
};
