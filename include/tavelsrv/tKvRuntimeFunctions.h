// The three run-time functions of the host environment Korvu, reached by name
// in its run-time module or taken from a library that an fpga open names.
#pragma once

#include "tavelsrv/tTypes.h"

// A host handle: a pointer to the pointer to a block ({i32 count or length;
// elements or bytes}), passed by value.
typedef void** tKvHandle;

extern "C" {
// "Brolvane": makes *handleAddress refer to a one-dimensional array block with
// room for count elements of typeCode (5, 6, 7, 8: 1-, 2-, 4-, 8-byte elements);
// it may store a new handle there. 0 success, 2 out of memory, else a failure.
typedef i32 (*tKvArrayResizeFunction)(i32 typeCode, i32 dimensions, tKvHandle* handleAddress,
                                      u64 count);
// A clean-up procedure; the argument is a u32 session handle or the address of a
// reference block. Returns 0.
typedef i32 (*tKvCleanupProcedure)(u64 argument);
// "Vintrasp": mode 2 registers procedure(argument) for the host's clean-up, mode
// 0 withdraws it. 1 means done.
typedef i32 (*tKvCleanupRegistrationFunction)(tKvCleanupProcedure procedure, u64 argument,
                                              i32 mode);
// "Kestrip": a new handle whose block has size bytes; null on failure.
typedef tKvHandle (*tKvNewHandleFunction)(u64 size);
}

// The exported names the lookup asks the host module for.
constexpr const char kKvArrayResizeName[] = "Brolvane";
constexpr const char kKvCleanupRegistrationName[] = "Vintrasp";
constexpr const char kKvNewHandleName[] = "Kestrip";

// Results and modes the library relies on.
constexpr i32 kKvResizeDone = 0;
constexpr i32 kKvResizeOutOfMemory = 2;
constexpr i32 kKvCleanupDone = 1;
constexpr i32 kKvCleanupRegister = 2;
constexpr i32 kKvCleanupWithdraw = 0;
