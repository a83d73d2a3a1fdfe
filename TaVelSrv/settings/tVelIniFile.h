// The host settings file: aliases, the device access list, recent devices and
// the numbers of the General section, reread under a lock that holds across
// processes at the start of every operation and rewritten after every change.
#pragma once

#include "TaVelSrv/devices/tDeviceRecord.h"
#include "TaVelSrv/seams/iHost.h"
#include "tabexa/internal/tFileDescriptor.h"
#include "tamur/tCaseInsensitiveStringMap.h"
#include "tamur/tVector.h"
#include "taorda/quarks/tMemory.h"
#include "taorda/quarks/tMutex.h"
#include "taorda/quarks/tThreadSafety.h"

class FileLockImpl;
class tIniText;
struct tIniSection;

// Resource name (or alias) to device record, ASCII case-insensitive keys.
class tDeviceRecordMap : public tMap<tString, tDeviceRecord, tCaseInsensitiveLess> {};

enum : u32 {
  kSettingsMajorVersion = 17,
  kSettingsMinorVersion = 0,
  kSettingsOldestCompatibleMajorVersion = 15,
  kSettingsOldestCompatibleMinorVersion = 0,
};

// The numeric host attributes that the settings file answers.
constexpr u64 kNumericSettingCount = 6;

// Full access for peers on this machine only; a fresh install must not open
// every device to the network.
constexpr const char kDefaultDeviceAccess[] = "+127.0.0.1";

enum : u32 {
  kSetAliasMove = 1,  // setAlias flag: take the alias from the token that holds it
};

// Beside the settings file: the file as it was before a rewrite that could
// not take it over whole.
constexpr const char kSettingsBackupExtension[] = ".bak";

// "Alias" and the decimal index: the section of the index-th alias.
constexpr u64 kAliasSectionNameSize = 32;
void aliasSectionName(u64 index, char (&out)[kAliasSectionNameSize]);

class tVelIniFile {
 public:
  tVelIniFile(const char* path, tStatus& status);
  virtual ~tVelIniFile();
  tVelIniFile(const tVelIniFile&) = delete;
  tVelIniFile& operator=(const tVelIniFile&) = delete;

  // The file carries the current version keys.
  [[nodiscard]] virtual bool isCurrentFormat(tStatus& status);
  // Rewrites an older file in the current format, once; devices maps the
  // present devices' resource names to their records.
  virtual void upgrade(const tDeviceRecordMap& devices, tStatus& status);
  virtual void getAliasByName(const tString& alias, tDeviceRecord& out, tStatus& status);
  virtual void getAliasByToken(const tDeviceRecord& record, tString& alias, tStatus& status);
  // An empty alias removes the alias of the record's token. An alias held by
  // another token is taken only with kSetAliasMove, else -52013 with
  // previousToken naming the holder.
  virtual void setAlias(const tString& alias, const tDeviceRecord& record, u32 flags,
                        tString& previousToken, tStatus& status);
  virtual void clearAliases(tStatus& status);
  virtual void getString(u32 attribute, tString& out, tStatus& status);
  // 0xFFFFFFFF on an error.
  [[nodiscard]] virtual u32 get32(u32 attribute, tStatus& status);
  virtual void setString(u32 attribute, const tString& text, tStatus& status);
  virtual void set32(u32 attribute, u32 value, tStatus& status);
  // Aliases of the present devices by resource name, and of remote resources by
  // their resource string; aliases of absent local devices are left out.
  virtual void readAliasMaps(const tCaseInsensitiveStringMap& tokenToResource,
                             tCaseInsensitiveStringMap& resourceToAlias,
                             tCaseInsensitiveStringMap& remoteToAlias, tStatus& status);
  // Saves a text to the settings path with the settings' save options.
  virtual void save(tIniText& ini, tStatus& status);

  const tString& path() const { return path_; }
  const tString& lockPath() const { return lockPath_; }
  const tString& backupPath() const { return backupPath_; }

  // C-heap objects, so a failed allocation answers null instead of throwing.
  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

 protected:
  // Also for the constructor, before the file is shared.
  void setDefaults(tStatus& status) TAVEL_REQUIRES(lock_);

 private:
  // One public operation: the lock for its whole length.
  class tOperation {
   public:
    tOperation(tVelIniFile& file, tStatus& status) : file_(file) {
      file_.lock(status);
      locked_ = !status.isError();
    }
    ~tOperation() {
      if (locked_) file_.unlock();
    }
    tOperation(const tOperation&) = delete;
    tOperation& operator=(const tOperation&) = delete;

    bool locked() const { return locked_; }

   private:
    tVelIniFile& file_;
    bool locked_;
  };

  void lock(tStatus& status);
  void unlock();
  // For an operation once its tOperation is locked(), which the analysis
  // cannot follow since the lock may fail.
  void assertLocked() const TAVEL_ASSERT_CAPABILITY(lock_) {}

