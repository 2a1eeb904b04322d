/* Stand-ins for pthread_create, memcpy and realloc in the thread fault
 * test: the library's calls land here (the program defines them, so the
 * dynamic linker binds the library to them first). pthread_create can be
 * made to fail after a number of threads, memcpy to sleep before a large
 * copy, so that a copy is surely still running while the listing goes on,
 * and realloc to move every block it grows, so that a pointer into the old
 * block is surely stale. */
#define _GNU_SOURCE
#include "tests/api/thread_hooks.h"

#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <pthread.h>
#include <stdatomic.h>
#include <string.h>
#include <time.h>

static atomic_long threads_allowed = -1; /* -1: no limit */
static atomic_long threads_created = 0;
static atomic_long slow_copy_from = 0; /* 0: no copy sleeps */
static atomic_long slow_copies = 0;
static atomic_int moving_realloc = 0;

void hooks_allow_threads(long n) {
  atomic_store(&threads_allowed, n);
  atomic_store(&threads_created, 0);
}

long hooks_threads_created(void) {
  return atomic_load(&threads_created);
}

void hooks_slow_copies_from(long bytes) {
  atomic_store(&slow_copy_from, bytes);
  atomic_store(&slow_copies, 0);
}

long hooks_slow_copies(void) {
  return atomic_load(&slow_copies);
}

void hooks_moving_realloc(int on) {
  atomic_store(&moving_realloc, on);
}

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  static create_fn real;
  if (!real) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  const long allowed = atomic_load(&threads_allowed);
  if (allowed >= 0 && atomic_load(&threads_created) >= allowed) return EAGAIN;
  const int rc = real(thread, attr, start, arg);
  if (rc == 0) atomic_fetch_add(&threads_created, 1);
  return rc;
}

/* Through a pointer, so that the compiler cannot turn the call back into
 * memcpy. */
static void* (*volatile move)(void*, const void*, size_t) = memmove;

void* memcpy(void* to, const void* from, size_t n) {
  const long slow = atomic_load(&slow_copy_from);
  if (slow > 0 && n >= (size_t)slow) {
    atomic_fetch_add(&slow_copies, 1);
    const struct timespec t = {0, 150 * 1000 * 1000};
    nanosleep(&t, NULL);
  }
  return move(to, from, n);
}

/* glibc's own, for the blocks that need no moving. */
extern void* __libc_realloc(void*, size_t);

void* realloc(void* p, size_t n) {
  if (!atomic_load(&moving_realloc) || p == NULL || n == 0) return __libc_realloc(p, n);
  void* q = malloc(n);
  if (q == NULL) return NULL;
  const size_t old = malloc_usable_size(p);
  move(q, p, old < n ? old : n);
  free(p);
  return q;
}
