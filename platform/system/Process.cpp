#include "platform/system/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

namespace {

bool Spawn(const std::vector<std::string>& argv, bool quiet, pid_t& pid) {
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The threads that wait for programs started in the background. Never destroyed: they may still
// run while the program's other objects go at exit.
struct BackgroundPrograms {
    std::mutex mutex;
    std::condition_variable ended;
    int waiting = 0;  // threads that have not returned from their done yet
};

BackgroundPrograms& Background() {
    static BackgroundPrograms* programs = [] {
        // A fork while a waiting thread holds the lock would leave the child's copy locked for good;
        // the threads are the parent's, not the child's.
        pthread_atfork([] { Background().mutex.lock(); }, [] { Background().mutex.unlock(); },
                       [] {
                           Background().waiting = 0;
                           Background().mutex.unlock();
                       });
        return new BackgroundPrograms;
    }();
    return *programs;
}

// Starts argv[0] (searched on PATH), its output going to /dev/null, as a child that the kernel kills
// when the thread that starts it ends (with this program, however it ends: nothing is left to run
// on, blocked on a FIFO, say). False, and no child, when it cannot start.
bool SpawnTiedToThisThread(const std::vector<std::string>& argv, pid_t& pid) {
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The child tells through this pipe why it could not start; the pipe closes unread on success.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        // Only calls that are safe in the child of a threaded process, until exec.
        int error = 0;
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            error = ESRCH;
        } else {
            const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp(args[0], args.data());
            error = errno;
        }
        if (write(report[1], &error, sizeof error) < 0) {
            // Nothing more can be told.
        }
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    ssize_t told = 0;
    do {
        told = read(report[0], &error, sizeof error);
    } while (told < 0 && errno == EINTR);
    close(report[0]);
    if (told > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    return true;
}

void WaitInBackground(pid_t pid, int limitMs, const std::function<void(int)>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool killed = false;
    int status = 0;
    pid_t reaped = 0;
    for (;;) {
        reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR)) break;
        if (!killed && limitMs >= 0 && std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done) done(killed || reaped != pid ? -1 : ExitCode(status));
    BackgroundPrograms& programs = Background();
    std::lock_guard<std::mutex> lock(programs.mutex);
    --programs.waiting;
    programs.ended.notify_all();
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return ExitCode(status);
}

}  // namespace

bool HaveProgram(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::string::size_type start = 0;
    for (;;) {
        const auto end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

bool StartProgram(const std::vector<std::string>& argv) {
    pid_t pid = 0;
    if (!Spawn(argv, false, pid)) return false;
    std::thread([pid] { WaitFor(pid); }).detach();
    return true;
}

bool StartBackgroundProgram(const std::vector<std::string>& argv, int limitMs, std::function<void(int)> done) {
    pid_t pid = 0;
    if (!SpawnTiedToThisThread(argv, pid)) return false;
    BackgroundPrograms& programs = Background();
    {
        std::lock_guard<std::mutex> lock(programs.mutex);
        ++programs.waiting;
    }
    std::thread([pid, limitMs, done = std::move(done)] { WaitInBackground(pid, limitMs, done); }).detach();
    return true;
}

bool WaitForBackgroundPrograms(int timeoutMs) {
    BackgroundPrograms& programs = Background();
    std::unique_lock<std::mutex> lock(programs.mutex);
    return programs.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&programs] { return programs.waiting == 0; });
}

int RunProgram(const std::vector<std::string>& argv, int limitMs) {
    if (limitMs >= 0) {
        // A helper that hangs (a FIFO among the files it reads, say) must not hold up its caller.
        const auto answer = std::make_shared<std::promise<int>>();
        std::future<int> exitCode = answer->get_future();
        if (!StartBackgroundProgram(argv, limitMs, [answer](int code) { answer->set_value(code); })) return -1;
        return exitCode.get();
    }
    pid_t pid = 0;
    if (!Spawn(argv, true, pid)) return -1;
    return WaitFor(pid);
}

}  // namespace platform
