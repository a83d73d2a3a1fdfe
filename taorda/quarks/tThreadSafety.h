// Clang's thread-safety attributes, so that "REQUIRES: lock held" is checked
// by the compiler (-Wthread-safety) rather than said in a comment. Other
// compilers see nothing.
#pragma once

#if defined(__clang__)
#define TAVEL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TAVEL_THREAD_ATTRIBUTE(x)
#endif

#define TAVEL_CAPABILITY(x) TAVEL_THREAD_ATTRIBUTE(capability(x))
#define TAVEL_SCOPED_CAPABILITY TAVEL_THREAD_ATTRIBUTE(scoped_lockable)
#define TAVEL_GUARDED_BY(x) TAVEL_THREAD_ATTRIBUTE(guarded_by(x))
#define TAVEL_REQUIRES(...) TAVEL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define TAVEL_REQUIRES_SHARED(...) TAVEL_THREAD_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))
#define TAVEL_ACQUIRE(...) TAVEL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define TAVEL_ACQUIRE_SHARED(...) TAVEL_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define TAVEL_RELEASE(...) TAVEL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TAVEL_RELEASE_SHARED(...) TAVEL_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define TAVEL_RELEASE_GENERIC(...) TAVEL_THREAD_ATTRIBUTE(release_generic_capability(__VA_ARGS__))
#define TAVEL_EXCLUDES(...) TAVEL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define TAVEL_ASSERT_CAPABILITY(x) TAVEL_THREAD_ATTRIBUTE(assert_capability(x))
#define TAVEL_ASSERT_SHARED_CAPABILITY(x) TAVEL_THREAD_ATTRIBUTE(assert_shared_capability(x))
#define TAVEL_RETURN_CAPABILITY(x) TAVEL_THREAD_ATTRIBUTE(lock_returned(x))
// For the few functions whose locking the analysis cannot follow (a lock's
// own implementation, a holder that locks only when a lookup succeeds).
#define TAVEL_NO_THREAD_SAFETY_ANALYSIS TAVEL_THREAD_ATTRIBUTE(no_thread_safety_analysis)
