// One device's alias record, and the sort and merge-diff of alias tables that
// the change notifications rest on.
#pragma once

#include "tamur/tString.h"
#include "tamur/tVector.h"
#include "taorda/protons/tStatus.h"

struct tAliasRecord {
  tString resourceName;
  tString alias;
  tString secondaryName;
  u8 present = 0;
};

// True when any of the record's three strings lost an allocation.
inline bool elementAllocFailed(const tAliasRecord& record) {
  return elementAllocFailed(record.resourceName) || elementAllocFailed(record.alias) ||
         elementAllocFailed(record.secondaryName);
}

// Sorts by resourceName under stricmpAscii; records with equal names end in no
// defined order. Allocates only the pivot's name, and sorts correctly when even
// that fails.
void sortAliasRecords(tAliasRecord* first, tAliasRecord* last);

// Both tables sorted by sortAliasRecords. Appends to out, in ascending order, the
// resourceName of every record added, removed or with an alias that differs
// byte for byte; -52000 when out or a string in it lost an allocation.
void diffAliasRecords(const tVector<tAliasRecord>& oldRecords,
                      const tVector<tAliasRecord>& newRecords, tVector<tString>& out,
                      tStatus& status);
