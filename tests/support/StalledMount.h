// A FUSE mount that does not answer, as a network mount that lost its server: the fusefat daemon of a
// test's image stopped (SIGSTOP) until Resume or the end of the object. Should the test wait on the
// mount all the same, a watchdog resumes it after a generous time, and WasResumedByWatchdog tells the
// test to fail instead of hanging for ever. A test that stops a daemon never touches its mount before.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/Volumes.h"

namespace gbxtest {

// The processes of /proc, by their ids.
inline std::vector<pid_t> ListProcesses() {
    std::vector<pid_t> ids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return ids;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (id > 0 && *end == '\0') ids.push_back(pid_t(id));
    }
    closedir(proc);
    return ids;
}

// A process's arguments, each ended by a NUL as /proc gives them.
inline std::string CommandLineOf(pid_t process) {
    return platform::ReadTextFile("/proc/" + std::to_string(process) + "/cmdline");
}

// The fusefat daemon that serves the folder (named among its arguments); 0 when none is found.
inline pid_t FindFatDaemon(const std::string& folder) {
    for (const pid_t process : ListProcesses()) {
        if (platform::ReadTextFile("/proc/" + std::to_string(process) + "/comm") != "fusefat\n") continue;
        const std::string arguments = CommandLineOf(process);
        if (arguments.find(std::string(1, '\0') + folder + std::string(1, '\0')) != std::string::npos) return process;
    }
    return 0;
}

// The processes that look at mounts for this one (coreutils' stat, its children), still looking.
inline int CountLookProcesses() {
    int count = 0;
    for (const pid_t process : ListProcesses()) {
        // "id (name) state parent ...": the fields after the name's closing parenthesis.
        const std::string stat = platform::ReadTextFile("/proc/" + std::to_string(process) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.compare(0, close, std::to_string(process) + " (stat") != 0) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && state != 'Z'
            && parent == getpid())
            ++count;
    }
    return count;
}

class CStalledMount {
public:
    // Long enough for any start on a machine whose cores are all busy; a test that hangs on the mount
    // fails after it.
    static constexpr int kWatchdogMs = 30000;

    explicit CStalledMount(const std::string& folder, int watchdogMs = kWatchdogMs) : m_daemon(FindFatDaemon(folder)) {
        if (m_daemon <= 0 || kill(m_daemon, SIGSTOP) != 0) return;
        m_stopped = true;
        m_watchdog = std::thread([this, watchdogMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_ended.wait_for(lock, std::chrono::milliseconds(watchdogMs), [this] { return m_resumed; })) {
                m_resumedByWatchdog = true;
                kill(m_daemon, SIGCONT);
            }
        });
        // Every thread of it stopped: a request that comes now waits.
        for (int round = 0; round < 2000 && !AllThreadsStopped(); ++round) usleep(5000);
    }
    ~CStalledMount() {
        Resume();
        if (m_watchdog.joinable()) m_watchdog.join();
    }
    CStalledMount(const CStalledMount&) = delete;
    CStalledMount& operator=(const CStalledMount&) = delete;

    // The daemon was found and every thread of it stopped.
    bool IsStopped() const { return m_stopped && AllThreadsStopped(); }
    void Resume() {
        if (!m_stopped) return;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_resumed = true;
        }
        m_ended.notify_all();
        kill(m_daemon, SIGCONT);
    }
    bool WasResumedByWatchdog() const { return m_resumedByWatchdog; }

private:
    bool AllThreadsStopped() const {
        const std::string tasks = "/proc/" + std::to_string(m_daemon) + "/task";
        DIR* folder = opendir(tasks.c_str());
        if (folder == nullptr) return false;
        bool stopped = true;
        int threads = 0;
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            ++threads;
            // "id (name) state ...": the state follows the name's closing parenthesis.
            const std::string stat = platform::ReadTextFile(tasks + "/" + entry->d_name + "/stat");
            const auto close = stat.rfind(')');
            stopped = stopped && close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
        }
        closedir(folder);
        return stopped && threads > 0;
    }

    pid_t m_daemon;
    bool m_stopped = false;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_resumed = false;
    std::atomic<bool> m_resumedByWatchdog{false};
    std::thread m_watchdog;
};

// Waits until the condition holds, within a generous time; answers the condition.
template <class Condition>
bool WaitUntil(Condition condition, int timeoutMs = CStalledMount::kWatchdogMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition() && std::chrono::steady_clock::now() < until) usleep(10000);
    return condition();
}

}  // namespace gbxtest
