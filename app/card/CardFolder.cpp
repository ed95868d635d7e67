/*
 * Opens folders off the card by path and manages the descriptor each folder owns: moving hands it
 * over and leaves the source closed, and OpenPath makes the path end with "/".
 */
#include "app/card/CardFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

CCardFolder& CCardFolder::operator=(CCardFolder&& other) noexcept {
    if (this != &other) {
        // Close first, or this folder's own descriptor would leak.
        Close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_device = other.m_device;
        m_mountId = other.m_mountId;
        other.m_fd = -1;
    }
    return *this;
}

CCardFolder CCardFolder::OpenPath(const std::string& path) {
    std::string named = path;
    if (named.empty() || named.back() != '/') named += "/";
    const int fd = open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) != 0) {
        close(fd);
        return CCardFolder();
    }
    // A failed open leaves fd at -1, so the folder returned is not open.
    return CCardFolder(fd, named, info.st_dev);
}

std::string CCardFolder::GetName() const {
    std::string path = m_path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return std::filesystem::path(path).filename().string();
}

void CCardFolder::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}
