// What a test reads or sets in a session-table entry beyond its operations:
// the window, the owner, the named items, and the pieces a test binds by hand.
#pragma once

#include "TaVelSrv/table/tTableEntry.h"

struct tTableEntryProbe {
  static u64 windowBase(const tTableEntry& entry) { return entry.registerWindow_.load(); }
  static void clearWindowBase(tTableEntry& entry) { entry.registerWindow_.store(0); }
  static const FpgaSession* owner(const tTableEntry& entry) { return entry.owner_; }
  static const tVector<tNamedItem>& namedItems(const tTableEntry& entry) {
    return entry.namedItems_;
  }
  static u32 namedBase(const tTableEntry& entry) { return entry.namedBase_; }
  static void setArrayResize(tTableEntry& entry, tKvArrayResizeFunction resize) {
    entry.arrayResize_ = resize;
  }
  static void setNewHandle(tTableEntry& entry, tKvNewHandleFunction newHandle) {
    entry.newHandle_ = newHandle;
  }
  // A session bound under a tag, as the table would, without a table.
  static void bind(tTableEntry& entry, tFpgaSession* session, u32 tag) {
    entry.session_ = session;
    entry.tag_ = tag;
  }
};
