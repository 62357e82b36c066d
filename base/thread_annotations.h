#pragma once
// Clang's thread-safety attributes, as macros that say what a lock guards. Under clang with
// -Wthread-safety a read or write of guarded data outside its lock fails the build (the lint
// preset); other compilers see nothing.

#if defined(__clang__)
#define TESSEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TESSEL_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(x) TESSEL_THREAD_ANNOTATION(capability(x))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY TESSEL_THREAD_ANNOTATION(scoped_lockable)
// Data that may be read or written only with the lock held.
#define GUARDED_BY(x) TESSEL_THREAD_ANNOTATION(guarded_by(x))
// Pointed-to data that may be read or written only with the lock held.
#define PT_GUARDED_BY(x) TESSEL_THREAD_ANNOTATION(pt_guarded_by(x))
// A function that must be called with the locks held.
#define REQUIRES(...) TESSEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that must be called without the locks held (it takes them).
#define EXCLUDES(...) TESSEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes the lock and returns with it held.
#define ACQUIRE(...) TESSEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that releases a held lock.
#define RELEASE(...) TESSEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that checks at run time that the lock is held.
#define ASSERT_CAPABILITY(x) TESSEL_THREAD_ANNOTATION(assert_capability(x))
// A function that returns a reference to the given lock.
#define RETURN_CAPABILITY(x) TESSEL_THREAD_ANNOTATION(lock_returned(x))
// Opts one function out of the analysis; say why wherever it is used.
#define NO_THREAD_SAFETY_ANALYSIS TESSEL_THREAD_ANNOTATION(no_thread_safety_analysis)
