/*
 * Runs test code in a forked child and watches it from this process, polling every 5 ms until the
 * child ends, passes its deadline, holds more memory than a ceiling read from /proc, or a caller's
 * predicate asks for it to be killed. RunBounded and RunKilledWhen share that one loop and differ
 * only in the predicate and the memory allowance. FifoReleaser runs its own thread that, after a
 * delay, keeps opening a FIFO for writing so a reader blocked in open() can return. Stop, also
 * called by the destructor, ends and joins that thread.
 */
#include "tests/support/BoundedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <utility>

namespace gbxtest {

std::size_t ResidentBytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        unsigned long long kb = 0;
        // The literal "VmRSS:" prefix makes every other line match nothing; kB becomes bytes, so
        // 2048 kB gives 2097152.
        if (std::sscanf(line.c_str(), "VmRSS: %llu kB", &kb) == 1) return static_cast<std::size_t>(kb) * 1024;
    }
    return 0;
}

std::string BoundedRunResult::Describe() const {
    // The kill flags come first because Run returns right after SIGKILL without decoding the
    // status; with no flag set and exited false, signal holds how it ended.
    if (tooLong) return "still running at the time limit (blocked?)";
    if (tooLarge) return "beyond the memory limit (growing without end?)";
    if (killed) return "killed as asked";
    if (exited) return "exited with " + std::to_string(exitCode);
    return "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

namespace {

BoundedRunResult Run(const std::function<int()>& work, int timeoutMs, std::size_t maxGrowthBytes,
                     const std::function<bool()>& killWhen) {
    BoundedRunResult result;
    // The child starts as a copy of this process, so its ceiling is this process's size plus the
    // growth allowed: 40 MiB resident plus 256 MiB lets the child reach 296 MiB.
    const std::size_t limit = ResidentBytes(::getpid()) + maxGrowthBytes;
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        // A failed fork leaves every flag false, so Succeeded() is false and Describe reports
        // signal -1.
        result.signal = -1;
        return result;
    }
    if (child == 0) {
        // An exception that escapes ends the child as it ends the program (and never reaches this
        // process's test runner, which would go on running tests in the child).
        try {
            ::_exit(work());
        } catch (...) {
            std::terminate();
        }
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // WNOHANG lets the loop check the deadline, the predicate and memory between waits.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        // The deadline wins over the predicate, which wins over memory, so only one flag is set
        // per run.
        if (std::chrono::steady_clock::now() > until) {
            result.tooLong = true;
        } else if (killWhen && killWhen()) {
            result.killed = true;
        } else if (ResidentBytes(child) > limit) {
            result.tooLarge = true;
        } else {
            ::usleep(5000);
            continue;
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        // The blocking waitpid reaps the killed child so no zombie is left.
        return result;
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace

BoundedRunResult RunBounded(const std::function<int()>& work, int timeoutMs, std::size_t maxGrowthBytes) {
    return Run(work, timeoutMs, maxGrowthBytes, nullptr);
}

BoundedRunResult RunKilledWhen(const std::function<int()>& work, const std::function<bool()>& when, int timeoutMs) {
    // A fixed 256 MiB allowance, the same as RunBounded's default.
    return Run(work, timeoutMs, std::size_t(256) << 20, when);
}

FifoReleaser::FifoReleaser(std::string path, int afterMs) : m_path(std::move(path)) {
    m_thread = std::thread([this, afterMs] {
        const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(afterMs);
        while (!m_stop) {
            // Once the delay has passed, the open is retried every 10 ms until Stop, and each
            // success sets m_steppedIn.
            if (std::chrono::steady_clock::now() >= at) {
                // Succeeds only while a reader has it open (ENXIO otherwise), so it is tried until then.
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    m_steppedIn = true;
                }
            }
            ::usleep(10000);
        }
    });
}

bool FifoReleaser::Stop() {
    // The thread sees the flag at its next check, within about 10 ms, so the join waits no longer
    // than that.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_steppedIn;
}

FifoReleaser::~FifoReleaser() { Stop(); }

}  // namespace gbxtest
