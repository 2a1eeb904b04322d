/* Controls of the stand-ins in thread_hooks.c. */
#ifndef NEMRIK_TESTS_API_THREAD_HOOKS_H_
#define NEMRIK_TESTS_API_THREAD_HOOKS_H_

#ifdef __cplusplus
extern "C" {
#endif

/* From now on, pthread_create fails with EAGAIN once n threads were
 * created (n < 0: never); the count starts again at 0. */
void hooks_allow_threads(long n);
/* The threads created since the last hooks_allow_threads. */
long hooks_threads_created(void);
/* From now on, every memcpy of at least `bytes` bytes sleeps 150 ms first
 * (0: none does); the count starts again at 0. */
void hooks_slow_copies_from(long bytes);
/* The copies that slept since the last hooks_slow_copies_from. */
long hooks_slow_copies(void);
/* While on, realloc moves every block to a new place and frees the old. */
void hooks_moving_realloc(int on);

#ifdef __cplusplus
}
#endif

#endif /* NEMRIK_TESTS_API_THREAD_HOOKS_H_ */
