// Code that a damaged file could make block or grow without end (a FIFO without a writer, a link to
// /dev/zero), run so that a test fails in bounded time and memory instead of hanging the run.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace gbxtest {

struct BoundedRunResult {
    bool exited = false;  // ended by itself, with exitCode
    int exitCode = -1;
    bool tooLong = false;   // killed at the time limit
    bool tooLarge = false;  // killed at the memory limit
    bool killed = false;    // killed with SIGKILL when the test asked for it (RunKilledWhen)
    int signal = 0;         // the signal that ended it otherwise (an abort)
    bool Succeeded() const { return exited && exitCode == 0; }
    std::string Describe() const;
};

// Runs work in a child process of this one (fork); its answer is the child's exit code. The child
// is killed when it has not ended after timeoutMs, or when it holds more than maxGrowthBytes of
// memory beyond what this process held when it started. Nothing the child does reaches this
// process: work reports through its answer. Keep work to the code under test (no gtest macros).
BoundedRunResult RunBounded(const std::function<int()>& work, int timeoutMs = 30000,
                            std::size_t maxGrowthBytes = std::size_t(256) << 20);

// Runs work in a child process as RunBounded does, and kills it with SIGKILL, as a crash or a
// power cut would stop it, as soon as when() answers true (asked every few milliseconds in this
// process): what work writes is then left as it stood at that instant.
BoundedRunResult RunKilledWhen(const std::function<int()>& work, const std::function<bool()>& when,
                               int timeoutMs = 30000);

// The resident memory of a process in bytes; 0 when it cannot be read.
std::size_t ResidentBytes(int pid);

// Lets go of a reader blocked in open() on a FIFO without a writer, once the time given has passed,
// by opening the FIFO for writing and closing it at once (the reader then sees its end). For code
// that runs in this process: whether it had to step in tells that the reader waited.
class FifoReleaser {
public:
    FifoReleaser(std::string path, int afterMs);
    ~FifoReleaser();
    FifoReleaser(const FifoReleaser&) = delete;
    FifoReleaser& operator=(const FifoReleaser&) = delete;
    // Stops watching; whether a blocked reader had to be let go.
    bool Stop();

private:
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_steppedIn{false};
    std::thread m_thread;
};

}  // namespace gbxtest
