/* poll() for the portable message queue on Windows. Windows programs wait on
 * their message queue, not on descriptors: the only descriptor the queue ever
 * watches there is the console's input for a box's answer. So a wait without
 * descriptors sleeps until its timeout, and every descriptor counts as
 * readable at once (reading it then blocks, as reading a console does). */
#ifndef ZRK_WIN32_POLL_H
#define ZRK_WIN32_POLL_H

#include <chrono>
#include <thread>

#define POLLIN 0x0001
#define POLLERR 0x0008
#define POLLHUP 0x0010
#define POLLNVAL 0x0020

struct pollfd {
    int fd;
    short events;
    short revents;
};

static inline int poll(struct pollfd* fds, unsigned long n, int timeout_ms) {
    if (n == 0) {
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms < 0 ? 60000 : timeout_ms));
        } while (timeout_ms < 0);
        return 0;
    }
    for (unsigned long i = 0; i < n; ++i) fds[i].revents = static_cast<short>(fds[i].events & POLLIN);
    return static_cast<int>(n);
}

#endif
