#include "platform/system/InstanceLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/system/SystemFolders.h"

namespace platform {

namespace {

IInstanceWindows*& InstalledWindows() {
    static IInstanceWindows* windows = nullptr;
    return windows;
}

constexpr char kRaiseRequest[] = "RAISE ";
constexpr int kRetryMs = 50;

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads one short request line; gives up after a brief wait so that a silent
// client cannot stall the loop.
std::string ReadRequest(int fd) {
    std::string line;
    char chunk[64];
    while (line.size() < 64 && line.find('\n') == std::string::npos) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 200) <= 0) break;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        line.append(chunk, static_cast<std::size_t>(n));
    }
    return line;
}

}  // namespace

IInstanceWindows* GetInstanceWindows() { return InstalledWindows(); }
void SetInstanceWindows(IInstanceWindows* windows) { InstalledWindows() = windows; }

InstanceLock::~InstanceLock() {
    Detach();
    if (m_listener >= 0) {
        close(m_listener);
        unlink(SocketPath().c_str());
    }
    if (m_fd >= 0) close(m_fd);  // ends the lock, as the end of the process would
}

InstanceLock::Result InstanceLock::Create(const std::string& name, std::size_t size) {
    m_failure.clear();
    const auto fail = [this](const std::string& why) {
        m_failure = why;
        return Result::Failed;
    };
    if (m_fd >= 0) return fail(m_path + " is held by this process already");
    if (name.empty() || name.find('/') != std::string::npos || size == 0)
        return fail("no lock can be named \"" + name + "\"");
    std::string why;
    const std::string folder = UserRuntimeDirectory(&why);
    if (folder.empty()) return fail(why);
    const std::string path = folder + "/" + name;
    // Never waits on a FIFO; a link or a folder in the lock's place is refused by open itself.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) return fail(path + " is a link, not a lock file");
        if (error == EISDIR) return fail(path + " is a folder, not a lock file");
        return fail(path + " cannot be opened: " + std::strerror(error));
    }
    const auto failClosing = [&](const std::string& why) {
        close(fd);
        return fail(why);
    };
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return failClosing(path + " is not a regular file");
    if (info.st_uid != getuid()) return failClosing(path + " belongs to another user");
    Result result = Result::Existing;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Whatever a crashed holder left is cleared.
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
            return failClosing(path + " cannot be sized: " + std::strerror(errno));
        result = Result::First;
    } else if (errno != EWOULDBLOCK) {
        return failClosing(path + " cannot be locked: " + std::strerror(errno));
    }
    m_fd = fd;
    m_size = size;
    m_path = path;
    return result;
}

void* InstanceLock::MapView(std::size_t count, std::size_t offset) {
    if (m_fd < 0 || count == 0 || offset > m_size || count > m_size - offset) return nullptr;
    // The holder may still be sizing the file: never map past its end (SIGBUS).
    const off_t end = lseek(m_fd, 0, SEEK_END);
    if (end < 0 || static_cast<std::size_t>(end) < offset + count) return nullptr;
    void* base = mmap(nullptr, offset + count, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (base == MAP_FAILED) return nullptr;
    return static_cast<char*>(base) + offset;
}

void InstanceLock::UnmapView(void* view, std::size_t count, std::size_t offset) {
    if (view) munmap(static_cast<char*>(view) - offset, offset + count);
}

bool InstanceLock::Listen(std::function<void(uint32_t)> onRaise) {
    if (m_fd < 0 || m_listener >= 0) return false;
    sockaddr_un address;
    const std::string path = SocketPath();
    if (!MakeAddress(path, address)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    unlink(path.c_str());  // left by a crashed holder; we hold the lock now
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    m_listener = fd;
    m_onRaise = std::move(onRaise);
    return true;
}

void InstanceLock::Dispatch() {
    if (m_listener < 0) return;
    for (;;) {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const std::string line = ReadRequest(client);
        close(client);
        unsigned long id = 0;
        if (line.compare(0, sizeof kRaiseRequest - 1, kRaiseRequest) != 0
            || std::sscanf(line.c_str() + sizeof kRaiseRequest - 1, "%lu", &id) != 1 || id == 0 || id > UINT32_MAX)
            continue;
        if (m_onRaise) {
            m_onRaise(static_cast<uint32_t>(id));
        } else if (IInstanceWindows* windows = GetInstanceWindows()) {
            windows->RestoreAndRaise(static_cast<uint32_t>(id));
        }
    }
}

bool InstanceLock::Attach(IEventLoop& loop) {
    if (m_listener < 0) return false;
    Detach();
    m_watchId = loop.AddWatch(m_listener, POLLIN, [this] { Dispatch(); });
    if (m_watchId == 0) return false;
    m_loop = &loop;
    return true;
}

void InstanceLock::Detach() {
    // A loop that is no longer installed may be gone already (at exit).
    if (m_loop && m_watchId && GetEventLoop() == m_loop) m_loop->RemoveWatch(m_watchId);
    m_loop = nullptr;
    m_watchId = 0;
}

bool InstanceLock::RequestRaise(uint32_t windowId, int timeoutMs) const {
    sockaddr_un address;
    if (m_path.empty() || !MakeAddress(SocketPath(), address)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto remaining = [&deadline] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    };
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // A full queue (a first instance that is stopped or busy) answers at once: try again now and
    // then until the time is up, never waiting in connect itself.
    bool connected = false;
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            connected = true;
            break;
        }
        if (errno == EINPROGRESS) {
            pollfd pfd{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            connected = poll(&pfd, 1, remaining()) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                        && error == 0;
            break;
        }
        if ((errno != EAGAIN && errno != EINTR) || remaining() == 0) break;
        poll(nullptr, 0, std::min(kRetryMs, remaining()));
    }
    const std::string request = kRaiseRequest + std::to_string(windowId) + "\n";
    std::size_t sent = 0;
    while (connected && sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        pollfd pfd{fd, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&pfd, 1, remaining()) > 0) continue;
        break;
    }
    close(fd);
    return connected && sent == request.size();
}

}  // namespace platform
