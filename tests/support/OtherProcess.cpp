/*
 * Stages what other programs do to files. HeldByAnotherProcess forks a child that opens, and
 * optionally locks, each file. The child reports over one pipe whether all of them succeeded, then
 * blocks on a second pipe until the destructor closes its end. EndedProcessId forks a child that
 * exits at once and reaps it, so the id names no running process. MakeFilesBeside writes the
 * foreign files and the leftover, and StoredTemporaryName builds a writer's temporary file name.
 */
#include "tests/support/OtherProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

namespace gbxtest {

HeldByAnotherProcess::HeldByAnotherProcess(const std::vector<std::pair<std::string, Hold>>& files) {
    int ready[2];
    int stop[2];
    // O_CLOEXEC keeps both pipes out of any program this process later executes.
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(stop, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    m_child = fork();
    if (m_child == 0) {
        // Only calls that are safe after a fork in a process with threads.
        close(ready[0]);
        close(stop[1]);  // the end that tells it to stop is the parent's alone
        char answer = 'y';
        // The descriptors are never closed, since keeping them open until _exit is what holds the
        // files. Any failed open or lock turns the answer to 'n', but the other files are still
        // held.
        for (const auto& [path, hold] : files) {
            // O_NONBLOCK keeps open from waiting, as it would on a FIFO without a writer.
            const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
            // l_start and l_len stay zero, so the read lock covers the whole file.
            struct flock lock {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || (hold == Hold::PosixLock && fcntl(fd, F_SETLK, &lock) != 0)
                || (hold == Hold::Flock && flock(fd, LOCK_EX | LOCK_NB) != 0))
                answer = 'n';
        }
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        char end;
        // read returns 0 once the parent closes its end; only EINTR repeats it.
        while (read(stop[0], &end, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    m_stop = stop[1];
    char answer = 'n';
    // After a failed fork the answer stays 'n', so IsHolding() is false.
    if (m_child > 0) {
        while (read(ready[0], &answer, 1) < 0 && errno == EINTR) {
        }
    }
    close(ready[0]);
    m_holding = answer == 'y';
}

HeldByAnotherProcess::~HeldByAnotherProcess() {
    // Closing the write end ends the child's read, so it exits and waitpid can reap it.
    if (m_stop >= 0) close(m_stop);
    if (m_child > 0) {
        int status = 0;
        while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

pid_t EndedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    // The child > 0 test skips the wait when fork failed, and -1 is returned.
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child;
}

FilesBeside MakeFilesBeside(const std::string& folder, const std::string& stem, const std::string& leftover) {
    std::filesystem::create_directories(folder);
    FilesBeside beside;
    const std::pair<const char*, std::optional<Hold>> others[] = {
        {"backup", std::nullopt}, {"Open00", Hold::Open}, {"Lock00", Hold::PosixLock}, {"Xy7Qz1", Hold::Open}};
    for (const auto& [suffix, hold] : others) {
        beside.others.push_back(folder + "/" + stem + suffix);
        if (hold) beside.held.emplace_back(beside.others.back(), *hold);
    }
    beside.leftover = folder + "/" + leftover;
    // Each temporary stream writes its text and closes at the end of the statement.
    for (const std::string& path : beside.others) std::ofstream(path) << "another program's";
    std::ofstream(beside.leftover) << "part of a file";
    return beside;
}

std::string StoredTemporaryName(const std::string& file, pid_t writer, const std::string& suffix) {
    // File "a.txt", writer 1234 and the default suffix give
    // ".a.txt.___GBX_TEMPORARY_FILE___1234___a1B2c3".
    return "." + file + ".___GBX_TEMPORARY_FILE___" + std::to_string(writer) + "___" + suffix;
}

}  // namespace gbxtest