  // keptSection as in tIniText: null keeps the keys of every section.
  void loadText(tStatus& status, const char* keptSection = nullptr) TAVEL_REQUIRES(lock_);
  void reload(tStatus& status) TAVEL_REQUIRES(lock_);
  // The reread of an operation that reads no alias: the same codes, since
  // reading the aliases fails only when memory runs out. Only the keys of
  // General are kept; the other sections are still listed, so a file without
  // General reads as it does in a full reload.
  void reloadGeneral(tStatus& status) TAVEL_REQUIRES(lock_);
  // What both reread before the aliases.
  void rereadGeneral(const char* keptSection, tStatus& status) TAVEL_REQUIRES(lock_);
  void readVersions(tStatus& status) TAVEL_REQUIRES(lock_);
  void readGeneral(tStatus& status) TAVEL_REQUIRES(lock_);
  void readAliases(tStatus& status) TAVEL_REQUIRES(lock_);
  // Fills the record of a section's alias from its token and Local flag;
  // false leaves the alias out.
  typedef bool (*tAliasRecordFill)(const tString& token, u8 local, const void* context,
                                   tDeviceRecord& record);
  // The alias maps become the aliases of the numbered sections, in their
  // order up to the first gap, with the records that fill makes.
  void forEachAliasSection(tAliasRecordFill fill, const void* context, tStatus& status)
      TAVEL_REQUIRES(lock_);
  void readAliasSection(tIniSection* section, tString& alias, tString& token, u8& local,
                        tStatus& status) TAVEL_REQUIRES(lock_);
  // out[i] is the section of the i-th alias, null where there is none.
  void findAliasSections(tVector<tIniSection*>& out, tStatus& status) TAVEL_REQUIRES(lock_);
  void migrateAliasesSection(const tDeviceRecordMap& devices, tStatus& status)
      TAVEL_REQUIRES(lock_);
  void migrateAliasSections(const tDeviceRecordMap& devices, tStatus& status) TAVEL_REQUIRES(lock_);
  void putAlias(const tString& alias, const tDeviceRecord& record, tStatus& status)
      TAVEL_REQUIRES(lock_);
  // Replaces what this class owns in the loaded text and saves it; the rest of
  // the text is kept. dropOldLayout also drops the old [Aliases] section.
  void write(u8 dropOldLayout, tStatus& status) TAVEL_REQUIRES(lock_);
  // Saves the loaded text with only one General key replaced (or removed when
  // value is empty), for a setter that repairs a value that does not read.
  void repairGeneralKey(const char* key, const char* value, u32 quote, tStatus& status)
      TAVEL_REQUIRES(lock_);
  // The reread failed on exactly the value this setter replaces.
  bool canRepair(const tStatus& reading, u8 isString, u32 attribute) const TAVEL_REQUIRES(lock_);
  // Replaces "<path>.bak" with the file as it is on disk, before a rewrite
  // that loses some of it, at most once per operation; a missing or empty
  // file has nothing to keep. With unlessWhole, a file that is exactly what
  // save writes for the text as read, all of whose alias sections were read,
  // loses nothing and is not copied.
  void keepFile(bool unlessWhole, tStatus& status) TAVEL_REQUIRES(lock_);
  // keepFile for a rewrite that drops what was read: always.
  void keepAsFound(tStatus& status) TAVEL_REQUIRES(lock_);
  bool isNewerFormat() const TAVEL_REQUIRES(lock_);
  void clearAliasMaps() TAVEL_REQUIRES(lock_);

  tString path_;
  tMutex lock_;
  tString lockPath_;
  tString backupPath_;
  tFileDescriptor lockFile_ TAVEL_GUARDED_BY(lock_);  // open while locked
  FileLockImpl* fileLock_ TAVEL_GUARDED_BY(lock_);    // null while unlocked
  tDeviceRecordMap aliasesByName_ TAVEL_GUARDED_BY(lock_);
  tCaseInsensitiveStringMap aliasByToken_ TAVEL_GUARDED_BY(lock_);
  tString deviceAccess_ TAVEL_GUARDED_BY(lock_);
  tString recentDevices_ TAVEL_GUARDED_BY(lock_);
  // The numbers of General, by the rows of the settings table.
  u32 numbers_[kNumericSettingCount] TAVEL_GUARDED_BY(lock_);
  u32 majorVersion_ TAVEL_GUARDED_BY(lock_);
  u32 minorVersion_ TAVEL_GUARDED_BY(lock_);
  u32 oldestCompatibleMajorVersion_ TAVEL_GUARDED_BY(lock_);
  u32 oldestCompatibleMinorVersion_ TAVEL_GUARDED_BY(lock_);
  // The text of the present operation's read, null between operations.
  tIniText* loaded_ TAVEL_GUARDED_BY(lock_);
  // The value that made the last read fail, by its setter's attribute.
  u32 badStringAttribute_ TAVEL_GUARDED_BY(lock_);
  u32 badNumberAttribute_ TAVEL_GUARDED_BY(lock_);
  // The last full reread skipped an alias section, which a rewrite drops.
  u8 aliasSectionsSkipped_ TAVEL_GUARDED_BY(lock_);
  // The present operation kept the file beside already.
  u8 kept_ TAVEL_GUARDED_BY(lock_);
};
