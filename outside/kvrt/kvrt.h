/* Stand-in of the host environment's run-time module (libkvrt.so, and the same
   code as libkvffrt.so): the three run-time functions over host handles, the
   markers a run-time module carries, and a test control reached with dlsym on
   the loaded copy. Every copy keeps state of its own. Every call is safe from
   any thread. */
#ifndef KVRT_H
#define KVRT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVRT_EXPORT __attribute__((visibility("default")))

/* Markers: the run-time's version word, and a second marker a host program
   may carry instead. Writable, so a test can give one copy another version. */
KVRT_EXPORT extern uint32_t gKVRTVersion;
KVRT_EXPORT extern uint32_t Ulmerand;

/* A host handle is a pointer to the pointer to a block: {i32 count; elements}
   with elements at offset 4, or 8 for eight-byte elements; strings are arrays
   of one-byte elements. Type codes 5, 6, 7, 8: 1-, 2-, 4-, 8-byte elements. */
KVRT_EXPORT int32_t Brolvane(int32_t typeCode, int32_t dimensions, void*** handleAddress,
                             uint64_t count);
/* Mode 2 registers procedure(argument) for the clean-up, mode 0 withdraws the
   registration; 1 means done, 0 that nothing was registered or withdrawn. */
KVRT_EXPORT int32_t Vintrasp(int32_t (*procedure)(uint64_t), uint64_t argument, int32_t mode);
/* A new handle whose block has size bytes (zeroed); null on failure. */
KVRT_EXPORT void** Kestrip(uint64_t size);

/* Test control. */
enum {
  KVRT_TEST_RESIZE = 0,
  KVRT_TEST_REGISTER = 1,
  KVRT_TEST_WITHDRAW = 2,
  KVRT_TEST_NEW_HANDLE = 3
};
/* Makes every later call of the function answer result without doing
   anything (for KVRT_TEST_NEW_HANDLE any result means null). */
KVRT_EXPORT void kvrt_test_forceResult(int32_t function, int32_t result);
/* Nonzero: a resize hands out a new handle and frees the old one. */
KVRT_EXPORT void kvrt_test_setResizeMoves(int32_t moves);
/* Runs every registered procedure once, as the environment does when it
   cleans up, and forgets the registrations; returns how many ran. */
KVRT_EXPORT int32_t kvrt_test_runCleanup(void);
KVRT_EXPORT int32_t kvrt_test_registrations(void);
KVRT_EXPORT int32_t kvrt_test_liveHandles(void);
/* Calls of Brolvane, Vintrasp and Kestrip so far. */
KVRT_EXPORT int32_t kvrt_test_calls(void);
/* A counted string of length bytes (and a NUL behind them, not counted). */
KVRT_EXPORT void** kvrt_test_newString(const char* bytes, uint32_t length);
/* An array of count zeroed elements of typeCode, its count written. */
KVRT_EXPORT void** kvrt_test_newArray(int32_t typeCode, uint32_t count);
/* Frees a handle of this copy (with the handles of this copy that an array
   of eight-byte elements holds); 0, or -1 for a handle this copy does not
   know. */
KVRT_EXPORT int32_t kvrt_test_freeHandle(void** handle);
/* Frees every handle and registration and ends every forced result. */
KVRT_EXPORT void kvrt_test_reset(void);

#ifdef __cplusplus
}
#endif

#endif
