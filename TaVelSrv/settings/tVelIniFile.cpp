#include "TaVelSrv/settings/tVelIniFile.h"

#include <cstring>
#include <new>

#include "TaVelSrv/names/tNameRules.h"
#include "TaVelSrv/seams/tConnectionSettings.h"
#include "TaVelSrv/settings/foldJsonStatus.h"
#include "TaVelSrv/settings/tDeviceAccessList.h"
#include "TaVelSrv/settings/tSafeSaveIniSink.h"
#include "TaVelSrv/settings/tSettingsPaths.h"
#include "TaVelSrv/table/tFpgaSessionTable.h"
#include "tabexa/internal/FileLockImpl.h"
#include "tabexa/internal/tSafeFileWriter.h"
#include "tamur/tByteSearch.h"
#include "taorda/quarks/tOwned.h"
#include "tavelshared/ini/tIniText.h"
#include "tavelshared/tFileReader.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// Means that no setting failed to read, in badStringAttribute_ and badNumberAttribute_.
constexpr u32 kNoAttribute = 0xFFFFFFFFu;
constexpr u32 kNoValue = 0xFFFFFFFFu;
constexpr u32 kSaveFlags = kIniSaveSafe | kIniSaveFlushToDisk;

constexpr char kGeneral[] = "General";
constexpr char kOldAliases[] = "Aliases";
constexpr char kMajorVersionKey[] = "MajorVersion";
constexpr char kMinorVersionKey[] = "MinorVersion";
constexpr char kOldestMajorKey[] = "oldestCompatibleMajorVersion";
constexpr char kOldestMinorKey[] = "oldestCompatibleMinorVersion";
constexpr char kDeviceAccessKey[] = "DeviceAccess";
constexpr char kRecentDevicesKey[] = "RecentDevices";
// No u32 is larger, so a row with this maximum passes the range check with whatever value it
// holds.
constexpr u32 kNoBound = 0xFFFFFFFFu;

enum class tNumberKind : u8 {
  kPlain,
  // Validated as a port when read and set; 0 means "unset" and is not written.
  kPort,
};

// The numbers of General, in the order they are read and written; row i is
// numbers_[i] of the file object.
struct tNumericSetting {
  u32 attribute;
  const char* key;
  u32 defaultValue;
  u32 maximum;  // a larger value is refused by the setter and reads as the default, -63197
  tNumberKind kind;
};

const tNumericSetting kNumericSettings[] = {
    {kHostNumberRpcTimeout, "RpcTimeout", kDefaultRpcTimeoutSeconds, kNoBound, tNumberKind::kPlain},
    {kHostNumberRpcSessionTimeout, "RpcSessionTimeout", kDefaultRpcSessionTimeoutSeconds, kNoBound,
     tNumberKind::kPlain},
    {kHostNumberDeviceDiscoveryTimeout, "DeviceDiscoveryTimeout", 10, kNoBound,
     tNumberKind::kPlain},
    {kHostNumberTableSegmentSize, "TableSegmentSize", kDefaultTableSegmentSize,
     kMaxTableSegmentSize, tNumberKind::kPlain},
    {kHostNumberDriverInitializeTimeout, "DriverInitializeTimeout", 1000, kNoBound,
     tNumberKind::kPlain},
    {kHostNumberServerPort, "RpcServerPort", 0, kNoBound, tNumberKind::kPort},
};
static_assert(sizeof(kNumericSettings) / sizeof(kNumericSettings[0]) == kNumericSettingCount,
              "one stored number per row");

// The row of a numeric attribute, or null.
const tNumericSetting* numericSetting(u32 attribute, u64* row) {
  for (u64 i = 0; i < kNumericSettingCount; ++i) {
    if (kNumericSettings[i].attribute != attribute) continue;
    *row = i;
    return &kNumericSettings[i];
  }
  return nullptr;
}

// Every General key this class writes besides the numbers; the rest of
// General is left as found.
const char* const kOwnedGeneralKeys[] = {
    kMajorVersionKey, kMinorVersionKey, kOldestMajorKey,
    kOldestMinorKey,  kDeviceAccessKey, kRecentDevicesKey,
};

