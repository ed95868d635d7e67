// A lookup that needs the index while another build of it runs: it waits only for a build of another
// process that moves, never for one that stopped, one of another catalogue or one of its own process; and the
// threads that compare every file follow the CPUs the process may use.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk_manager/IndexLock.h"
#include "tests/sdk_manager/internal/CatalogueFolderTest.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Xmcd.h"

using namespace tmsdk;
using namespace std::chrono_literals;

namespace {

// What a build ahead (as tmsdk_catalogue_index runs it, in a process of its own) does once its temporary is
// made: it stops (SIGSTOP, as Ctrl-Z stops it), it waits until released, it goes on slowly, pausing at
// each progress report, or it just goes on.
enum class Then { kStops, kWaitsForRelease, kMovesSlowly, kGoesOn };

class ChildBuild {
public:
    ChildBuild(const Place& place, Then then) {
        if (pipe(m_started) != 0 || pipe(m_release) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(m_started[0]);
            close(m_release[1]);
            IndexRequest ahead;
            ahead.use = IndexRequest::Use::kCheckEveryFile;
            bool first = true;
            ahead.progress = [&](uint32_t, uint32_t) {
                char c;
                if (first && write(m_started[1], "s", 1) != 1) _exit(3);
                if (first && then == Then::kStops) raise(SIGSTOP);
                if (first && then == Then::kWaitsForRelease && read(m_release[0], &c, 1) != 1) _exit(4);
                if (then == Then::kMovesSlowly) usleep(500000);
                first = false;
                return false;
            };
            std::vector<IndexedRecord> none;
            IndexReport report;
            _exit(ReadIndex(place, ahead, none, report) == 0 && report.written ? 0 : 1);
        }
        close(m_started[1]);
        close(m_release[0]);
        char c;
        m_running = m_pid > 0 && read(m_started[0], &c, 1) == 1;
        int status = 0;
        if (m_running && then == Then::kStops)
            m_running = waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
    }
    ~ChildBuild() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_started[0]);
        close(m_release[1]);
    }
    ChildBuild(const ChildBuild&) = delete;
    ChildBuild& operator=(const ChildBuild&) = delete;

    bool Running() const { return m_running; }
    void Kill() { kill(m_pid, SIGKILL); }
    void Release() {
        if (m_released) return;
        m_released = true;
        EXPECT_EQ(write(m_release[1], "r", 1), 1);
    }
    // The build's exit code: 0 when it wrote the index.
    int Finish() {
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_started[2] = {-1, -1}, m_release[2] = {-1, -1};
    bool m_running = false, m_released = false;
};

// The temporary of the index at `index` that a build writes, as the test sees it (empty when there is none).
struct Temporary {
    std::string path;
    struct stat info = {};
    bool SameAs(const Temporary& o) const {
        return path == o.path && info.st_ino == o.info.st_ino && info.st_size == o.info.st_size
               && info.st_mtim.tv_sec == o.info.st_mtim.tv_sec && info.st_mtim.tv_nsec == o.info.st_mtim.tv_nsec
               && info.st_ctim.tv_sec == o.info.st_ctim.tv_sec && info.st_ctim.tv_nsec == o.info.st_ctim.tv_nsec;
    }
};

Temporary TemporaryOf(const std::string& index) {
    Temporary found;
    const std::filesystem::path folder = std::filesystem::path(index).parent_path();
    const std::string prefix = std::filesystem::path(index).filename().string() + ".";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() - 1 + kTemporarySuffix && name.compare(0, prefix.size(), prefix) == 0
            && stat(entry.path().c_str(), &found.info) == 0) {
            found.path = entry.path().string();
            break;
        }
    }
    return found;
}

// A lookup's progress that, at each report while the lookup waits for another build, lets it go on only
// once that build moved since the report before (its temporary changed) or wrote the index. The lookup's
// patience is then put to the test only in the few polls after a move, however slowly the build runs on a
// busy machine. Counts the moves it saw, and those by the temporary's times alone (nothing new written).
class EachMove {
public:
    explicit EachMove(const Place& place) : m_index(IndexPath(place)), m_last(TemporaryOf(m_index)) {}
    EachMove(const EachMove&) = delete;
    EachMove& operator=(const EachMove&) = delete;

