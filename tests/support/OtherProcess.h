// Other running programs, as the sweeps of leftovers meet them: a process that holds files (open, under
// a POSIX lock or with flock, as other programs and our own writers hold theirs), and the id of a
// process that no longer runs (a writer that was killed).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace gbxtest {

enum class Hold {
    Open,       // only open (an editor's or rsync's file in progress)
    PosixLock,  // under a POSIX (fcntl) lock
    Flock,      // held with flock, as the program's own writers hold their files and folders
};

// A child process that holds the files (or folders) given, each its own way, from construction
// (it holds them all when the constructor returns) until destruction.
class HeldByAnotherProcess {
public:
    explicit HeldByAnotherProcess(const std::vector<std::pair<std::string, Hold>>& files);
    ~HeldByAnotherProcess();
    HeldByAnotherProcess(const HeldByAnotherProcess&) = delete;
    HeldByAnotherProcess& operator=(const HeldByAnotherProcess&) = delete;

    // Whether the child holds every one of them.
    bool IsHolding() const { return m_holding; }
    pid_t Id() const { return m_child; }

private:
    pid_t m_child = -1;
    int m_stop = -1;
    bool m_holding = false;
};

// The id of a process that has ended and been reaped: one that wrote a file and was killed.
pid_t EndedProcessId();

// Files that other programs keep in a folder the program sweeps, beside the program's own leftover
// of a killed run: a hidden backup, a file that another program holds open, one under its POSIX
// lock and rsync's file in progress (held open), named stem + "backup", "Open00", "Lock00" and
// "Xy7Qz1" (beside a stored file, stem is "." + its name + ".", as such programs name theirs).
struct FilesBeside {
    std::vector<std::string> others;                 // never removed
    std::string leftover;                            // the program's own: the one that goes
    std::vector<std::pair<std::string, Hold>> held;  // what another process is to hold of them
};
// Makes them in folder (made when missing), the leftover by the name given.
FilesBeside MakeFilesBeside(const std::string& folder, const std::string& stem, const std::string& leftover);
// The name that a writer of that id gives its temporary file beside the stored file of that name.
std::string StoredTemporaryName(const std::string& file, pid_t writer, const std::string& suffix = "a1B2c3");

}  // namespace gbxtest
