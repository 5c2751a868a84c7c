// The one way a mutex is taken in this library: a guard that holds it for a
// scope.  Allocation failures arrive as GMemException from deep inside the
// locked regions, and the guard is what releases the mutex on that path.
#ifndef VARN_GMUTEX_H
#define VARN_GMUTEX_H

#include <pthread.h>

#include "base/gmem.h"

class GMutexLocker {
  public:
    explicit GMutexLocker(pthread_mutex_t *mutexA) : mutex(mutexA), locked(false) { relock(); }
    ~GMutexLocker() { unlock(); }
    GMutexLocker(const GMutexLocker &) = delete;
    GMutexLocker &operator=(const GMutexLocker &) = delete;

    // For regions that must run part of their work without the mutex (a
    // parse that may fetch, a report that reads the configuration).
    void unlock() {
        if (locked) {
            pthread_mutex_unlock(mutex);
            locked = false;
            gmemNoteLock(-1);
        }
    }
    void relock() {
        if (!locked) {
            pthread_mutex_lock(mutex);
            locked = true;
            gmemNoteLock(1);
        }
    }

  private:
    pthread_mutex_t *mutex;
    bool locked;
};

#endif
