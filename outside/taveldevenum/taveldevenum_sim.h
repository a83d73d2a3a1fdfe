/* Test control of the simulated boards in libtaveldevenum.so. Plain C, so a
   test or a demo in either language reaches it with dlsym on the loaded copy.
   Devices are named by their number n (resource name "VEL" n). Every call is
   safe from any thread. Results are 0 or a negative status code. */
#ifndef TAVELDEVENUM_SIM_H
#define TAVELDEVENUM_SIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAVELDEVENUM_SIM_EXPORT __attribute__((visibility("default")))

/* Operation numbers in the call log and in fault injection: the slot of the
   device-session operation. */
enum {
  TAVELDEVENUM_SIM_OP_GET_STRING = 1,
  TAVELDEVENUM_SIM_OP_GET32 = 2,
  TAVELDEVENUM_SIM_OP_SET_STRING = 3,
  TAVELDEVENUM_SIM_OP_SET32 = 4,
  TAVELDEVENUM_SIM_OP_DOWNLOAD = 5,
  TAVELDEVENUM_SIM_OP_RESET = 6,
  TAVELDEVENUM_SIM_OP_CONFIG_ADD_INPUT = 7,
  TAVELDEVENUM_SIM_OP_CONFIG_ADD_OUTPUT = 8,
  TAVELDEVENUM_SIM_OP_CONFIG_SET = 9,
  TAVELDEVENUM_SIM_OP_EVENT_ENABLE = 10,
  TAVELDEVENUM_SIM_OP_EVENT_DISABLE = 11,
  TAVELDEVENUM_SIM_OP_EVENT_WAIT = 12,
  TAVELDEVENUM_SIM_OP_FIFO_CONFIG = 13,
  TAVELDEVENUM_SIM_OP_FIFO_START = 14,
  TAVELDEVENUM_SIM_OP_FIFO_STOP = 15,
  TAVELDEVENUM_SIM_OP_FIFO_READ = 16,
  TAVELDEVENUM_SIM_OP_FIFO_WRITE = 17,
  TAVELDEVENUM_SIM_OP_FIFO_ACQUIRE = 18,
  TAVELDEVENUM_SIM_OP_FIFO_RELEASE = 19,
  TAVELDEVENUM_SIM_OP_FIFO_STOP_ALL = 20,
  TAVELDEVENUM_SIM_OP_RESERVED20 = 21,
  TAVELDEVENUM_SIM_OP_READ_BLOCK = 22,
  TAVELDEVENUM_SIM_OP_WRITE_BLOCK = 23,
  TAVELDEVENUM_SIM_OP_PEEK64 = 24,
  TAVELDEVENUM_SIM_OP_PEEK32 = 25,
  TAVELDEVENUM_SIM_OP_PEEK16 = 26,
  TAVELDEVENUM_SIM_OP_PEEK8 = 27,
  TAVELDEVENUM_SIM_OP_POKE64 = 28,
  TAVELDEVENUM_SIM_OP_POKE32 = 29,
  TAVELDEVENUM_SIM_OP_POKE16 = 30,
  TAVELDEVENUM_SIM_OP_POKE8 = 31,
  TAVELDEVENUM_SIM_OP_WINDOW_SIZE = 32,
  TAVELDEVENUM_SIM_OP_MAP_WINDOW = 33,
  TAVELDEVENUM_SIM_OP_IRQ_RESERVE = 34,
  TAVELDEVENUM_SIM_OP_IRQ_UNRESERVE = 35,
  TAVELDEVENUM_SIM_OP_IRQ_WAIT = 36,
  TAVELDEVENUM_SIM_OP_INVOKE0 = 38,
  TAVELDEVENUM_SIM_OP_INVOKE1 = 39
};

/* Matches any attribute in taveldevenum_sim_injectFault. */
#define TAVELDEVENUM_SIM_ANY_ATTRIBUTE 0xFFFFFFFFu

