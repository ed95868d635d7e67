#include "tests/support/FileEvents.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace gbxtest {

FileEvents::FileEvents(const std::string& folder) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes are watched too, though not counted: the kernel merges an event into an identical one
    // still unread, so that opens in a row without them would count as one.
    if (m_fd >= 0) m_watch = ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE | IN_MOVED_TO);
}

FileEvents::~FileEvents() {
    if (m_fd >= 0) ::close(m_fd);
}

void FileEvents::Drain() {
    if (m_fd < 0) return;
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            if (event.len > 0) {
                Counts& counts = m_counts[std::string(name, ::strnlen(name, event.len))];
                if (event.mask & IN_OPEN) ++counts.opens;
                if (event.mask & IN_MOVED_TO) ++counts.replacements;
            }
            at += ssize_t(sizeof event + event.len);
        }
    }
}

FileEvents::Counts FileEvents::Take(const std::string& name) {
    Drain();
    const Counts counts = m_counts[name];
    m_counts.erase(name);
    return counts;
}

}  // namespace gbxtest