    CatalogueProgress Progress() {
        return [this](uint32_t, uint32_t) {
            const auto giveUp = std::chrono::steady_clock::now() + 30s;  // a build that died: the test fails
            Temporary now = TemporaryOf(m_index);
            while (now.SameAs(m_last) && !std::filesystem::exists(m_index)
                   && std::chrono::steady_clock::now() < giveUp) {
                usleep(2000);
                now = TemporaryOf(m_index);
            }
            if (!now.path.empty() && now.path == m_last.path && !now.SameAs(m_last)) {
                ++moves;
                if (now.info.st_size == m_last.info.st_size) ++byTimesAlone;
            }
            m_last = now;
            return false;
        };
    }

    int moves = 0, byTimesAlone = 0;

private:
    std::string m_index;
    Temporary m_last;
};

// One catalogue file of many records, at least `bytes` long.
std::string ManyRecords(size_t bytes) {
    std::string block;
    for (int i = 0; i < 500; ++i) block += gbxtest::XmcdRecord(gbxtest::EvenDisc("", "A / B", 3, 100 + i));
    std::string records;
    records.reserve(bytes + block.size());
    while (records.size() < bytes) records += block;
    return records;
}

class CatalogueIndexWaitTest : public gbxtest::CatalogueFolderTest {
protected:
    void WriteDiscs(const std::string& category, int count) {
        for (int i = 0; i < count; ++i)
            Write(category + "/" + std::to_string(i), gbxtest::EvenDisc("", "A / B", 3, 100 + i % 500));
    }

    struct Lookup {
        tmsdk_status_t status = 1;
        size_t records = 0;
        IndexReport report;
    };
    // A lookup of the records of three tracks (all the tests' records) that may wait this long for another
    // build to move.
    Lookup LookUp(const Place& of, std::chrono::milliseconds stall, const CatalogueProgress& progress = nullptr) {
        IndexRequest request;
        request.want = [](uint32_t tracks, uint32_t) { return tracks == 3; };
        request.stall = stall;
        request.progress = progress;
        std::vector<IndexedRecord> records;
        Lookup lookup;
        lookup.status = ReadIndex(of, request, records, lookup.report);
        lookup.records = records.size();
        return lookup;
    }
    // The same, in a thread of its own, given `limit` to end; on time out `unblock` lets it go, and the test
    // fails.
    Lookup LookUpWithin(const Place& of, std::chrono::milliseconds stall, std::chrono::seconds limit,
                        const std::function<void()>& unblock) {
        auto lookup = std::async(std::launch::async, [&] { return LookUp(of, stall); });
        if (lookup.wait_for(limit) != std::future_status::ready) {
            unblock();
            lookup.wait();
            ADD_FAILURE() << "the lookup waited for another build";
        }
        return lookup.get();
    }
    // A lookup of `place` that waits for `build`, given `stall` of patience, move by move (see EachMove), and
    // takes what it wrote: its records.
    size_t TookWhatItWrote(ChildBuild& build, std::chrono::milliseconds stall, EachMove& steps) {
        const Lookup lookup = LookUp(place, stall, steps.Progress());
        EXPECT_EQ(lookup.status, 0u);
        EXPECT_EQ(lookup.report.filesRead, 0u) << "it read the catalogue itself instead of waiting";
        EXPECT_EQ(build.Finish(), 0);
        return lookup.records;
    }
};