/* One entry of the call log. Peeks and block reads are logged only while
   taveldevenum_sim_logReads is on (the run logic polls the control register);
   every other operation is, in order. */
typedef struct {
  uint32_t operation; /* TAVELDEVENUM_SIM_OP_* */
  uint32_t argument;  /* attribute, offset or channel; 0 when the operation has
                         none */
  uint64_t value;     /* value written, length of a text, count; 0 otherwise */
  uint32_t timeout;   /* FIFO transfers and interrupt waits: the time-out in ms
                         they were given; 0 otherwise */
  uint32_t reserved;  /* 0 */
} taveldevenum_sim_log_record;

/* Library-level faults: the code that the entry point returns next. */
enum {
  TAVELDEVENUM_SIM_FAULT_INITIALIZE = 0,
  TAVELDEVENUM_SIM_FAULT_LISTING = 1, /* taveldevenum_getAllVelDevices */
  TAVELDEVENUM_SIM_FAULT_REFRESH = 2  /* iDeviceEnumerator::refresh */
};

/* Kinds of objects counted by taveldevenum_sim_liveObjects. */
enum {
  TAVELDEVENUM_SIM_LIVE_BOARDS = 0,
  TAVELDEVENUM_SIM_LIVE_DEVICE_SESSIONS = 1,
  TAVELDEVENUM_SIM_LIVE_TYPED_SESSIONS = 2,
  TAVELDEVENUM_SIM_LIVE_DEVICE_OBJECTS = 3
};

/* Control-register program states (bits 1-0). */
enum {
  TAVELDEVENUM_SIM_STATE_IDLE = 0,
  TAVELDEVENUM_SIM_STATE_INVALID = 1,
  TAVELDEVENUM_SIM_STATE_RUNNING = 2,
  TAVELDEVENUM_SIM_STATE_STOPPED = 3
};

typedef struct {
  uint32_t depth;       /* granted depth in elements */
  uint32_t elementSize; /* bytes */
  uint32_t typeCode;
  uint32_t widthBits;
  uint32_t hostToTarget; /* 1 for a host-to-target FIFO */
  uint32_t started;
  uint32_t filled; /* elements waiting in the ring */
  uint32_t baseAddress;
} taveldevenum_sim_fifo_info;

/* ---- device set ---- */
/* Reads a configuration file; before initialize it is the set the next
   initialize starts with, afterwards it replaces the live set (a change).
   A bad file changes nothing; taveldevenum_sim_configErrorLine tells where. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_loadConfig(const char* path);
/* 1-based line of the last refused configuration, 0 when the file could not be
 * read. */
TAVELDEVENUM_SIM_EXPORT uint32_t taveldevenum_sim_configErrorLine(void);
/* Adds the devices of a configuration text (same format), replacing devices
   with the same numbers; a change. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_plugDevices(const char* configText);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_unplugDevice(uint32_t number);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setPresent(uint32_t number, uint8_t present);
/* Gives a device a new number; its token (string 2) and its state stay. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_renumberDevice(uint32_t from, uint32_t to);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setLibraryFault(uint32_t which, int32_t code);
TAVELDEVENUM_SIM_EXPORT uint32_t taveldevenum_sim_liveObjects(uint32_t kind);
/* Change notifications handed to listeners so far. */
TAVELDEVENUM_SIM_EXPORT uint64_t taveldevenum_sim_notificationCount(void);

/* ---- state ---- */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_getAttribute(uint32_t device, uint32_t attribute,
                                                              uint32_t* value);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setAttribute(uint32_t device, uint32_t attribute,
                                                              uint32_t value);
