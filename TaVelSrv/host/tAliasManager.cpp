/*
 * Joins the aliases that devices report themselves with those kept in the settings store, and
 * serves lookups, alias changes and change reports from the joined table. The operations that
 * reach devices take the device list's lock, snapshot the records and let buildTable do the join;
 * the static lookups scan a finished table and take no lock. setAlias writes to the device or to
 * the store, whichever keeps that resource's alias, and names the earlier holder.
 * getChangedAliases leaves its sorted table in cache_ as the baseline for the next report.
 */
#include "TaVelSrv/host/tAliasManager.h"

#include <cstring>

#include "TaVelSrv/devices/tDeviceList.h"
#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/settings/tVelIniFile.h"
#include "tamur/tCaseInsensitiveStringMap.h"
#include "taorda/quarks/tMemory.h"
#include "tavelsrv/device/iDevice.h"

namespace {

bool sameNoCase(const tString& a, const tString& b) {
  return a.size() == b.size() && stricmpAscii(a.cStr(), b.cStr()) == 0;
}

bool sameBytes(const tString& a, const tString& b) {
  return a.size() == b.size() && memcmp(a.cStr(), b.cStr(), a.size()) == 0;
}

// A failed string copy shows only as a flag on the target, so it is turned into a status code
// here, before a caller can take the result for a real name.
void assign(tString& to, const tString& from, tStatus& status) {
  to = from;
  if (to.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

}  // namespace

void* tAliasManager::operator new(std::size_t size) noexcept { return allocateMemory(size); }
void tAliasManager::operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

tAliasManager::tAliasManager(tVelIniFile* store, tDeviceList* deviceList)
    : store_(store), deviceList_(deviceList) {}

void tAliasManager::buildTable(const tList<tDeviceRecord>& records, tAliasTable& table,
                               u8 presentOnly, tStatus& status) {
  if (status.isError()) return;
  // Links each record's text2 to its resource name. The store speaks in these tokens, as
  // holderToken in setAlias shows, while the alias table is keyed by resource name.
  tCaseInsensitiveStringMap tokenToResource;
  // A null node ends the loop early; the allocFailed test that follows turns it into an error.
  for (const tDeviceRecord& record : records)
    if (!tokenToResource.insert(record.text2, record.name).node) break;
  if (tokenToResource.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  tCaseInsensitiveStringMap resourceToAlias;
  tCaseInsensitiveStringMap remoteToAlias;
  store_->readAliasMaps(tokenToResource, resourceToAlias, remoteToAlias, status);
  if (status.isError()) return;
  // Filled on the side and swapped in at the very end, so on an error the caller's table keeps its
  // former contents.
  tAliasTable built;
  for (const tDeviceRecord& record : records) {
    tAliasRecord entry;
    entry.resourceName = record.name;
    entry.secondaryName = record.secondaryName;
    entry.present = 1;
    // A device that returns any alias text, even an empty one, overrides the store. Only a null
    // answer lets the stored alias through.
    const char* own = record.device ? record.device->alias() : nullptr;
    if (own) {
      tDeviceList::copyDeviceText(own, entry.alias, status);
    } else {
      auto stored = resourceToAlias.find(record.name);
      if (stored != resourceToAlias.end()) entry.alias = stored->value;
    }
    if (status.isError()) return;
    built.pushBack(entry);
  }
  // setAlias and getChangedAliases ask for present devices alone; listAll also wants the remote
  // entries, which have no secondary name and carry present = 0.
  if (!presentOnly) {
    for (auto it = remoteToAlias.begin(); it != remoteToAlias.end(); ++it) {
      tAliasRecord entry;
      entry.resourceName = it->key;
      entry.alias = it->value;
      entry.present = 0;
      built.pushBack(entry);
    }
  }
  built.checkAllocation(status);
  if (!status.isError()) table.swap(built);
}

void tAliasManager::listAll(tAliasTable& table, tStatus& status) {
  if (status.isError()) return;
  tMutexLock hold(deviceList_->lock());
  tList<tDeviceRecord> records;
  deviceList_->getAllDevices(records, status);
  buildTable(records, table, 0, status);
}

// Two full passes let an alias anywhere in the table beat a secondary name. If the first record
// has the secondary name "cam" and the second has the alias "cam", the answer is the second. A
// record whose resource equals exclude is passed over in both.
void tAliasManager::resolveInTable(const tAliasTable& table, const tString& name, tString& resource,
                                   const tString& exclude, tStatus& status) {
  if (status.isError()) return;
  for (const tAliasRecord& record : table) {
    if (sameNoCase(record.alias, name) && !sameNoCase(record.resourceName, exclude)) {
      assign(resource, record.resourceName, status);
      return;
    }
  }
  for (const tAliasRecord& record : table) {
    if (sameNoCase(record.secondaryName, name) && !sameNoCase(record.resourceName, exclude)) {
      assign(resource, record.resourceName, status);
      return;
    }
  }
  TAVEL_SET_STATUS(status, kStatusNoSuchAlias);
}

void tAliasManager::resolve(const tAliasTable& table, const tString& exclude, const tString& name,
                            tString& resource, tStatus& status) {
  // An empty name would equal the empty alias of a record without one, so it stops here and finds
  // nothing.
  if (status.isError() || name.empty()) return;
  // The table lookup gets its own status so that kStatusNoSuchAlias can lead on to the resource
  // names instead of reaching the caller. Its other outcomes, success included, are final.
  tStatus own;
  resolveInTable(table, name, resource, exclude, own);
  if (own.code != kStatusNoSuchAlias) {
    tStatus::merge(status, own);
    return;
  }
  for (const tAliasRecord& record : table) {
    if (sameNoCase(record.resourceName, name) && !sameNoCase(record.resourceName, exclude)) {
      assign(resource, record.resourceName, status);
      return;
    }
  }
}

void tAliasManager::aliasOfResource(const tAliasTable& table, const tString& resource,
                                    tString& alias, tStatus& status) {
  if (status.isError()) return;
  for (const tAliasRecord& record : table) {
    if (!sameNoCase(record.resourceName, resource)) continue;
    const tString& name = record.alias.empty() ? record.secondaryName : record.alias;
    // A record with neither name does not end the search: a later record for the same resource may
    // still have one.
    if (name.empty()) continue;
    assign(alias, name, status);
    return;
  }
  TAVEL_SET_STATUS(status, kStatusNoSuchAlias);
}

// Looks for another holder first, then writes, then takes a moved alias from the others, all under
// one hold of the device list's lock so that records and table stay in step.
void tAliasManager::setAlias(const tString& resource, const tString& alias, u8 local, u32 flags,
                             tString& previous, tStatus& status) {
  if (status.isError()) return;
  tMutexLock hold(deviceList_->lock());
  tList<tDeviceRecord> records;
  deviceList_->getAllDevices(records, status);
  tAliasTable table;
  buildTable(records, table, 1, status);
  tString holder;
  // The resource itself is excluded, so giving a device the alias it already has is no conflict.
  resolve(table, resource, alias, holder, status);
  if (status.isError()) return;
  // Without flags a taken alias is refused before anything is written. If A holds "x" and B asks
  // for it, previous becomes A and the status kStatusNameUsed.
  if (flags == 0 && !holder.empty()) {
    assign(previous, holder, status);
    TAVEL_SET_STATUS(status, kStatusNameUsed);
    return;
  }
  tString holderToken;
  const tString empty;
  if (local) {
    for (const tDeviceRecord& record : records) {
      if (!sameNoCase(record.name, resource)) continue;
      if (record.device && record.device->alias()) {
        record.device->setAlias(alias.cStr(), flags, nullptr, status);
      } else {
        // An alias that only repeats the secondary name is not stored.
        const tString& stored = sameBytes(record.secondaryName, alias) ? empty : alias;
        store_->setAlias(stored, record, flags, holderToken, status);
      }
    }
  } else {
    // A remote resource has no record in the list, so a stand-alone one carries its name in text2,
    // where the store otherwise gets a device's token.
    tDeviceRecord remote;
    remote.text2 = resource;
    remote.present = 0;
    if (remote.text2.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    store_->setAlias(alias, remote, flags, holderToken, status);
  }
  // Runs after the write: if that failed, dropFromOthers returns at once and the other holders
  // keep the alias. An empty alias is kept out because it would match each record without one.
  if (flags == kSetAliasMove && !alias.empty())
    dropFromOthers(records, table, resource, alias, status);
  // Known even when the store refused the alias for its holder.
  tStatus naming;
  // The store's token is preferred over the table's holder and is translated back to a resource
  // name. A token that fits no record falls through to the holder found earlier.
  if (!holderToken.empty()) {
    for (const tDeviceRecord& record : records) {
      if (sameBytes(record.text2, holderToken)) {
        assign(previous, record.name, naming);
        return;
      }
    }
  }
  assign(previous, holder, naming);
}

void tAliasManager::dropFromOthers(const tList<tDeviceRecord>& records, const tAliasTable& table,
                                   const tString& resource, const tString& alias, tStatus& status) {
  if (status.isError()) return;
  for (const tAliasRecord& entry : table) {
    // Only real aliases are compared; a device that merely has this text as its secondary name is
    // left alone.
    if (!sameNoCase(entry.alias, alias) || sameNoCase(entry.resourceName, resource)) continue;
    for (const tDeviceRecord& record : records) {
      // Exact bytes suffice, since the present entries of the table copied their names from these
      // same records.
      if (!sameBytes(record.name, entry.resourceName)) continue;
      if (record.device && record.device->alias()) {
        record.device->setAlias("", kSetAliasMove, nullptr, status);
      } else {
        tString ignored;
        store_->setAlias(tString(""), record, kSetAliasMove, ignored, status);
      }
    }
  }
}

void tAliasManager::clearAllAliases(tStatus& status) {
  if (status.isError()) return;
  tMutexLock hold(deviceList_->lock());
  store_->clearAliases(status);
  tList<tDeviceRecord> records;
  deviceList_->getAllDevices(records, status);
  if (status.isError()) return;
  // Clearing the store does not reach aliases that devices keep themselves, so those are emptied
  // one by one.
  for (const tDeviceRecord& record : records)
    if (record.device && record.device->alias()) record.device->setAlias("", 1, nullptr, status);
}

void tAliasManager::getChangedAliases(tVector<tString>& names, tStatus& status) {
  if (status.isError()) return;
  tMutexLock hold(deviceList_->lock());
  tList<tDeviceRecord> records;
  deviceList_->getAllDevices(records, status);
  tAliasTable table;
  buildTable(records, table, 1, status);
  if (status.isError()) return;
  // The comparison needs both tables in the same order, and this one becomes the cached side of
  // the next call.
  sortAliasRecords(table.begin(), table.end());
  diffAliasRecords(cache_, table, names, status);
  // The baseline moves on only after a complete comparison, so changes met by a failed call are
  // still news to the next one.
  if (!status.isError()) cache_.swap(table);
}