// Decides which keys write() removes and sets afresh; a General key that fails this test is kept.
bool isOwnedGeneralKey(const tIniKey* key) {
  for (const char* name : kOwnedGeneralKeys)
    if (iniCompareNames(key->name, name) == 0) return true;
  for (const tNumericSetting& number : kNumericSettings)
    if (iniCompareNames(key->name, number.key) == 0) return true;
  return false;
}

// "Alias" and a decimal index as aliasSectionName forms it, any letter case.
bool isAliasSectionName(const char* name) {
  if (strnicmpAscii(name, "Alias", 5) != 0) return false;
  const char* digits = name + 5;
  // Refusing leading zeros gives each index one spelling: "Alias0" and "alias12" pass, while
  // "Alias", "Alias01" and "Alias1x" do not.
  if (!*digits || (digits[0] == '0' && digits[1])) return false;
  for (const char* p = digits; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

u64 aliasSectionCount(const tIniText& ini) {
  u64 count = 0;
  for (const tIniSection* section : ini.sectionList())
    if (isAliasSectionName(section->name)) ++count;
  return count;
}

bool isSection(const tIniSection* section, const char* name) {
  return iniCompareNames(section->name, name) == 0;
}

// The sections of this class in front: General, then the aliases.
u32 sectionRank(const tIniSection* section) {
  if (isSection(section, kGeneral)) return 0;
  return isAliasSectionName(section->name) ? 1 : 2;
}

// The text's edits fail only when memory runs out.
void failOnIni(i32 result, tStatus& status) {
  // An error that already stands is kept, since it is the earlier cause.
  if (result != 0 && !status.isError()) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

void setIniValue(tIniText& ini, const char* section, const char* key, const char* value, u32 quote,
                 tStatus& status) {
  if (status.isError()) return;
  if (ini.setValue(section, key, value, quote) != 1) TAVEL_SET_STATUS(status, kStatusSettingsFile);
}

// Escaped and in double quotes, as every text value is written.
void setIniText(tIniText& ini, const char* section, const char* key, const char* text,
                tStatus& status) {
  if (status.isError()) return;
  char* escaped = nullptr;
  if (iniEscapeValue(text, &escaped) != 0) {
    TAVEL_SET_STATUS(status, kStatusSettingsFile);
    return;
  }
  setIniValue(ini, section, key, escaped, '"', status);
  void* memory = escaped;
  freeOwnedBuffer(&memory);
}

void setIniNumber(tIniText& ini, const char* key, u32 value, tStatus& status) {
  // Room for the 20 digits of the largest u64 and the terminating zero.
  char digits[21];
  formatDecimal(digits, value);
  setIniValue(ini, kGeneral, key, digits, 0, status);
}

// A General number: 1 stored, 0 missing or blank, -6 when it does not convert.
i32 readGeneralNumber(tIniText& ini, const char* key, u32& field, tStatus& status) {
  if (status.isError()) return 0;
  u32 value = 0;
  const i32 result = ini.getGeneralInt(key, value);
  // The field is written only on success, so a missing key leaves the default or zero that the
  // caller put there beforehand.
  if (result == 1) {
    field = value;
    return 1;
  }
  if (result != 0) {
    TAVEL_SET_STATUS(status, kStatusSettingsFile);
    return -1;
  }
  return 0;
}

// Releases what tFileReader::readAll hands out.
struct tFreeBytes {
  void operator()(char* bytes) const {
    void* memory = bytes;
    freeOwnedBuffer(&memory);
  }
};

// The settings' save options: no line split, safe and flushed.
void setSaveOptions(tIniText& ini) {
  tIniOptions options = ini.options();
  options.maxLineLength = kIniNoLineLimit;
  options.splitChar = 0;
  options.saveFlags = kSaveFlags;
  ini.setOptions(options);
}

// The file's bytes are what a save of the text writes, so a rewrite of the
// text loses nothing of them.
bool savesAs(const tIniText& ini, const char* bytes, u64 length) {
  tString rendered;
  if (ini.toText(rendered) != 0 || rendered.allocFailed) return false;
  return rendered.size() == length && memcmp(rendered.cStr(), bytes, length) == 0;
}

void assignText(tString& to, const char* text, tStatus& status) {
  to = tString(text ? text : "");
  if (to.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

void assignString(tString& to, const tString& from, tStatus& status) {
  to = from;
  if (to.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

}  // namespace

void aliasSectionName(u64 index, char (&out)[kAliasSectionNameSize]) {
  memcpy(out, "Alias", 5);
  formatDecimal(out + 5, index);
}

tVelIniFile::tVelIniFile(const char* path, tStatus& status)
    : path_(path ? path : ""),
      fileLock_(nullptr),
      numbers_(),
      majorVersion_(0),
      minorVersion_(0),
      oldestCompatibleMajorVersion_(0),
      oldestCompatibleMinorVersion_(0),
      loaded_(nullptr),
      badStringAttribute_(kNoAttribute),
      badNumberAttribute_(kNoAttribute),
      aliasSectionsSkipped_(0),
      kept_(0) {
  if (status.isError()) return;
  if (path_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  lock_.initialize(status);
  lockFilePath(path_.cStr(), lockPath_, status);
  backupPath_ = path_;
  backupPath_.appendText(kSettingsBackupExtension);
  if (backupPath_.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  if (!status.isError() && (aliasesByName_.allocFailed || aliasByToken_.allocFailed))
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  setDefaults(status);
}

tVelIniFile::~tVelIniFile() {
  tIniText::destroy(loaded_);
  lock_.destroy();
}

// The maps hold the same pairs in opposite directions and must be emptied together.
void tVelIniFile::clearAliasMaps() {
  aliasesByName_.clear();
  aliasByToken_.clear();
}

// Runs before the values are read, so that a key missing from the file does not keep a value from
// an earlier reading.
void tVelIniFile::setDefaults(tStatus& status) {
  if (status.isError()) return;
  clearAliasMaps();
  assignText(deviceAccess_, kDefaultDeviceAccess, status);
  assignText(recentDevices_, "", status);
  for (u64 i = 0; i < kNumericSettingCount; ++i) numbers_[i] = kNumericSettings[i].defaultValue;
}

// The mutex stays held only when the whole lock succeeds, which the lock
// analysis cannot follow; tOperation pairs the two.
void tVelIniFile::lock(tStatus& status) TAVEL_NO_THREAD_SAFETY_ANALYSIS {
  // The mutex comes first, so threads of this process wait on it, not on the
  // file.
  lock_.lock();
  if (!status.isError()) {
    tJsonStatus json;
    openLockFile(lockPath_.cStr(), lockFile_, json);
    if (json.isError() || !lockFile_.valid()) TAVEL_SET_STATUS(status, kStatusSettingsFile);
  }
  if (!status.isError()) {
    void* memory = allocateWithStatus(sizeof(FileLockImpl), status);
    if (memory) {
      tJsonStatus json;
      fileLock_ = new (memory) FileLockImpl(lockFile_.get(), json);
      foldJsonStatus(json, status);
      if (!status.isError()) {
        fileLock_->lock(json);
        foldJsonStatus(json, status);
      }
    }
  }
  if (status.isError()) unlock();
}

void tVelIniFile::unlock() TAVEL_NO_THREAD_SAFETY_ANALYSIS {
  if (fileLock_) {
    fileLock_->~FileLockImpl();
    void* memory = fileLock_;
    freeOwnedBuffer(&memory);
    fileLock_ = nullptr;
  }
  lockFile_.reset();
  tIniText::destroy(loaded_);
  loaded_ = nullptr;
  kept_ = 0;
  lock_.unlock();
}

// Replaces the loaded text with a fresh reading of the file. The reading is limited to keptSection
// if one is named; null asks for the whole file.
void tVelIniFile::loadText(tStatus& status, const char* keptSection) {
  if (status.isError()) return;
  tIniText::destroy(loaded_);
  loaded_ = tIniText::create();
  if (!loaded_) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  tIniOptions options = loaded_->options();
  options.keptSection = keptSection;
  loaded_->setOptions(options);
  const i32 result = loaded_->load(path_.cStr());
  // A path that does not exist is no error: the text stays empty and the defaults apply, as on a
  // first start.
  if (result != 0 && result != kIniNoPath) TAVEL_SET_STATUS(status, kStatusSettingsFile);
}

// Compares major first and minor only on a tie. If this program wrote version 2.1, files asking
// for at least 2.2 or 3.0 would be newer, and files asking for 2.1 or 1.9 would not.
bool tVelIniFile::isNewerFormat() const {
  return oldestCompatibleMajorVersion_ > kSettingsMajorVersion ||
         (oldestCompatibleMajorVersion_ == kSettingsMajorVersion &&
          oldestCompatibleMinorVersion_ > kSettingsMinorVersion);
}

void tVelIniFile::reload(tStatus& status) {
  rereadGeneral(nullptr, status);
  if (isNewerFormat()) return;
  readAliases(status);
  // A section that does not read, repeats an alias or follows a gap.
  aliasSectionsSkipped_ =
      !status.isError() && aliasSectionCount(*loaded_) != aliasesByName_.count() ? 1 : 0;
}

// Enough for get32 and getString, which do not save. Text loaded this way must not be written
// back, as it is asked to hold General alone.
void tVelIniFile::reloadGeneral(tStatus& status) { rereadGeneral(kGeneral, status); }

void tVelIniFile::rereadGeneral(const char* keptSection, tStatus& status) {
  badStringAttribute_ = kNoAttribute;
  badNumberAttribute_ = kNoAttribute;
  aliasSectionsSkipped_ = 0;
  loadText(status, keptSection);
  setDefaults(status);
  readVersions(status);
  // A file of a newer, incompatible version is not read: its values may mean
  // something else. The defaults apply in memory and changes are refused.
  if (isNewerFormat()) return;
  readGeneral(status);
}

void tVelIniFile::readVersions(tStatus& status) {
  // Cleared before the error check, so after a failed load isNewerFormat() does not answer from
  // the versions of an earlier reading.
  majorVersion_ = minorVersion_ = 0;
  oldestCompatibleMajorVersion_ = oldestCompatibleMinorVersion_ = 0;
  if (status.isError() || loaded_->sectionList().empty()) return;
  readGeneralNumber(*loaded_, kMajorVersionKey, majorVersion_, status);
  readGeneralNumber(*loaded_, kMinorVersionKey, minorVersion_, status);
  readGeneralNumber(*loaded_, kOldestMajorKey, oldestCompatibleMajorVersion_, status);
  readGeneralNumber(*loaded_, kOldestMinorKey, oldestCompatibleMinorVersion_, status);
}

// Reads the strings, then the numbers, and stops at the first failure. When the failure belongs to
// one setting, its attribute is noted so that the setter for that same setting can replace the bad
// value.
void tVelIniFile::readGeneral(tStatus& status) {
  if (status.isError() || loaded_->sectionList().empty()) return;
  const char* text = nullptr;
  const i32 access = loaded_->getString(kGeneral, kDeviceAccessKey, &text);
  if (access == 1) {
    assignText(deviceAccess_, text, status);
    // Parsed only to validate the text; the list itself is thrown away and the text is what is
    // kept.
    tDeviceAccessList parsed(deviceAccess_, status);
    if (status.isError()) badStringAttribute_ = kHostStringDeviceAccess;
  } else if (access == 0) {
    // A file with sections but no DeviceAccess key means an empty list, not kDefaultDeviceAccess,
    // which remains only when the file has no sections. This matches write(), which leaves the key
    // out when the list is empty.
    assignText(deviceAccess_, "", status);
  } else {
    TAVEL_SET_STATUS(status, kStatusSettingsFile);
  }
  if (status.isError()) return;
  const i32 recent = loaded_->getString(kGeneral, kRecentDevicesKey, &text);
  if (recent == 1) {
    assignText(recentDevices_, text, status);
  } else if (recent != 0) {
    TAVEL_SET_STATUS(status, kStatusSettingsFile);
  }
  for (u64 i = 0; i < kNumericSettingCount; ++i) {
    // numbers_[i] still holds its default here, since a failed conversion does not store anything.
    if (readGeneralNumber(*loaded_, kNumericSettings[i].key, numbers_[i], status) < 0) {
      badNumberAttribute_ = kNumericSettings[i].attribute;
      return;
    }
  }
  // Bounds only once every number converted.
  for (u64 i = 0; i < kNumericSettingCount && !status.isError(); ++i) {
    const tNumericSetting& number = kNumericSettings[i];
    if (numbers_[i] <= number.maximum) continue;
    TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
    // The default replaces the value in memory while the error still stands, and the loop ends, so
    // only the first number out of range is noted for repair.
    numbers_[i] = number.defaultValue;
    badNumberAttribute_ = number.attribute;
  }
}

// The outputs are assigned only after the alias, token and local flag have all been read, so a
// section that fails along the way leaves them unchanged.
void tVelIniFile::readAliasSection(tIniSection* section, tString& alias, tString& token, u8& local,
                                   tStatus& status) {
  if (status.isError()) return;
  // The section is at hand: the lookups by its name need not search for it.
  loaded_->rememberSection(section);
  const char* name = section->name;
  const char* text = nullptr;
  if (loaded_->getString(name, "Alias", &text) != 1) {
    TAVEL_SET_STATUS(status, kStatusSettingsFile);
    return;
  }
  tString aliasText(text);
  validateAliasName(aliasText, 0, status);
  if (status.isError()) return;
  if (loaded_->getString(name, "PersistentToken", &text) != 1) {
    TAVEL_SET_STATUS(status, kStatusSettingsFile);
    return;
  }
  tString persistent(text);
  u32 isLocal = 0;
  if (loaded_->getLocalBool(name, isLocal) != 1) {
    TAVEL_SET_STATUS(status, kStatusSettingsFile);
    return;
  }
  if (aliasText.allocFailed || persistent.allocFailed) {
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    return;
  }
  alias = aliasText;
  token = persistent;
  local = isLocal ? 1 : 0;
  if (alias.allocFailed || token.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

// Fills out so that slot i holds the section named with index i, or null. There are as many slots
// as sections, which is enough: aliases numbered without a gap cannot reach an index as large as
// the section count. With General, Alias0 and Alias5 there are three slots, slot 0 is filled and
// index 5 is passed over.
void tVelIniFile::findAliasSections(tVector<tIniSection*>& out, tStatus& status) {
  if (status.isError()) return;
  // One pass over the sections; a lookup by name per index would be quadratic.
  const u64 count = loaded_->sectionList().size();
  out.reserve(count);
  for (u64 i = 0; i < count; ++i) out.pushBack(nullptr);
  for (tIniSection* section : loaded_->sectionList()) {
    if (out.allocFailed || !isAliasSectionName(section->name)) continue;
    u64 index = 0;
    bool fits = true;
    for (const char* p = section->name + 5; *p && fits; ++p) {
      index = index * 10 + static_cast<u64>(*p - '0');
      // Checked after each digit, so index is below count before it is multiplied again and a long
      // run of digits cannot overflow it. With 20 sections "Alias12" goes through 1 and 12 and
      // fits.
      fits = index < count;
    }
    // If two sections yield the same index, the later one takes the slot.
    if (fits) out[index] = section;
  }
  if (out.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

void tVelIniFile::readAliases(tStatus& status) {
  auto asStored = [](const tString& token, u8 local, const void*, tDeviceRecord& record) {
    record.text2 = token;
    record.present = local;
    return true;
  };
  forEachAliasSection(asStored, nullptr, status);
}

void tVelIniFile::forEachAliasSection(tAliasRecordFill fill, const void* context, tStatus& status) {
  if (status.isError()) return;
  clearAliasMaps();
  tVector<tIniSection*> sections;
  findAliasSections(sections, status);
  // A gap in the numbering ends the aliases.
  for (u64 i = 0; i < sections.size() && sections[i] && !status.isError(); ++i) {
    tStatus own;
    tString alias;
    tString token;
    u8 local = 0;
    readAliasSection(sections[i], alias, token, local, own);
    if (own.isError()) continue;
    tDeviceRecord record;
    if (!fill(token, local, context, record)) continue;
    // An alias or token seen before keeps its first entry.
    if (!aliasesByName_.insert(alias, record).node ||
        !aliasByToken_.insert(record.text2, alias).node || elementAllocFailed(record))
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  }
}

void tVelIniFile::write(u8 dropOldLayout, tStatus& status) {
  // A newer program's file was not read, so its values are lost by the
  // rewrite; of another, what the read did not take (comments, lines that do
  // not parse, alias sections that do not read): either is kept beside first.
  keepFile(!isNewerFormat(), status);
  if (status.isError()) return;
  if (!loaded_) {
    loaded_ = tIniText::create();
    if (!loaded_) {
      TAVEL_SET_STATUS(status, kStatusOutOfMemory);
      return;
    }
  }
  tIniText& ini = *loaded_;
  auto rewritten = [dropOldLayout](const tIniSection* s) {
    return isAliasSectionName(s->name) || (dropOldLayout && isSection(s, kOldAliases));
  };
  failOnIni(ini.removeSections(rewritten), status);
  if (!status.isError())
    failOnIni(ini.removeKeys(ini.findSection(kGeneral), isOwnedGeneralKey), status);

  setIniNumber(ini, kMajorVersionKey, kSettingsMajorVersion, status);
  setIniNumber(ini, kMinorVersionKey, kSettingsMinorVersion, status);
  setIniNumber(ini, kOldestMajorKey, kSettingsOldestCompatibleMajorVersion, status);
  setIniNumber(ini, kOldestMinorKey, kSettingsOldestCompatibleMinorVersion, status);
  if (!deviceAccess_.empty())
    setIniText(ini, kGeneral, kDeviceAccessKey, deviceAccess_.cStr(), status);
  if (!recentDevices_.empty())
    setIniText(ini, kGeneral, kRecentDevicesKey, recentDevices_.cStr(), status);
  for (u64 i = 0; i < kNumericSettingCount; ++i)
    if (kNumericSettings[i].kind != tNumberKind::kPort || numbers_[i] != 0)
      setIniNumber(ini, kNumericSettings[i].key, numbers_[i], status);
  if (!status.isError())
    failOnIni(ini.moveKeysToFront(ini.findSection(kGeneral), isOwnedGeneralKey), status);

  u64 index = 0;
  char section[kAliasSectionNameSize];
  for (auto it = aliasesByName_.begin(); it != aliasesByName_.end() && !status.isError();
       ++it, ++index) {
    aliasSectionName(index, section);
    setIniText(ini, section, "Alias", it->key.cStr(), status);
    setIniText(ini, section, "PersistentToken", it->value.text2.cStr(), status);
    setIniValue(ini, section, "Local", it->value.present ? "True" : "False", 0, status);
  }
  if (!status.isError()) failOnIni(ini.orderSections(sectionRank), status);
  save(ini, status);
}

void tVelIniFile::repairGeneralKey(const char* key, const char* value, u32 quote, tStatus& status) {
  if (status.isError() || !loaded_) return;
  keepFile(true, status);
  if (value && *value) {
    if (quote)
      setIniText(*loaded_, kGeneral, key, value, status);
    else
      setIniValue(*loaded_, kGeneral, key, value, 0, status);
  } else {
    auto named = [key](const tIniKey* k) { return iniCompareNames(k->name, key) == 0; };
    failOnIni(loaded_->removeKeys(loaded_->findSection(kGeneral), named), status);
  }
  save(*loaded_, status);
}

// True only when the reading failed on the very setting that is about to be replaced. A failure
// anywhere else, or one without a noted attribute, is not forgiven.
bool tVelIniFile::canRepair(const tStatus& reading, u8 isString, u32 attribute) const {
  if (!reading.isError() || !loaded_) return false;
  return (isString ? badStringAttribute_ : badNumberAttribute_) == attribute;
}

void tVelIniFile::keepAsFound(tStatus& status) { keepFile(false, status); }

void tVelIniFile::keepFile(bool unlessWhole, tStatus& status) {
  if (status.isError() || kept_) return;
  tFileReader reader(path_.cStr());
  if (!reader.isOpen()) {
    // Nothing on disk, nothing to lose.
    if (reader.openFailure() != tFileReadFailure::kMissing)
      TAVEL_SET_STATUS(status, kStatusSettingsFile);
    return;
  }
  u64 length = 0;
  tStatus reading;
  tOwned<char, tFreeBytes> bytes(reader.readAll(&length, reading));
  if (reading.isError()) {
    TAVEL_SET_STATUS(status,
                     reading.code == kStatusOutOfMemory ? kStatusOutOfMemory : kStatusSettingsFile);
    return;
  }
  if (length == 0) return;
  if (unlessWhole && loaded_ && !aliasSectionsSkipped_) {
    setSaveOptions(*loaded_);
    if (savesAs(*loaded_, bytes.get(), length)) return;
  }
  // The copy is replaced whole, like the file itself: a crash leaves the
  // previous copy or this one, never a mix. It takes the file's mode, so it
  // is no more readable than the file, and as writable for those who share it.
  tJsonStatus json;
  removeSafeSaveLeftovers(backupPath_.cStr(), json);
  tJsonStatus saving;
  const tSafeSaveStep step =
      safeSaveFileWithMode(backupPath_.cStr(), bytes.get(), length, reader.mode(), saving);
  if (step != tSafeSaveStep::kDone && step != tSafeSaveStep::kSyncFolder)
    TAVEL_SET_STATUS(status, kStatusSettingsFile);
  else
    kept_ = 1;
}

void tVelIniFile::save(tIniText& ini, tStatus& status) {
  if (status.isError()) return;
  setSaveOptions(ini);
  // Under the lock no save is in progress, so every temporary file is a
  // leftover.
  tJsonStatus ignored;
  removeSafeSaveLeftovers(path_.cStr(), ignored);
  tSafeSaveIniSink sink;
  if (ini.save(path_.cStr(), sink) != 0) TAVEL_SET_STATUS(status, kStatusSettingsFile);
}

u32 tVelIniFile::get32(u32 attribute, tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return kNoValue;
  assertLocked();
  reloadGeneral(status);
  if (status.isError()) return kNoValue;
  u64 row = 0;
  const tNumericSetting* number = numericSetting(attribute, &row);
  if (!number) {
    TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
    return kNoValue;
  }
  if (number->kind == tNumberKind::kPort) validatePort(numbers_[row], status);
  return numbers_[row];
}

void tVelIniFile::set32(u32 attribute, u32 value, tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return;
  assertLocked();
  tStatus reading;
  reload(reading);
  const bool repair = canRepair(reading, 0, attribute);
  if (!repair) tStatus::merge(status, reading);
  u64 row = 0;
  const tNumericSetting* number = numericSetting(attribute, &row);
  if (!number) {
    TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
    return;
  }
  if (number->kind == tNumberKind::kPort) validatePort(value, status);
  if (value > number->maximum) TAVEL_SET_STATUS(status, kStatusValueOutOfRange);
  if (status.isError()) return;
  if (repair) {
    char digits[21];
    formatDecimal(digits, value);
    const bool unset = number->kind == tNumberKind::kPort && value == 0;
    repairGeneralKey(number->key, unset ? "" : digits, 0, status);
    return;
  }
  numbers_[row] = value;
  write(0, status);
}

void tVelIniFile::getString(u32 attribute, tString& out, tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return;
  assertLocked();
  reloadGeneral(status);
  if (status.isError()) return;
  if (attribute == kHostStringDeviceAccess)
    assignString(out, deviceAccess_, status);
  else if (attribute == kHostStringRecentDevices)
    assignString(out, recentDevices_, status);
  else
    TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
}

void tVelIniFile::setString(u32 attribute, const tString& text, tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return;
  assertLocked();
  tStatus reading;
  reload(reading);
  const bool repair = canRepair(reading, 1, attribute);
  if (!repair) tStatus::merge(status, reading);
  if (attribute == kHostStringDeviceAccess) {
    tDeviceAccessList parsed(text, status);
    if (status.isError()) return;
    if (repair) {
      repairGeneralKey(kDeviceAccessKey, text.cStr(), '"', status);
      return;
    }
    assignString(deviceAccess_, text, status);
  } else if (attribute == kHostStringRecentDevices) {
    assignString(recentDevices_, text, status);
  } else {
    TAVEL_SET_STATUS(status, kStatusUnsupportedValue);
    return;
  }
  write(0, status);
}

void tVelIniFile::getAliasByName(const tString& alias, tDeviceRecord& out, tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return;
  assertLocked();
  reload(status);
  validateAliasName(alias, 0, status);
  if (status.isError()) return;
  auto found = aliasesByName_.find(alias);
  if (found == aliasesByName_.end()) {
    TAVEL_SET_STATUS(status, kStatusNoSuchAlias);
    return;
  }
  assignString(out.text2, found->value.text2, status);
  out.present = found->value.present;
}

void tVelIniFile::getAliasByToken(const tDeviceRecord& record, tString& alias, tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return;
  assertLocked();
  reload(status);
  if (status.isError()) return;
  auto found = aliasByToken_.find(record.text2);
  if (found == aliasByToken_.end()) {
    TAVEL_SET_STATUS(status, kStatusNoSuchAlias);
    return;
  }
  assignString(alias, found->value, status);
}

// Keeps the two maps exact mirrors, with one token per alias and one alias per token, by removing
// both old pairs before inserting the new one. With A on t1 and B on t2, putting A on t2 removes
// A/t1, then B/t2, and leaves A/t2 alone. An empty token just removes the alias, and an empty
// alias just removes the token's name.
void tVelIniFile::putAlias(const tString& alias, const tDeviceRecord& record, tStatus& status) {
  validateAliasName(alias, 1, status);
  if (status.isError()) return;
  if (!alias.empty()) {
    auto held = aliasesByName_.find(alias);
    if (held != aliasesByName_.end()) {
      auto token = aliasByToken_.find(held->value.text2);
      // The reverse entry goes first, because its key is read from the entry that is erased next.
      if (token != aliasByToken_.end()) aliasByToken_.erase(token);
      aliasesByName_.erase(held);
    }
  }
  if (!record.text2.empty()) {
    auto token = aliasByToken_.find(record.text2);
    if (token != aliasByToken_.end()) {
      auto named = aliasesByName_.find(token->value);
      if (named != aliasesByName_.end()) aliasesByName_.erase(named);
      aliasByToken_.erase(token);
    }
  }
  if (alias.empty() || record.text2.empty()) return;
  if (!aliasesByName_.insert(alias, record).node || !aliasByToken_.insert(record.text2, alias).node)
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

void tVelIniFile::setAlias(const tString& alias, const tDeviceRecord& record, u32 flags,
                           tString& previousToken, tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return;
  assertLocked();
  reload(status);
  if (status.isError()) return;
  auto held = alias.empty() ? aliasesByName_.end() : aliasesByName_.find(alias);
  if (held != aliasesByName_.end() && held->value.text2.size() == record.text2.size() &&
      memcmp(held->value.text2.cStr(), record.text2.cStr(), record.text2.size()) == 0)
    held = aliasesByName_.end();
  if (held != aliasesByName_.end()) {
    assignString(previousToken, held->value.text2, status);
    if (flags != kSetAliasMove) {
      TAVEL_SET_STATUS(status, kStatusNameUsed);
      return;
    }
  }
  putAlias(alias, record, status);
  write(0, status);
}

void tVelIniFile::clearAliases(tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return;
  assertLocked();
  reload(status);
  if (status.isError()) return;
  clearAliasMaps();
  write(0, status);
}

void tVelIniFile::readAliasMaps(const tCaseInsensitiveStringMap& tokenToResource,
                                tCaseInsensitiveStringMap& resourceToAlias,
                                tCaseInsensitiveStringMap& remoteToAlias, tStatus& status) {
  tOperation operation(*this, status);
  if (!operation.locked()) return;
  assertLocked();
  reload(status);
  if (status.isError()) return;
  tCaseInsensitiveStringMap resources;
  tCaseInsensitiveStringMap remotes;
  bool failed = resources.allocFailed || remotes.allocFailed;
  for (auto it = aliasByToken_.begin(); it != aliasByToken_.end() && !failed; ++it) {
    auto resource = tokenToResource.find(it->key);
    if (resource != tokenToResource.end()) {
      failed = !resources.insert(resource->value, it->value).node;
      continue;
    }
    auto named = aliasesByName_.find(it->value);
    if (named != aliasesByName_.end() && !named->value.present)
      failed = !remotes.insert(it->key, it->value).node;
  }
  resourceToAlias.clear();
  remoteToAlias.clear();
  for (auto it = resources.begin(); it != resources.end() && !failed; ++it)
    failed = !resourceToAlias.insert(it->key, it->value).node;
  for (auto it = remotes.begin(); it != remotes.end() && !failed; ++it)
    failed = !remoteToAlias.insert(it->key, it->value).node;
  if (failed) {
    resourceToAlias.clear();
    remoteToAlias.clear();
    TAVEL_SET_STATUS(status, kStatusOutOfMemory);
  }
}