TEST_F(CatalogueIndexWaitTest, ALookupGoesOnWithoutABuildThatStopped) {
    WriteDiscs("rock", 20);
    Open();
    ChildBuild child(place, Then::kStops);
    ASSERT_TRUE(child.Running());

    // While it waits, it reports progress, and an abort ends the wait at once.
    const auto start = std::chrono::steady_clock::now();
    int reports = 0;
    EXPECT_EQ(LookUp(place, 1h, [&](uint32_t, uint32_t) { return ++reports == 2; }).status, TMSDK_STATUS_ABORTED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "not at once, but after the lookup's patience";

    const Lookup lookup = LookUpWithin(place, 300ms, 50s, [&] { child.Kill(); });
    EXPECT_EQ(lookup.status, 0u);
    EXPECT_EQ(lookup.records, 20u);
    EXPECT_EQ(lookup.report.filesRead, 20u) << "it read the catalogue itself";
    EXPECT_TRUE(lookup.report.written);
}

TEST_F(CatalogueIndexWaitTest, ALookupWaitsForABuildThatMovesAndTakesWhatItWrote) {
    // Paused for a while at each of its seven progress reports, longer in all than the lookup's patience, but
    // never that long without writing.
    WriteDiscs("rock", 1300);
    Open();
    ChildBuild slow(place, Then::kMovesSlowly);
    ASSERT_TRUE(slow.Running());
    EachMove steps(place);
    EXPECT_EQ(TookWhatItWrote(slow, 3s, steps), 1300u);
    EXPECT_GE(steps.moves, 2);

    // Held still, a build is waited for as long as the lookup's patience allows.
    Write("rock/added", gbxtest::EvenDisc("", "A / B", 3, 99));
    ChildBuild held(place, Then::kWaitsForRelease);
    ASSERT_TRUE(held.Running());
    auto waiting = std::async(std::launch::async, [&] { return LookUp(place, 1min); });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "the lookup did not wait for the build";
    held.Release();
    EXPECT_EQ(held.Finish(), 0);
    const Lookup after = waiting.get();
    EXPECT_EQ(after.status, 0u);
    EXPECT_EQ(after.records, 1301u);
    EXPECT_EQ(after.report.filesRead, 0u);
}

TEST_F(CatalogueIndexWaitTest, ALookupWaitsForABuildThatReadsOneLargeFileForLongerThanItsPatience) {
    // A build reading one large file has nothing new to write for long: only its temporary's times move. Here
    // the test moves them, at each of the lookup's progress reports, for longer than the lookup's patience,
    // while the build is held; then lets the build go.
    WriteDiscs("rock", 20);
    Open();
    {
        ChildBuild held(place, Then::kWaitsForRelease);
        ASSERT_TRUE(held.Running());
        const std::string temporary = TemporaryOf(IndexPath(place)).path;
        ASSERT_FALSE(temporary.empty());
        const auto start = std::chrono::steady_clock::now();
        int moved = 0;
        const Lookup lookup = LookUp(place, 2s, [&](uint32_t, uint32_t) {
            if (std::chrono::steady_clock::now() - start >= 3s) held.Release();
            moved += utimensat(AT_FDCWD, temporary.c_str(), nullptr, 0) == 0;
            return false;
        });
        const auto waited = std::chrono::steady_clock::now() - start;
        held.Release();  // still held when the lookup stopped waiting early
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 3000)
            << "it stopped waiting before the build was let go";
        EXPECT_GE(moved, 2);
        EXPECT_EQ(lookup.status, 0u);
        EXPECT_EQ(lookup.records, 20u);
        EXPECT_EQ(lookup.report.filesRead, 0u) << "it read the catalogue itself instead of waiting";
        EXPECT_EQ(held.Finish(), 0);
    }

    // A build that reads one catalogue file of many records moves its temporary by its times alone again and
    // again, and is waited for.
    const std::string file = dir.File("discs.xmcd");
    gbxtest::WriteText(file, ManyRecords(24u << 20));
    gbxtest::ScopedEnvironment named("TMSDK_CATALOGUE", file);
    Open();
    ChildBuild child(place, Then::kGoesOn);
    ASSERT_TRUE(child.Running());
    EachMove steps(place);
    EXPECT_GT(TookWhatItWrote(child, 3s, steps), 90000u);
    EXPECT_GE(steps.byTimesAlone, 2) << "moves by its times alone, of " << steps.moves;
}

TEST_F(CatalogueIndexWaitTest, ABuildOfAnotherCatalogueIsNeverWaitedFor) {
    WriteDiscs("rock", 300);
    Open();
    const Place first = place;
    const std::string other = dir.File("other");
    for (int i = 0; i < 5; ++i) gbxtest::WriteText(other + "-" + std::to_string(i), "");  // beside it, not in it
    std::filesystem::create_directories(other + "/jazz");
    for (int i = 0; i < 7; ++i)
        gbxtest::WriteText(other + "/jazz/" + std::to_string(i),
                           gbxtest::XmcdRecord(gbxtest::EvenDisc("", "C / D", 3, 200 + i)));
    gbxtest::ScopedEnvironment named("TMSDK_CATALOGUE", other);
    Open();
    ASSERT_EQ(IndexPath(place).substr(0, IndexPath(place).rfind('/')),
              IndexPath(first).substr(0, IndexPath(first).rfind('/')));

    ChildBuild child(first, Then::kWaitsForRelease);
    ASSERT_TRUE(child.Running());
    const Lookup lookup = LookUpWithin(place, 1min, 30s, [&] { child.Release(); });
    EXPECT_EQ(lookup.status, 0u);
    EXPECT_EQ(lookup.records, 7u);
    EXPECT_TRUE(lookup.report.written);
    child.Release();
    EXPECT_EQ(child.Finish(), 0);
}

