/*
 * Plain C entry points through which a test steers the simulated boards. They keep no state of
 * their own: calls that change the device set or library-wide settings go to the tSimLibrary
 * instance, while calls on one device look its board up by number and forward to a test method of
 * that board. The board is held by a reference for the length of the call, so another thread that
 * unplugs the device meanwhile cannot destroy it under the call.
 */
#include "outside/taveldevenum/taveldevenum_sim.h"

#include "outside/taveldevenum/tSimLibrary.h"
#include "tavelsrv/device/tSessionCodes.h"

namespace {

// Holds a reference to a live board for one call.
class tBoardRef {
 public:
  // The lookup and the taking of the reference are one library call. board_ is null when it yields
  // no board, so test the object before using the arrow operator.
  explicit tBoardRef(u32 number) : board_(tSimLibrary::instance().retainBoard(number)) {}
  ~tBoardRef() {
    if (board_) board_->releaseReference();
  }
  // A copy would give the same reference back twice.
  tBoardRef(const tBoardRef&) = delete;
  tBoardRef& operator=(const tBoardRef&) = delete;
  tSimBoard* operator->() const { return board_; }
  explicit operator bool() const { return board_ != nullptr; }

 private:
  tSimBoard* board_;
};

}  // namespace

// Forms the whole body of a function, since it declares a local and ends in a return. The result
// is computed before the local is destroyed, so the reference lasts until the board call has
// finished. Without a board the call expression is not evaluated at all.
#define TAVEL_SIM_ON_BOARD(device, call) \
  tBoardRef board(device);               \
  return board ? board->call : kStatusInvalidResource

