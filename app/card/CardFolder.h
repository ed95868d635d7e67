// An open folder of the card (or, for tests and the work folder, of the computer): its descriptor,
// through which everything in it is read, written, renamed, removed and synced, the device it lies
// on, and the path it was reached by, which only names it (in logs and messages) and is never
// opened again. A folder swapped for a link while it is open is not followed: the descriptor stays
// with the folder itself. Closed when it goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

class CCardFolder {
public:
    CCardFolder() = default;
    // Takes over the descriptor; path ends with "/". The device is the one the folder lies on, as
    // its opener found it.
    CCardFolder(int fd, std::string path, dev_t device, uint64_t mountId = 0)
        : m_fd(fd), m_path(std::move(path)), m_device(device), m_mountId(mountId) {}
    CCardFolder(CCardFolder&& other) noexcept
        : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_device(other.m_device), m_mountId(other.m_mountId) {
        other.m_fd = -1;
    }
    CCardFolder& operator=(CCardFolder&& other) noexcept;
    CCardFolder(const CCardFolder&) = delete;
    CCardFolder& operator=(const CCardFolder&) = delete;
    ~CCardFolder() { Close(); }

    // A folder by its path, links followed: for folders off the card (the work folder, a test's
    // folder). Not open when it cannot be opened.
    static CCardFolder OpenPath(const std::string& path);

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const std::string& GetPath() const { return m_path; }
    // The device of the file system the folder lies on: a file of another is not the folder's own.
    dev_t GetDevice() const { return m_device; }
    // The mount it was reached through, as the card's Status tells it (0 where it is not told).
    uint64_t GetMountId() const { return m_mountId; }
    // The folder's own name (the last of its path), for logs.
    std::string GetName() const;
    void Close();
    // Gives up the descriptor without closing it: it is another's now.
    void Release() { m_fd = -1; }

private:
    int m_fd = -1;
    std::string m_path;
    dev_t m_device = 0;
    uint64_t m_mountId = 0;
};
