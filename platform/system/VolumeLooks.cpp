#include "platform/system/VolumeLooks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/system/Volumes.h"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

enum class Answer { Waiting, Folder, NoFolder, Silent };

struct Look {
    std::string folder;
    uint64_t mountId = 0;
    pid_t pid = -1;  // the process that looks
    int fd = -1;     // its answer comes here, then the end of the pipe
    Clock::time_point deadline;
    std::string output;
    Answer answer = Answer::Waiting;
};

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Every folder where something is mounted, with the id of the mount seen there (the last).
std::map<std::string, uint64_t> MountedFolders() {
    std::map<std::string, uint64_t> folders;
    for (const MountEntry& mount : ParseMountInfo(ReadMountTable()))
        folders[WithoutTrailingSlash(mount.mountPoint)] = mount.id;
    return folders;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The look: coreutils' stat, asked for the mode of what the folder leads to, in hexadecimal ("41ed"
// for a folder), of the file system itself rather than of what the kernel remembers of it. A program
// of its own holds nothing of this one while it waits: no descriptor but its answer's (not the
// single-instance lock, nor the display), not the working folder (a mount it held could not be
// unmounted), no copy of the program's memory, no signal handler nor blocked signal.
bool StartLook(Look& look) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string folder = look.folder;
    char program[] = "stat";
    char follow[] = "-L";
    char uncached[] = "--cached=never";
    char format[] = "-c";
    char mode[] = "%f";
    char end[] = "--";
    char* argv[] = {program, follow, uncached, format, mode, end, folder.data(), nullptr};
    pid_t looker = -1;
    const int failed = posix_spawnp(&looker, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        return false;
    }
    look.pid = looker;
    look.fd = pipeFds[0];
    return true;
}

// Takes what the look wrote; at its end, its answer (one that ended without one, killed, is no folder).
void Take(Look& look) {
    if (look.answer != Answer::Waiting) return;
    char bytes[64];
    ssize_t got;
    while ((got = read(look.fd, bytes, sizeof bytes)) > 0)
        if (look.output.size() < sizeof bytes) look.output.append(bytes, std::size_t(got));
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got < 0) {
        // The answer cannot be read: the look is of no use.
        look.answer = Answer::NoFolder;
        kill(look.pid, SIGKILL);
        waitpid(look.pid, nullptr, WNOHANG);
        return;
    }
    char* rest = nullptr;
    const unsigned long mode = std::strtoul(look.output.c_str(), &rest, 16);
    const bool isFolder = rest != look.output.c_str() && (*rest == '\n' || *rest == '\0') && S_ISDIR(mode);
    look.answer = isFolder ? Answer::Folder : Answer::NoFolder;
    // Its output ended with it: the wait is only for the last steps of its end.
    while (waitpid(look.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

class Looks {
public:
    Looks() = default;
    Looks(const Looks&) = delete;
    Looks& operator=(const Looks&) = delete;
    // A look still waiting when the program ends answers nobody: it goes with the program.
    ~Looks() {
        for (const auto& look : m_looks) {
            Take(*look);
            if (look->answer == Answer::Waiting) kill(look->pid, SIGKILL);
            close(look->fd);
        }
    }

    std::mutex& Mutex() { return m_mutex; }

    // Forgets the looks that ended: the next look at their mounts is a new one.
    void Settle() {
        for (auto it = m_looks.begin(); it != m_looks.end();) {
            Take(**it);
            if ((*it)->answer == Answer::Waiting) {
                ++it;
                continue;
            }
            close((*it)->fd);
            it = m_looks.erase(it);
        }
    }

    // The look at the folder of that mount: the one still waiting, else a new one. Null when none
    // is made: too many wait already (full), or no process could be had for it.
    Look* LookAt(const std::string& folder, uint64_t mountId, Clock::time_point deadline, bool& full) {
        full = false;
        for (const auto& look : m_looks)
            if (look->folder == folder && look->mountId == mountId) return look.get();
        full = m_looks.size() >= kMaxUnansweredLooks;
        if (full) return nullptr;
        auto look = std::make_unique<Look>();
        look->folder = folder;
        look->mountId = mountId;
        look->deadline = deadline;
        if (!StartLook(*look)) return nullptr;
        m_looks.push_back(std::move(look));
        return m_looks.back().get();
    }

    std::vector<std::string> Unanswered() const {
        std::vector<std::string> folders;
        for (const auto& look : m_looks)
            if (look->answer == Answer::Waiting) folders.push_back(look->folder);
        return folders;
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Look>> m_looks;
};

Looks& GetLooks() {
    static Looks looks;
    return looks;
}

}  // namespace

std::size_t FindFirstFolder(const std::vector<std::string>& folders, uint32_t boundMs) {
    Looks& looks = GetLooks();
    const std::lock_guard<std::mutex> lock(looks.Mutex());
    looks.Settle();
    const std::map<std::string, uint64_t> mounted = MountedFolders();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    std::vector<Look*> asked(folders.size(), nullptr);
    std::vector<Answer> answers(folders.size(), Answer::Waiting);
    // Each folder's look starts when its turn comes, and where one has to be waited for, those of
    // all the folders after it start too, so that they wait together.
    const auto start = [&](std::size_t i) {
        if (answers[i] != Answer::Waiting || asked[i] != nullptr) return;
        const std::string folder = WithoutTrailingSlash(folders[i]);
        const auto mount = mounted.find(folder);
        if (mount == mounted.end()) {
            answers[i] = IsFolder(folders[i]) ? Answer::Folder : Answer::NoFolder;
            return;
        }
        bool full = false;
        asked[i] = looks.LookAt(folder, mount->second, deadline, full);
        // Without a process for the look (a system out of processes or memory), the card is looked at
        // here rather than never found.
        if (asked[i] == nullptr)
            answers[i] = full ? Answer::Silent : IsFolder(folders[i]) ? Answer::Folder : Answer::NoFolder;
    };
    std::size_t found = std::string::npos;
    for (;;) {
        const Clock::time_point now = Clock::now();
        Look* waiting = nullptr;
        for (std::size_t i = 0; i < folders.size() && found == std::string::npos && waiting == nullptr; ++i) {
            start(i);
            if (answers[i] == Answer::Waiting) {
                Take(*asked[i]);
                answers[i] = asked[i]->answer;
                if (answers[i] == Answer::Waiting && now >= asked[i]->deadline) answers[i] = Answer::Silent;
            }
            if (answers[i] == Answer::Folder) found = i;
            if (answers[i] == Answer::Waiting) waiting = asked[i];
        }
        if (waiting == nullptr) break;
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (mounted.count(WithoutTrailingSlash(folders[i])) != 0) start(i);
        // The first folder still waiting decides what comes next; it is waited for until its time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting->deadline - now).count();
        pollfd answer{waiting->fd, POLLIN, 0};
        (void)poll(&answer, 1, int(std::clamp<long long>(left, 1, INT_MAX)));
    }
    looks.Settle();
    return found;
}

std::vector<std::string> UnansweredFolderLooks() {
    Looks& looks = GetLooks();
    const std::lock_guard<std::mutex> lock(looks.Mutex());
    looks.Settle();
    return looks.Unanswered();
}

}  // namespace platform
