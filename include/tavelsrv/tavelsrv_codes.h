/* TaVelSrv status codes: the one table of them.
 *
 * A status word holds 0 for success, a negative code for an error and a
 * positive one for a warning. Each row gives the name callers use, the name
 * the library uses inside, the code, and its meaning in a line; the
 * user's guide lists the same rows (docs/status-codes.md), and a test
 * keeps the two alike. Codes in the -50000s that this library only passes on
 * come from the device side. */
#ifndef TAVELSRV_TAVELSRV_CODES_H
#define TAVELSRV_TAVELSRV_CODES_H

/* X(public name, internal name, code, meaning) */
#define TAVELSRV_STATUS_CODES(X)                                                                   \
  X(TAVELSRV_E_SETTINGS_FILE, kStatusSettingsFile, -6,                                             \
    "the settings file could not be read, parsed or changed")                                      \
  X(TAVELSRV_E_LEGACY_VERSION_UNKNOWN, kStatusLegacyVersionUnknown, -50001,                        \
    "an old server does not know the version request (taken as version 2.0, not reported)")        \
  X(TAVELSRV_E_NO_SUCH_SERVICE, kStatusNoSuchService, -50003,                                      \
    "an old server offers no such service (no host services before 2.4)")                          \
  X(TAVELSRV_E_DEVICE_NOT_FOUND, kStatusDeviceNotFound, -50300,                                    \
    "the device library found no device with that number")                                         \
  X(TAVELSRV_E_FIFO_TIMED_OUT, kStatusFifoTimedOut, -50400,                                        \
    "a FIFO read or write timed out; the element counts stay valid")                               \
  X(TAVELSRV_E_OUT_OF_MEMORY, kStatusOutOfMemory, -52000, "memory ran out")                        \
  X(TAVELSRV_E_NOT_IMPLEMENTED, kStatusNotImplemented, -52002,                                     \
    "the operation is not implemented here")                                                       \
  X(TAVELSRV_E_INTERNAL, kStatusInternal, -52003,                                                  \
    "an internal failure, or a bound of the library exceeded")                                     \
  X(TAVELSRV_E_INVALID_ARGUMENT, kStatusInvalidArgument, -52005,                                   \
    "an argument is not valid (a null output pointer, for one)")                                   \
  X(TAVELSRV_E_NO_SUCH_NAME, kStatusNoSuchName, -52006,                                            \
    "no named register or FIFO of that name or number")                                            \
  X(TAVELSRV_E_TIMED_OUT, kStatusTimedOut, -52007, "a wait timed out")                             \
  X(TAVELSRV_E_OS_FAULT, kStatusOsFault, -52008,                                                   \
    "the operating system refused (a thread, a lock, a file or the settings folder)")              \
  X(TAVELSRV_E_NOT_RUNNING, kStatusNotRunning, -52010,                                             \
    "the object is not running or not yet set up for this")                                        \
  X(TAVELSRV_E_PAST_END, kStatusPastEnd, -52012,                                                   \
    "the index lies past the last entry, or no device answered the probe")                         \
  X(TAVELSRV_E_NAME_USED, kStatusNameUsed, -52013, "the name is already in use")                   \
  X(TAVELSRV_E_WAIT_FAILED, kStatusWaitFailed, -52015, "a wait failed")                            \
  X(TAVELSRV_E_ALREADY_RUNNING, kStatusAlreadyRunning, -52016, "the thread is already running")    \
  X(TAVELSRV_E_WRONG_TARGET, kStatusWrongTarget, -61024,                                           \
    "the bitfile was compiled for another target than this device")                                \
  X(TAVELSRV_E_VI_ACCESS_TIMED_OUT, kStatusViAccessTimedOut, -61046,                               \
    "the FPGA program reports that a register access timed out (control bit 4)")                   \
  X(TAVELSRV_E_BITFILE_INVALID, kStatusBitfileInvalid, -61070,                                     \
    "the bitfile does not parse or lacks an element it needs")                                     \
  X(TAVELSRV_E_VI_ERROR_BIT_6, kStatusViErrorBit6, -61083,                                         \
    "the FPGA program reports an error (control bit 6)")                                           \
  X(TAVELSRV_E_BUSY_OTHER, kStatusBusyOther, -61141, "the device is in use by another program")    \
  X(TAVELSRV_E_BUSY_QUENDRA, kStatusBusyQuendra, -61200, "the device is in use by Quendra")        \
  X(TAVELSRV_E_BUSY_SCAN_INTERFACE, kStatusBusyScanInterface, -61201,                              \
    "the device is in Scan Interface programming mode")                                            \
  X(TAVELSRV_E_BUSY_FPGA_INTERFACE, kStatusBusyFpgaInterface, -61202,                              \
    "the device is in use through the FPGA interface")                                             \
  X(TAVELSRV_E_BUSY_INTERACTIVE, kStatusBusyInteractive, -61203,                                   \
    "the device is in use interactively")                                                          \
  X(TAVELSRV_E_BUSY_EMULATION, kStatusBusyEmulation, -61204, "the device is in use for emulation") \
  X(TAVELSRV_E_PARENT_SHARED, kStatusParentShared, -61205,                                         \
    "another name of the same parent holds an index")                                              \
  X(TAVELSRV_E_PARENT_NOT_SHARED, kStatusParentNotShared, -61206,                                  \
    "no other name has the same parent")                                                           \
  X(TAVELSRV_E_RESET_IMPLICIT_ENABLE_REMOVAL, kStatusResetImplicitEnableRemoval, -61211,           \
    "no reset: the bitfile allows implicit enable removal")                                        \
  X(TAVELSRV_E_ABORT_IMPLICIT_ENABLE_REMOVAL, kStatusAbortImplicitEnableRemoval, -61212,           \
    "no abort: the bitfile allows implicit enable removal")                                        \
  X(TAVELSRV_E_CLOSE_RESET_IMPLICIT_ENABLE_REMOVAL, kStatusCloseResetImplicitEnableRemoval,        \
    -61213, "closed without the reset asked for: the bitfile allows implicit enable removal")      \
  X(TAVELSRV_E_ENABLE_REMOVED, kStatusEnableRemoved, -61214,                                       \
    "the FPGA program is not running and its enable was removed")                                  \
  X(TAVELSRV_E_STOPPED_IMPLICIT_ENABLE_REMOVAL, kStatusStoppedImplicitEnableRemoval, -61215,       \
    "the FPGA program stopped by itself (implicit enable removal)")                                \
  X(TAVELSRV_E_VI_ERROR_BIT_7, kStatusViErrorBit7, -61216,                                         \
    "the FPGA program reports an error (control bit 7)")                                           \
  X(TAVELSRV_E_BUSY_CONFIGURATION, kStatusBusyConfiguration, -61252,                               \
    "the device is being configured")                                                              \
  X(TAVELSRV_E_CLOSE_RESET_NOT_SUPPORTED, kStatusCloseResetNotSupported, -61253,                   \
    "closed without the reset asked for: the bitfile does not support reset")                      \
  X(TAVELSRV_E_STOPPED_RUN_RESTRICTED, kStatusStoppedRunRestricted, -61254,                        \
    "the FPGA program stopped by itself while its run was restricted")                             \
  X(TAVELSRV_E_NOT_RUNNING_IN_TIME, kStatusNotRunningInTime, -61499,                               \
    "the FPGA program did not start running in time")                                              \
  X(TAVELSRV_E_RESTRICTED_ACCESS, kStatusRestrictedAccess, -63033,                                 \
    "refused: the peer has restricted access")                                                     \
  X(TAVELSRV_E_NOT_ACCEPTED, kStatusNotAccepted, -63034,                                           \
    "the request is not one the receiver takes (not compilation results, an old server)")          \
  X(TAVELSRV_E_WINDOW_FAULT, kStatusWindowFault, -63036,                                           \
    "a register access outside the mapped register window; nothing was touched")                   \
  X(TAVELSRV_E_RPC_OPEN_FAILED, kStatusRpcOpenFailed, -63040,                                      \
    "the connection to the server could not be opened")                                            \
  X(TAVELSRV_E_NAME_LOOKUP_FAILED, kStatusNameLookupFailed, -63042,                                \
    "the name of a peer could not be looked up")                                                   \
  X(TAVELSRV_E_RPC_CALL_FAILED, kStatusRpcCallFailed, -63043,                                      \
    "the connection to the server could not carry a call")                                         \
  X(TAVELSRV_E_RPC_NO_ENDPOINT, kStatusRpcNoEndpoint, -63044,                                      \
    "the server could not be reached on the port asked for")                                       \
  X(TAVELSRV_E_BUFFER_TOO_SMALL, kStatusBufferTooSmall, -63080,                                    \
    "the buffer is too small; grow it to the size reported + 1 and ask again")                     \
  X(TAVELSRV_E_FILE_UNREADABLE, kStatusFileUnreadable, -63101, "the file cannot be read")          \
  X(TAVELSRV_E_WRONG_SIGNATURE, kStatusWrongSignature, -63106,                                     \
    "the signature is missing or differs from the bitfile's")                                      \
  X(TAVELSRV_E_BITFILE_VERSION, kStatusBitfileVersionUnsupported, -63107,                          \
    "the bitfile's version is not supported, or it lacks the patch its target needs")              \
  X(TAVELSRV_E_VI_INVALID, kStatusViInvalid, -63150, "the FPGA program is in the invalid state")   \
  X(TAVELSRV_E_CREATED_TWICE, kStatusCreatedTwice, -63151,                                         \
    "a process-wide object was created or registered twice")                                       \
  X(TAVELSRV_E_NOTHING_REGISTERED, kStatusNothingRegistered, -63152,                               \
    "nothing is registered or present")                                                            \
  X(TAVELSRV_E_INVALID_ALIAS_NAME, kStatusInvalidAliasName, -63180, "not a valid alias name")      \
  X(TAVELSRV_E_NO_SUCH_ALIAS, kStatusNoSuchAlias, -63181, "the name is no alias of that host")     \
  X(TAVELSRV_E_INVALID_ACCESS_ENTRY, kStatusInvalidAccessEntry, -63182,                            \
    "an entry of the device access list is not valid")                                             \
  X(TAVELSRV_E_INVALID_PORT, kStatusInvalidPort, -63183, "not a valid server port")                \
  X(TAVELSRV_E_CHILD_DEVICES_NOT_READY, kStatusChildDevicesNotReady, -63184,                       \
    "the child devices did not become ready in time")                                              \
  X(TAVELSRV_E_FILTER_NOT_SUPPORTED, kStatusFilterNotSupported, -63189,                            \
    "device-name filters are not supported")                                                       \
  X(TAVELSRV_E_INVALID_RESOURCE, kStatusInvalidResource, -63192,                                   \
    "the resource is not valid or not of the kind asked for")                                      \
  X(TAVELSRV_E_NOT_AVAILABLE, kStatusNotAvailable, -63193,                                         \
    "the operation is not available on this session")                                              \
  X(TAVELSRV_E_PEER_TOO_OLD, kStatusPeerTooOld, -63194, "the peer's version cannot do it")         \
  X(TAVELSRV_E_INVALID_SESSION, kStatusInvalidSession, -63195,                                     \
    "not a valid session: no such session, a closed one, or the null session")                     \
  X(TAVELSRV_E_UNSUPPORTED_VALUE, kStatusUnsupportedValue, -63196,                                 \
    "a value that the receiver does not support")                                                  \
  X(TAVELSRV_E_VALUE_OUT_OF_RANGE, kStatusValueOutOfRange, -63197, "a value out of range")         \
  X(TAVELSRV_E_UNKNOWN_OPERATION, kStatusUnknownOperation, -63199,                                 \
    "the server does not serve that request")                                                      \
  X(TAVELSRV_E_HANDLES_NOT_INITIALIZED, kStatusHandlesNotInitialized, -63220,                      \
    "the session-handle library is not initialized")                                               \
  X(TAVELSRV_E_NO_FREE_HANDLE, kStatusNoFreeHandle, -63221, "every session handle is handed out")  \
  X(TAVELSRV_E_HANDLE_NOT_LIVE, kStatusHandleNotLive, -63222,                                      \
    "the session handle is not live: never handed out, stale or given back")                       \
  X(TAVELSRV_E_HANDLE_NULL_OUTPUT, kStatusHandleNullOutput, -63223,                                \
    "the session-handle library was given a null output pointer")                                  \
  X(TAVELSRV_W_RESTRICTED_SESSION, kWarningRestrictedSession, 63033,                               \
    "the session is served with restricted access")                                                \
  X(TAVELSRV_W_IRQ_TIMED_OUT, kWarningIrqTimedOut, 63073,                                          \
    "an interrupt wait ended without an interrupt")                                                \
  X(TAVELSRV_W_FLAGGED_ITEM, kWarningFlaggedItem, 63185,                                           \
    "an access through a named register that is flagged")                                          \
  X(TAVELSRV_W_SEGMENT_GROWN, kWarningSegmentGrown, 63186,                                         \
    "the session was opened beyond the first table segment")                                       \
  X(TAVELSRV_W_RESOURCE_LOOKUP, kWarningResourceLookup, 63188,                                     \
    "the resource-string lookup found an entry (how its success is reported)")

#define TAVELSRV_STATUS_CODE_ENUMERATOR_(name, internal, code, meaning) name = (code),
enum { TAVELSRV_STATUS_CODES(TAVELSRV_STATUS_CODE_ENUMERATOR_) };
#undef TAVELSRV_STATUS_CODE_ENUMERATOR_

/* The public name of a code of the table ("TAVELSRV_E_INVALID_RESOURCE"), or
 * a null pointer for 0 and for a code that comes from elsewhere. */
static inline const char* tavelsrv_status_code_name(int code) {
  switch (code) {
#define TAVELSRV_STATUS_CODE_CASE_(name, internal, value, meaning) \
  case (value):                                                    \
    return #name;
    TAVELSRV_STATUS_CODES(TAVELSRV_STATUS_CODE_CASE_)
#undef TAVELSRV_STATUS_CODE_CASE_
    default:
      return 0;
  }
}

#endif
