#pragma once
// Test support: while a NoNewThreads lives, no thread the process starts with the default
// attributes can start (its default stack is larger than the address space), so tests can reach
// the paths that handle a task that cannot start. The process's defaults come back when it ends.

#include <pthread.h>

#include <cstddef>
#include <stdexcept>

namespace foundation::testing {

class NoNewThreads {
public:
    NoNewThreads() {
        pthread_attr_t unstartable;
        if (pthread_getattr_default_np(&defaults_) != 0 || pthread_attr_init(&unstartable) != 0)
            throw std::runtime_error("thread defaults cannot be read");
        const bool set = pthread_attr_setstacksize(&unstartable, std::size_t(1) << 50) == 0 &&
                         pthread_setattr_default_np(&unstartable) == 0;
        pthread_attr_destroy(&unstartable);
        if (!set) {
            pthread_attr_destroy(&defaults_);
            throw std::runtime_error("thread defaults cannot be changed");
        }
    }
    ~NoNewThreads() {
        pthread_setattr_default_np(&defaults_);
        pthread_attr_destroy(&defaults_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t defaults_;
};

}  // namespace foundation::testing
