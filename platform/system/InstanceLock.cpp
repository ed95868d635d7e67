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

// The address of the socket at path, always within the 107 bytes an address holds: a longer path
// (a deep runtime or home folder) is reached through a descriptor of its folder, as
// "/proc/self/fd/N/" + the socket's name. The socket stays in the user's own folder, where no one
// else can make or reach it; an abstract socket name would not keep others out, since any user may
// take any abstract name first.
class SocketAddress {
public:
    explicit SocketAddress(const std::string& path) {
        m_address.sun_family = AF_UNIX;
        std::string named = path;
        if (named.size() >= sizeof m_address.sun_path) {
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) return;
            m_folder = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_folder < 0) return;
            named = "/proc/self/fd/" + std::to_string(m_folder) + path.substr(slash);
            if (named.size() >= sizeof m_address.sun_path) return;
        }
        std::memcpy(m_address.sun_path, named.c_str(), named.size() + 1);
        m_valid = true;
    }
    ~SocketAddress() {
        if (m_folder >= 0) close(m_folder);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool IsValid() const { return m_valid; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t Size() const { return sizeof m_address; }

private:
    sockaddr_un m_address{};
    int m_folder = -1;
    bool m_valid = false;
};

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
    const std::string path = SocketPath();
    const SocketAddress address(path);
    if (!address.IsValid()) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    unlink(path.c_str());  // left by a crashed holder; we hold the lock now
    if (bind(fd, address.Get(), address.Size()) != 0 || listen(fd, 4) != 0) {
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
    if (m_path.empty()) return false;
    const SocketAddress address(SocketPath());
    if (!address.IsValid()) return false;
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
        if (connect(fd, address.Get(), address.Size()) == 0) {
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