extern "C" {

int32_t taveldevenum_sim_loadConfig(const char* path) {
  return tSimLibrary::instance().loadConfig(path);
}
uint32_t taveldevenum_sim_configErrorLine(void) {
  return tSimLibrary::instance().configErrorLine();
}
int32_t taveldevenum_sim_plugDevices(const char* configText) {
  return tSimLibrary::instance().plugDevices(configText);
}
int32_t taveldevenum_sim_unplugDevice(uint32_t number) {
  return tSimLibrary::instance().unplugDevice(number);
}
int32_t taveldevenum_sim_setPresent(uint32_t number, uint8_t present) {
  return tSimLibrary::instance().setPresent(number, present);
}
int32_t taveldevenum_sim_renumberDevice(uint32_t from, uint32_t to) {
  return tSimLibrary::instance().renumberDevice(from, to);
}
int32_t taveldevenum_sim_setLibraryFault(uint32_t which, int32_t code) {
  return tSimLibrary::instance().setLibraryFault(which, code);
}
uint32_t taveldevenum_sim_liveObjects(uint32_t kind) {
  // The valid kinds are 0 to 3, the indexes of the counter array; kind 4 or above answers 0
  // instead of reading past them. The counters belong to no board, so they can still be read after
  // every device is unplugged.
  return kind < 4 ? gSimLiveObjects[kind].load() : 0;
}
uint64_t taveldevenum_sim_notificationCount(void) {
  return tSimLibrary::instance().notificationCount();
}

int32_t taveldevenum_sim_getAttribute(uint32_t device, uint32_t attribute, uint32_t* value) {
  // For an unknown device *value keeps what the caller put there, so check the result first. The
  // same goes for the other output parameters in the functions below that use this macro.
  TAVEL_SIM_ON_BOARD(device, testGetAttribute(attribute, value));
}
int32_t taveldevenum_sim_setAttribute(uint32_t device, uint32_t attribute, uint32_t value) {
  TAVEL_SIM_ON_BOARD(device, testSetAttribute(attribute, value));
}
int32_t taveldevenum_sim_getStringAttribute(uint32_t device, uint32_t attribute, char* buffer,
                                            uint32_t size, uint32_t* length) {
  TAVEL_SIM_ON_BOARD(device, testGetString(attribute, buffer, size, length));
}
int32_t taveldevenum_sim_setStringAttribute(uint32_t device, uint32_t attribute, const char* text) {
  TAVEL_SIM_ON_BOARD(device, testSetString(attribute, text));
}
int32_t taveldevenum_sim_readRegisters(uint32_t device, uint32_t offset, void* buffer,
                                       uint32_t size) {
  TAVEL_SIM_ON_BOARD(device, testRegisters(offset, buffer, size, false));
}
int32_t taveldevenum_sim_writeRegisters(uint32_t device, uint32_t offset, const void* buffer,
                                        uint32_t size) {
  // Reads and writes share testRegisters, whose last argument picks the direction. Its buffer
  // parameter is not const because a read fills it, hence the cast here.
  TAVEL_SIM_ON_BOARD(device, testRegisters(offset, const_cast<void*>(buffer), size, true));
}
int32_t taveldevenum_sim_getDownload(uint32_t device, uint32_t which, void* buffer, uint32_t size,
                                     uint32_t* length) {
  TAVEL_SIM_ON_BOARD(device, testGetDownload(which, buffer, size, length));
}
uint32_t taveldevenum_sim_downloadCount(uint32_t device) {
  tBoardRef board(device);
  // The result is a count, not a status, so an unknown device looks the same as a board without
  // downloads.
  return board ? board->testDownloadCount() : 0;
}
int32_t taveldevenum_sim_setControl(uint32_t device, uint32_t state, uint32_t errorBits) {
  TAVEL_SIM_ON_BOARD(device, testSetControl(state, errorBits));
}
int32_t taveldevenum_sim_setRunTiming(uint32_t device, uint32_t runDelayMs, uint32_t selfStopMs) {
  TAVEL_SIM_ON_BOARD(device, testSetRunTiming(runDelayMs, selfStopMs));
}
int32_t taveldevenum_sim_setChildDelay(uint32_t device, uint32_t delayMs) {
  TAVEL_SIM_ON_BOARD(device, testSetChildDelay(delayMs));
}
int32_t taveldevenum_sim_raiseIrq(uint32_t device, uint32_t irqs) {
  TAVEL_SIM_ON_BOARD(device, testRaiseIrq(irqs));
}
int32_t taveldevenum_sim_getAssertedIrqs(uint32_t device, uint32_t* irqs) {
  TAVEL_SIM_ON_BOARD(device, testAssertedIrqs(irqs));
}
int32_t taveldevenum_sim_signalEvent(uint32_t device, uint32_t event) {
  TAVEL_SIM_ON_BOARD(device, testSignalEvent(event));
}
int32_t taveldevenum_sim_feedFifo(uint32_t device, uint32_t channel, const void* data,
                                  uint32_t count) {
  TAVEL_SIM_ON_BOARD(device, testFeedFifo(channel, data, count));
}
int32_t taveldevenum_sim_drainFifo(uint32_t device, uint32_t channel, void* data, uint32_t count,
                                   uint32_t* drained) {
  // count is in elements and no byte size is passed, so data needs room for count times the
  // channel's elementSize: 100 elements of 8 bytes take 800 bytes.
  TAVEL_SIM_ON_BOARD(device, testDrainFifo(channel, data, count, drained));
}
int32_t taveldevenum_sim_getFifoInfo(uint32_t device, uint32_t channel,
                                     taveldevenum_sim_fifo_info* info) {
  TAVEL_SIM_ON_BOARD(device, testFifoInfo(channel, info));
}
int32_t taveldevenum_sim_setLoopback(uint32_t device, uint32_t from, uint32_t to) {
  TAVEL_SIM_ON_BOARD(device, testSetLoopback(from, to));
}
int32_t taveldevenum_sim_setCounterFeeder(uint32_t device, uint32_t channel, uint8_t on,
                                          uint64_t start) {
  TAVEL_SIM_ON_BOARD(device, testSetCounterFeeder(channel, on, start));
}
int32_t taveldevenum_sim_timeOutFifo(uint32_t device, uint32_t channel, uint32_t count) {
  TAVEL_SIM_ON_BOARD(device, testTimeOutFifo(channel, count));
}
int32_t taveldevenum_sim_injectFault(uint32_t device, uint32_t operation, uint32_t attribute,
                                     int32_t code, uint32_t count) {
  TAVEL_SIM_ON_BOARD(device, testInjectFault(operation, attribute, code, count));
}
int32_t taveldevenum_sim_clearFaults(uint32_t device) {
  TAVEL_SIM_ON_BOARD(device, testClearFaults());
}
int32_t taveldevenum_sim_setSessionFault(uint32_t device, int32_t code) {
  // The effect shows in tSimTypedSession::getDeviceSession, which asks the board before it creates
  // a session. Sessions already handed out are not what this setting refuses.
  TAVEL_SIM_ON_BOARD(device, testSetSessionFault(code));
}
uint32_t taveldevenum_sim_readLog(uint32_t device, taveldevenum_sim_log_record* records,
                                  uint32_t capacity) {
  tBoardRef board(device);
  // The result may exceed capacity: with 25 records in the log and room for 10, 10 are copied and
  // 25 is returned. Limit any loop over records to the smaller of the two. An unknown device gives
  // 0, like an empty log.
  return board ? board->testReadLog(records, capacity) : 0;
}
int32_t taveldevenum_sim_clearLog(uint32_t device) { TAVEL_SIM_ON_BOARD(device, testClearLog()); }
int32_t taveldevenum_sim_logReads(uint32_t device, uint8_t on) {
  TAVEL_SIM_ON_BOARD(device, testLogReads(on));
}
int32_t taveldevenum_sim_lastInvoke1(uint32_t device, uint32_t* value) {
  TAVEL_SIM_ON_BOARD(device, testLastInvoke1(value));
}

}  // extern "C"