TEST_F(CatalogueIndexWaitTest, ALookupNeverWaitsForABuildOfItsOwnProcess) {
    WriteDiscs("rock", 20);
    Open();
    // Another thread's build, held at its first progress report.
    std::promise<void> started, release;
    std::shared_future<void> freed = release.get_future().share();
    std::thread builder([&] {
        bool first = true;
        LookUp(place, 1min, [&](uint32_t, uint32_t) {
            if (first) {
                first = false;
                started.set_value();
                freed.wait();
            }
            return false;
        });
    });
    started.get_future().wait();
    bool released = false;
    const auto letGo = [&] {
        if (!released) release.set_value();
        released = true;
    };
    Lookup lookup = LookUpWithin(place, 1min, 30s, letGo);
    EXPECT_EQ(lookup.status, 0u);
    EXPECT_EQ(lookup.records, 20u);
    letGo();
    builder.join();

    // A lookup made from the progress report of a build, on the same thread; one that waited would wait for
    // ever, and gives up after half a minute so that the test can end.
    Write("rock/added", gbxtest::EvenDisc("", "A / B", 3, 99));
    bool asked = false;
    Lookup inner;
    const Lookup outer = LookUp(place, 1min, [&](uint32_t, uint32_t) {
        if (!asked) {
            asked = true;
            const auto start = std::chrono::steady_clock::now();
            inner =
                LookUp(place, 1min, [&](uint32_t, uint32_t) { return std::chrono::steady_clock::now() - start > 30s; });
        }
        return false;
    });
    ASSERT_TRUE(asked);
    EXPECT_EQ(inner.status, 0u);
    EXPECT_EQ(inner.records, 21u);
    EXPECT_EQ(outer.status, 0u);
    EXPECT_EQ(outer.records, 21u);
}

// The threads of this process, by their ids in /proc.
std::set<std::string> Threads() {
    std::set<std::string> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ids.insert(entry->d_name);
        closedir(dir);
    }
    return ids;
}

// The threads that `run` starts on this thread, limited to two CPUs.
size_t ThreadsStartedOnTwoCpus(const cpu_set_t& all, const std::function<void()>& run) {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    std::atomic<bool> done{false}, watching{false};
    std::set<std::string> seen;
    std::thread watcher([&] {
        while (!done) {
            for (const std::string& id : Threads()) seen.insert(id);
            watching = true;
            std::this_thread::yield();
        }
    });
    while (!watching) std::this_thread::yield();
    const std::set<std::string> before = Threads();
    EXPECT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    run();
    sched_setaffinity(0, sizeof all, &all);
    done = true;
    watcher.join();
    size_t started = 0;
    for (const std::string& id : seen) started += before.count(id) == 0;
    return started;
}

TEST_F(CatalogueIndexWaitTest, ComparingEveryFileRunsOnNoMoreThreadsThanTheProcessMayUseStartedOnce) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU only";
    // Folders of enough files each to be shared among threads, compared for long enough that every thread
    // started is seen.
    for (const char* category : {"blues", "folk", "jazz", "rock"}) WriteDiscs(category, 5000);
    Open();
    ASSERT_EQ(LookUp(place, 1min).records, 20000u);  // builds the index

    IndexRequest request;
    request.compareFiles = true;
    std::vector<IndexedRecord> records;
    IndexReport report;
    // This thread compares too: one more for the second CPU, once.
    EXPECT_LE(ThreadsStartedOnTwoCpus(all, [&] { EXPECT_EQ(ReadIndex(place, request, records, report), 0u); }), 1u)
        << "threads started while every file was compared";
    EXPECT_EQ(report.filesRead, 0u);

    // A file of the last folder written over in place, found after the others were compared, while another
    // process builds the index: compared again once that build wrote it, by the threads started before.
    Write("rock/999", gbxtest::EvenDisc("", "A / B", 3, 98));
    ChildBuild child(place, Then::kWaitsForRelease);
    ASSERT_TRUE(child.Running());
    std::thread release([&] {
        std::this_thread::sleep_for(1s);
        child.Release();
    });
    request.stall = 1min;
    EXPECT_LE(ThreadsStartedOnTwoCpus(all, [&] { EXPECT_EQ(ReadIndex(place, request, records, report), 0u); }), 1u)
        << "threads started again when the index was read again";
    release.join();
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(report.filesRead, 0u) << "it read the catalogue itself instead of waiting";
}

}  // namespace
