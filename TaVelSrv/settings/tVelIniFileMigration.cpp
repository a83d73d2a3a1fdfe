// The version rule and the migration of the older layouts of the settings file.
#include <cstring>
#include "tavelsrv/tStatusCodes.h"

#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/resource/tResourceStringParser.h"
#include "TaVelSrv/settings/tVelIniFile.h"
#include "tavelshared/ini/tIniText.h"

namespace {

constexpr u32 kLastAliasSectionsWithDeviceText1 = 14;

}  // namespace

bool tVelIniFile::isCurrentFormat(tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return false;
  assertLocked();
  loadText(status);
  readVersions(status);
  if (status.isError()) return false;
  return majorVersion_ >= kSettingsMajorVersion &&
         oldestCompatibleMajorVersion_ <= kSettingsMajorVersion;
}

void tVelIniFile::upgrade(const tDeviceRecordMap& devices, tStatus& status) {
  tStatus local;
  tOperation operation(*this, local);
  if (!operation.locked()) {
    tStatus::merge(status, local);
    return;
  }
  assertLocked();
  loadText(local);
  readVersions(local);
  u8 migrate = 0;
  u8 oldLayout = 0;
  if (local.isError()) {
    // The file or its versions cannot be read: nothing is written.
  } else if (isNewerFormat()) {
    // The defaults apply in memory. A read never rewrites a newer program's
    // file; a change does, keeping it first (see write).
    setDefaults(local);
  } else if (majorVersion_ >= kSettingsMajorVersion) {
    // Migrated meanwhile by another process, which held the lock first.
    reload(local);
  } else if (majorVersion_ == 0 && minorVersion_ == 0) {
    readGeneral(local);
    migrateAliasesSection(devices, local);
    migrate = 1;
    oldLayout = 1;
  } else if (majorVersion_ <= kLastAliasSectionsWithDeviceText1) {
    readGeneral(local);
    migrateAliasSections(devices, local);
    migrate = 1;
  } else {
    // 15 and 16, whatever their minor version: the current layout.
    reload(local);
    migrate = 1;
  }
  if (local.isError()) {
    // An old file with a value that does not read falls back to the defaults
    // on disk too, so that later operations work again. Running out of
    // memory writes nothing.
    setDefaults(status);
    if (local.code == kStatusOutOfMemory) migrate = 0;
  }
  if (migrate) {
    // The current layout drops what it cannot hold (aliases of absent
    // devices, the old sections, lines that did not parse, values after a
    // fall-back), so the file is kept beside it first.
    keepAsFound(status);
    write(oldLayout, status);
  }
  tStatus::merge(status, local);
}

void tVelIniFile::migrateAliasesSection(const tDeviceRecordMap& devices, tStatus& status) {
  if (status.isError()) return;
  clearAliasMaps();
  if (loaded_->sectionList().empty()) return;
  tIniSection* section = loaded_->findSection("Aliases");
  const u64 count = section ? section->keys.size() : 0;
  for (u64 i = 1; i <= count && !status.isError(); ++i) {
    const char* raw = nullptr;
    if (loaded_->getAliasByIndex(static_cast<u32>(i), &raw) != 1 || !raw) {
      TAVEL_SET_STATUS(status, kStatusSettingsFile);
      return;
    }
    tStatus own;
    tString alias(section->keys[i - 1]->name);
    tString resource(raw);
    if (alias.allocFailed || resource.allocFailed) {
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      return;
    }
    validateAliasName(alias, 0, own);
    normalizeResourceName(resource, 0, own);
    tResourceStringParser parsed;
    parsed.parse(resource, 0, own);
    if (own.isError()) continue;
    tDeviceRecord record;
    if (parsed.remote) {
      record.text2 = resource;
      record.present = 0;
    } else {
      auto device = devices.find(resource);
      // The alias of a device that is not here has no token to go by.
      if (device == devices.end() || device->value.text2.empty()) continue;
      record = device->value;
      record.present = 1;
    }
    if (!aliasesByName_.insert(alias, record).node ||
        !aliasByToken_.insert(record.text2, alias).node || elementAllocFailed(record))
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  }
  readGeneral(status);
}

void tVelIniFile::migrateAliasSections(const tDeviceRecordMap& devices, tStatus& status) {
  auto byDeviceText1 = [](const tString& token, u8 local, const void* context,
                          tDeviceRecord& record) {
    record.text1 = token;
    record.text2 = token;
    record.present = local;
    if (!local) return true;
    // These versions kept the device string 1 as the token.
    const tDeviceRecordMap& present = *static_cast<const tDeviceRecordMap*>(context);
    const tDeviceRecord* match = nullptr;
    for (auto it = present.begin(); it != present.end() && !match; ++it) {
      const tString& text1 = it->value.text1;
      if (text1.size() == token.size() && memcmp(text1.cStr(), token.cStr(), token.size()) == 0)
        match = &it->value;
    }
    if (!match || match->text2.empty()) return false;
    record.text2 = match->text2;
    return true;
  };
  forEachAliasSection(byDeviceText1, &devices, status);
}