/* Copies at most size - 1 bytes and a NUL; *length (may be null) gets the full
 * length. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_getStringAttribute(uint32_t device,
                                                                    uint32_t attribute,
                                                                    char* buffer, uint32_t size,
                                                                    uint32_t* length);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setStringAttribute(uint32_t device,
                                                                    uint32_t attribute,
                                                                    const char* text);
/* Raw register-file access without any side effect of the board. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_readRegisters(uint32_t device, uint32_t offset,
                                                               void* buffer, uint32_t size);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_writeRegisters(uint32_t device, uint32_t offset,
                                                                const void* buffer, uint32_t size);
/* Bitstream and bitfile XML of the last download; *length gets the full size.
 */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_getDownload(uint32_t device, uint32_t which,
                                                             void* buffer, uint32_t size,
                                                             uint32_t* length);
TAVELDEVENUM_SIM_EXPORT uint32_t taveldevenum_sim_downloadCount(uint32_t device);

/* ---- the FPGA program ---- */
/* Sets the control register's state bits and error bits (4, 6, 7); error bits
   stay until the test clears them, also across resets. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setControl(uint32_t device, uint32_t state,
                                                            uint32_t errorBits);
/* Delay from a run write to the running state, and time after which a running
   program stops by itself (0: never). */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setRunTiming(uint32_t device, uint32_t runDelayMs,
                                                              uint32_t selfStopMs);
/* After a reset, attribute 79 reads 0 for this long. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setChildDelay(uint32_t device, uint32_t delayMs);

/* ---- interrupts and events ---- */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_raiseIrq(uint32_t device, uint32_t irqs);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_getAssertedIrqs(uint32_t device, uint32_t* irqs);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_signalEvent(uint32_t device, uint32_t event);

/* ---- FIFOs ---- */
/* Puts count elements into a target-to-host FIFO; all or nothing (-50400 when
 * they do not fit). */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_feedFifo(uint32_t device, uint32_t channel,
                                                          const void* data, uint32_t count);
/* Takes up to count elements out of a host-to-target FIFO. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_drainFifo(uint32_t device, uint32_t channel,
                                                           void* data, uint32_t count,
                                                           uint32_t* drained);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_getFifoInfo(uint32_t device, uint32_t channel,
                                                             taveldevenum_sim_fifo_info* info);
/* The program copies what the host writes to FIFO from into FIFO to (element
   sizes must agree); from = to = 0xFFFFFFFF ends every loopback. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setLoopback(uint32_t device, uint32_t from,
                                                             uint32_t to);
/* The program keeps a target-to-host FIFO full with the counter start, start+1,
 * ... */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setCounterFeeder(uint32_t device, uint32_t channel,
                                                                  uint8_t on, uint64_t start);
/* The next count reads, writes or acquires of the channel time out at once. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_timeOutFifo(uint32_t device, uint32_t channel,
                                                             uint32_t count);

/* ---- faults and the call log ---- */
/* The next count calls (0: every call until cleared) of operation on attribute
   (or TAVELDEVENUM_SIM_ANY_ATTRIBUTE) report code and do nothing else. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_injectFault(uint32_t device, uint32_t operation,
                                                             uint32_t attribute, int32_t code,
                                                             uint32_t count);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_clearFaults(uint32_t device);
/* Nonzero: getDeviceSession hands out no session (negative: also reports the
 * code). */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_setSessionFault(uint32_t device, int32_t code);
/* Copies up to capacity records from the start of the log; returns how many the
 * log holds. */
TAVELDEVENUM_SIM_EXPORT uint32_t taveldevenum_sim_readLog(uint32_t device,
                                                          taveldevenum_sim_log_record* records,
                                                          uint32_t capacity);
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_clearLog(uint32_t device);
/* Nonzero: peeks and block reads enter the log too, for a test that must see
   whether a read reached the board at all. Off on a fresh board. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_logReads(uint32_t device, uint8_t on);
/* Arguments of the last invoke1. */
TAVELDEVENUM_SIM_EXPORT int32_t taveldevenum_sim_lastInvoke1(uint32_t device, uint32_t* value);

#ifdef __cplusplus
}
#endif

#endif
