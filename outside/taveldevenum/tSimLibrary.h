// The library's process-wide state: the live set of boards, the snapshot the
// enumerator shows between refreshes, the change listeners and the thread
// that calls them.
#pragma once

#include "outside/taveldevenum/tSimBoard.h"
#include "tavelsrv/device/iDeviceEnumerator.h"

class tSimLibrary;

// One device as the enumerator shows it until the next refresh. Its texts are
// copies, so they stay valid until then whatever happens to the board.
class tSimDeviceObject final : public iDevice {
 public:
  [[nodiscard]] static tSimDeviceObject* create(tSimLibrary& library, tSimBoard* board);
  static void destroy(tSimDeviceObject* object);

  const char* getString(u32 id) override;
  u32 number() override { return number_; }
  bool isPresent() override { return present_ != 0; }
  const char* secondaryName() override { return secondaryName_.cStr(); }
  const char* alias() override;
  void setAlias(const char* alias, u32 flags, iDevice** previousHolder, tStatus& status) override;
  IFpgaSession* openFpgaSession(u32 reserved, tStatus& status) override;

  tSimBoard* board() const { return board_; }
  // REQUIRES: the library's mutex held. Earlier answers of alias() stay valid.
  bool replaceAlias(const tString& alias);
  bool allocFailed() const;

  static void* operator new(std::size_t size) noexcept { return allocateMemory(size); }
  static void operator delete(void* memory) noexcept { freeOwnedBuffer(&memory); }

 private:
  tSimDeviceObject(tSimLibrary& library, tSimBoard* board);
  ~tSimDeviceObject();

  tSimLibrary& library_;
  tSimBoard* board_;
  u32 number_;
  u8 present_;
  tString string1_;
  tString token_;
  tString secondaryName_;
  tString* alias_;  // the current one is the last of aliases_
  tVector<tString*> aliases_;
};

class tSimLibrary {
 public:
  static tSimLibrary& instance();

  u32 initialize();
  u32 getAllVelDevices(iDeviceEnumerator** enumerator);
  void finalize();

  // The enumerator's operations.
  bool hasChanged();
  void refresh(tStatus& status);
  u32 count();
  iDevice* device(u32 index, tStatus& status);
  void addChangeListener(iChangeListener* listener, tStatus& status);
  void removeChangeListener(iChangeListener* listener);

  // Test control.
  i32 loadConfig(const char* path);
  u32 configErrorLine();
  i32 plugDevices(const char* text);
  i32 unplugDevice(u32 number);
  i32 setPresent(u32 number, u8 present);
  i32 renumberDevice(u32 from, u32 to);
  i32 setLibraryFault(u32 which, i32 code);
  u64 notificationCount();
  // A reference the caller gives back with releaseReference; null when no live
  // board has it.
  tSimBoard* retainBoard(u32 number);

  void setAliasOf(tSimDeviceObject* object, const char* alias, iDevice** previousHolder,
                  tStatus& status);
  tSimMutex& mutex() { return mutex_; }

  tSimLibrary();
  ~tSimLibrary();
  tSimLibrary(const tSimLibrary&) = delete;
  tSimLibrary& operator=(const tSimLibrary&) = delete;

 private:
  static void* threadMain(void* self);
  void notifyLoop();
  // Neither holds mutex_ while it joins.
  bool startThread();
  void stopThread();
  // REQUIRES: mutex_ held.
  void notifyChange();
  bool rebuildSnapshot();
  void clearLive();
  void clearSnapshot(tVector<tSimDeviceObject*>& snapshot);
  i32 addBoards(const tVector<tSimDeviceConfig>& configs, bool replace);
  i64 findLive(u32 number);

  tSimMutex lifecycle_;  // serialises initialize and finalize
  tSimMutex mutex_;
  tSimCondition changed_;
  u32 initialized_;
  tVector<tSimBoard*> live_;
  tVector<tSimDeviceObject*> snapshot_;
  u8 hasChanged_;
  tVector<iChangeListener*> listeners_;
  iChangeListener* calling_;
  pthread_t thread_;
  u8 threadRunning_;
  u8 stop_;
  u64 requested_;
  u64 delivered_;
  u64 notifications_;
  tVector<tSimDeviceConfig> pending_;
  u8 hasPending_;
  i32 faults_[3];
  u32 configErrorLine_;
};
