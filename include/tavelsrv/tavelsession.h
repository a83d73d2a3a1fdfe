/* Session-handle library: hands out the u32 handles that the session table
 * maps to its entries. Usable from C and C++.
 *
 * Handle bits: 31-16 index (0 to 65535), 15-12 zero, 11-0 tag (1 to 4095).
 * A tag is never 0, so 0 is never a handle and a table entry that still holds
 * its initial tag 0 matches no handle. Bits 15-12 are the caller's flags. */
#ifndef TAVELSESSION_TAVELSESSION_H
#define TAVELSESSION_TAVELSESSION_H

#include <stdint.h>

#include "tavelsrv/tavelsrv_codes.h"

#define TAVELSESSION_API __attribute__((visibility("default")))

/* The handle layout, for callers that take a handle apart. */
#define TAVELSESSION_INDEX_SHIFT 16u
#define TAVELSESSION_TAG_MASK 0xFFFu
#define TAVELSESSION_FLAG_BITS 0xF000u

#if defined(__cplusplus)
#define TAVELSESSION_NODISCARD [[nodiscard]]
#else
#define TAVELSESSION_NODISCARD
#endif

/* Result codes; negative codes are errors, as the status records expect. The
 * codes are rows of the one code table, so a status word names them too. */
#define TAVELSESSION_SUCCESS ((int32_t)0)
/* Get or release while the library is not initialized. */
#define TAVELSESSION_ERROR_NOT_INITIALIZED ((int32_t)TAVELSRV_E_HANDLES_NOT_INITIALIZED)
/* Every index is handed out. */
#define TAVELSESSION_ERROR_NO_FREE_HANDLE ((int32_t)TAVELSRV_E_NO_FREE_HANDLE)
/* Release of a handle that is not live: never handed out, stale or released. */
#define TAVELSESSION_ERROR_INVALID_HANDLE ((int32_t)TAVELSRV_E_HANDLE_NOT_LIVE)
/* Null output pointer. */
#define TAVELSESSION_ERROR_INVALID_ARGUMENT ((int32_t)TAVELSRV_E_HANDLE_NULL_OUTPUT)

#if defined(__cplusplus)
extern "C" {
#endif

/* Starts the library. Calling it again while initialized succeeds and keeps
 * every live handle; after tavelsession_finalize it starts afresh. */
TAVELSESSION_NODISCARD TAVELSESSION_API int32_t tavelsession_initialize(void);

/* Ends the library whatever the number of initializations: every live handle
 * becomes invalid. Does nothing when not initialized. */
TAVELSESSION_API void tavelsession_finalize(void);

/* Hands out the handle with the lowest free index and that index's next tag.
 * On failure *handle is 0. */
TAVELSESSION_NODISCARD TAVELSESSION_API int32_t tavelsession_GetSessionHandle(uint32_t* handle);

/* Gives a live handle back; bits 15-12 are ignored, as they carry the caller's
 * flags. Any other handle reports an error and changes nothing. */
TAVELSESSION_NODISCARD TAVELSESSION_API int32_t tavelsession_ReleaseSessionHandle(uint32_t handle);

#if defined(__cplusplus)
}
#endif

#endif
