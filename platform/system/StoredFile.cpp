#include "platform/system/StoredFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

StoredFileState ReadStoredFile(const std::string& path, std::size_t maxBytes, std::string& text) {
    text.clear();
    // Looked at before it is opened: opening some devices has effects of its own (a tape rewinds).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? StoredFileState::Missing : StoredFileState::Damaged;
    if (!S_ISREG(st.st_mode)) return StoredFileState::Damaged;

    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? StoredFileState::Missing : StoredFileState::Damaged;
    // Checked again on what was opened: the name may have been replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0
        || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return StoredFileState::Damaged;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[8192];
    for (;;) {
        // One byte beyond the bound is asked for, so that a file still growing is seen.
        const std::size_t left = maxBytes - bytes.size();
        const ssize_t n = ::read(fd, buffer, left < sizeof buffer ? left + 1 : sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return StoredFileState::Damaged;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    text = std::move(bytes);
    return StoredFileState::Read;
}

}  // namespace platform
