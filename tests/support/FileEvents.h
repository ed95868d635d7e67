// What happens to the files of one folder, seen from outside by the kernel (inotify): how often a
// file was opened and how often another file was renamed onto its name (an atomic replacement).
#pragma once

#include <map>
#include <string>

namespace gbxtest {

class FileEvents {
public:
    struct Counts {
        int opens = 0;
        int replacements = 0;
    };

    // Watches the folder, which must exist, from now on.
    explicit FileEvents(const std::string& folder);
    ~FileEvents();
    FileEvents(const FileEvents&) = delete;
    FileEvents& operator=(const FileEvents&) = delete;

    bool IsWatching() const { return m_watch >= 0; }
    // The events for that name since the watch began or since the last Take, which forgets them.
    Counts Take(const std::string& name);

private:
    void Drain();

    int m_fd = -1;
    int m_watch = -1;
    std::map<std::string, Counts> m_counts;
};

}  // namespace gbxtest
