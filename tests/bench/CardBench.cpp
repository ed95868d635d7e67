// A full card of 4,000 songs (1,000 albums and 1,000 artists, a Best list of 30, Rhythm and User
// songs). Goals, each printed as ratio_to_goal (at most 1 meets it):
// - loading its database and icon files: under 0.15 s of CPU;
// - a save with few changes (one song's album and a User song's title, so the name table, three
//   lists and two icon files change): at most 1.5 times a plain copy of the same seven files,
//   synced (ratio_to_copy; ratio_to_cached_copy sets it against a copy left in the cache);
// - a save after every song changed (4,000 icon files): at most 50 sync calls;
// - deleting 100 songs spread over the card (every fortieth, so that every song folder loses some;
//   each song's audio file is on the card), and importing 100 small MP3 files into their slots:
//   the calls that look at a file (stat, lstat, fstat, fstatat, statx, counted in this process)
//   at most 1.1 times what a deletion and an import need that look for no other song's files under
//   other names: 3,418 and 5,383 (stat_calls; the goals are for the full card).
// - a save with few changes on a card short of room for a new set beside the old one (the files
//   are then written one at a time, after a journal of them): its CPU time, beside a save with
//   room (ratio_to_save_with_room).
// GBX_BENCH_SMOKE=1 makes the card of the deletion and the import 400 songs (10 deleted or imported).
// `bench_card --make-card FOLDER/ [SONGS]` writes the same card, or its first SONGS songs, into
// FOLDER (bench_first_window.sh); `--make-card-with-files` writes each song's audio file too.
// `bench_card --delete-songs FOLDER/ COUNT` loads the card at FOLDER and deletes COUNT songs spread
// over it; `--import-songs FOLDER/ COUNT` loads it and imports COUNT small MP3 files into its free
// slots: one run each, to be counted from outside (strace, callgrind) on any file system.
// `bench_card --save-short-of-room FOLDER/` loads the card at FOLDER, renames one album and saves
// it with only the room of one copy of the largest database file beside it; `--make-card-long-names`
// writes the card with every album and artist name at its longest, in characters of three bytes.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/card/AppServices.h"
#include "app/card/CardDocument.h"
#include "app/card/CardFiles.h"
#include "app/card/DatabaseStore.h"
#include "app/card/DocumentModel.h"
#include "app/card/Domain.h"
#include "general_tools/Paths.h"
#include "general_tools/Progress.h"
#include "platform/system/DiskSpace.h"
#include "tests/support/LongNames.h"
#include "ui/TextDialog.h"

namespace fs = std::filesystem;

std::atomic<long> g_looks{0};

// The C library's calls that look at a file, counted: this program's definitions come before
// the library's.
template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

extern "C" {
int stat(const char* path, struct stat* info) {
    static const auto next = Next<int (*)(const char*, struct stat*)>("stat");
    ++g_looks;
    return next(path, info);
}
int lstat(const char* path, struct stat* info) {
    static const auto next = Next<int (*)(const char*, struct stat*)>("lstat");
    ++g_looks;
    return next(path, info);
}
int fstat(int fd, struct stat* info) {
    static const auto next = Next<int (*)(int, struct stat*)>("fstat");
    ++g_looks;
    return next(fd, info);
}
int fstatat(int folder, const char* path, struct stat* info, int flags) {
    static const auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    ++g_looks;
    return next(folder, path, info, flags);
}
int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* info) {
    static const auto next = Next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    ++g_looks;
    return next(folder, path, flags, mask, info);
}
}

namespace {

// A private folder, removed at exit, for the settings (and the card); the toolkit (the save's
// wait cursor) stays off screen.
std::string MakePrivateFolder() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/gbxbench-card-XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? std::string(tmp) + "/gbxbench-card-XXXXXX" : pattern;
    const std::string dir = mkdtemp(&base[0]);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    return dir;
}

// The full card written at root (which ends with "/"); with songFiles, each song's audio file too
// (a few bytes: only imports and exports read them); with longNames, every album and artist name at
// its longest.
bool MakeFullCard(const std::string& root, int songs = CDocX::MAX_SONGS, bool songFiles = false,
                  bool longNames = false) {
    fs::create_directories(root);
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    document.Reset();
    document.SetCardRoot(root);
    for (int slot = 0; slot < songs; ++slot) {
        CSongX* song = document.GetSong(document.AllocateSlot()).get();
        char path[64];
        std::snprintf(path, sizeof path, "A:\\CORVANE\\QM\\DB\\%03d\\%04d.Q3R", slot / 100, slot);
        song->SetPathFromDevicePath(path);
        song->SetFileType(GetSongFileType(song->GetPath()));
        song->SetTitle("Song title number " + std::to_string(slot));
        song->SetNumber(slot % 12 + 1);
        if (slot % 20 == 18)
            document.MoveToRhythm(song);
        else if (slot % 20 == 19)
            document.MoveToUser(song);
        else {
            song->SetAlbum(longNames ? gbxtest::LongName(0x4E00, slot % 1000) : "Album " + std::to_string(slot % 1000));
            song->SetArtist(longNames ? gbxtest::LongName(0x8E00, slot % 1000)
                                      : "Artist " + std::to_string(slot % 1000 + 7));
            document.MoveToSongs(song);
        }
        if (slot < CDocX::MAX_BEST) document.SetBestRank(song, slot + 1);
        document.MarkChanged(song);
        if (songFiles) {
            fs::create_directories(fs::path(song->GetFullPath()).parent_path());
            std::FILE* audio = std::fopen(song->GetFullPath().c_str(), "wb");
            if (audio == nullptr) return false;
            const bool written = std::fputs("Q3R", audio) >= 0;
            if (std::fclose(audio) != 0 || !written) return false;
        }
    }
    fs::create_directories(root + "CORVANE/QM/DB");
    if (document.Save()) return true;
    std::fprintf(stderr, "the card could not be written in %s\n", root.c_str());
    return false;
}

struct Card {
    std::string dir = MakePrivateFolder();
    std::string root = dir + "/QM-3/";
    explicit Card(int songs = CDocX::MAX_SONGS, bool songFiles = false) {
        if (!MakeFullCard(root, songs, songFiles)) std::fprintf(stderr, "the card was not made in %s\n", dir.c_str());
    }
    ~Card() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Card& TheCard() {
    static Card card;
    return card;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

constexpr double kLoadCpuGoal = 0.15;     // seconds
constexpr double kSaveToCopyGoal = 1.5;   // times a synced copy
constexpr double kAllIconsSyncGoal = 50;  // sync calls

// The card's file operations, counting the syncs.
class CCountingFileSystem : public CCardFileSystem {
public:
    bool Sync(int file, const std::string& name) override {
        ++syncs;
        return CCardFileSystem::Sync(file, name);
    }
    bool SyncFolder(const CCardFolder& folder) override {
        ++syncs;
        return CCardFileSystem::SyncFolder(folder);
    }
    bool SyncFileSystem(const CCardFolder& folder) override {
        ++syncs;
        return CCardFileSystem::SyncFileSystem(folder);
    }
    int syncs = 0;
};

void SyncFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The seven database files copied to a folder beside them.
double PlainCopySeconds(bool sync) {
    const std::string from = TheCard().root + "CORVANE/QM/DB/";
    const std::string to = TheCard().dir + "/copy/";
    fs::create_directories(to);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : CDatabaseStore::GetFileNames()) {
        fs::copy_file(from + name, to + name, fs::copy_options::overwrite_existing);
        if (sync) SyncFile(to + name);
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

void BM_LoadFullCard(benchmark::State& state) {
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    TheCard();
    double cpu = 0;
    for (auto _ : state) {
        document.Reset();
        document.SetCardRoot(TheCard().root);
        const double start = ProcessCpuSeconds();
        if (!document.Load()) state.SkipWithError("the card could not be read");
        cpu += ProcessCpuSeconds() - start;
    }
    state.counters["songs"] = document.GetUsedSlotCount();
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["ratio_to_goal"] = cpu / double(state.iterations()) / kLoadCpuGoal;
}

void BM_SaveFullCard(benchmark::State& state) {
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    TheCard();
    CSongX* inSongs = document.GetSong(7).get();
    CSongX* inUser = document.GetSong(19).get();  // every twentieth song from the twentieth is a User song
    const std::string album = inSongs->GetAlbum(), title = inUser->GetTitle();
    double saving = 0, copying = 0, caching = 0;
    bool edited = false;
    for (auto _ : state) {
        edited = !edited;
        inSongs->SetAlbum(edited ? album + " (live)" : album);
        inUser->SetTitle(edited ? "A " + title : title);
        document.MarkChanged(inSongs);
        document.MarkChanged(inUser);
        document.SetModified(1);
        const auto start = std::chrono::steady_clock::now();
        if (!document.Save()) state.SkipWithError("the card could not be written");
        saving += Seconds(std::chrono::steady_clock::now() - start);
        state.PauseTiming();
        copying += PlainCopySeconds(true);
        caching += PlainCopySeconds(false);
        state.ResumeTiming();
    }
    state.counters["ratio_to_copy"] = saving / copying;
    state.counters["ratio_to_cached_copy"] = saving / caching;
    state.counters["ratio_to_goal"] = saving / copying / kSaveToCopyGoal;
}

// A save after every song's name changed: 4,000 icon files (with their pictures) as well.
void BM_SaveFullCardWithAllIcons(benchmark::State& state) {
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    TheCard();
    CCountingFileSystem files;
    SetCardFileSystem(&files);
    for (auto _ : state) {
        for (const CSongPointer& song : document.GetSlots()) document.MarkChanged(song.get());
        if (!document.Save()) state.SkipWithError("the card could not be written");
    }
    SetCardFileSystem(nullptr);
    const double syncs = double(files.syncs) / double(state.iterations());
    state.counters["syncs"] = syncs;
    state.counters["ratio_to_goal"] = syncs / kAllIconsSyncGoal;
}

// The room of one copy of the largest database file (and a cluster) beside the card's files: too
// little for a new set, so a save writes the files one at a time after their journal.
class CShortOfRoom : public platform::IDiskSpaceSource {
public:
    bool Query(const std::string&, platform::DiskSpace& space) override {
        constexpr uint64_t kCluster = 4096;
        const uint64_t largest = static_cast<uint64_t>(CDatabaseStore::GetDatabaseFileSizes()[1]);
        space =
            platform::DiskSpace{uint64_t(1) << 31, (largest + kCluster - 1) / kCluster * kCluster + kCluster, kCluster};
        return true;
    }
};

// An album renamed back and forth, each time saved: the CPU seconds of the saves.
double SaveRenamedAlbums(int times) {
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    CSongX* inSongs = document.GetSong(7).get();
    const std::string album = inSongs->GetAlbum();
    double cpu = 0;
    for (int i = 0; i < times; ++i) {
        inSongs->SetAlbum(i % 2 == 0 ? album + " (live)" : album);
        document.SetModified(1);
        const double start = ProcessCpuSeconds();
        if (!document.Save()) return -1;
        cpu += ProcessCpuSeconds() - start;
    }
    return cpu;
}

void BM_SaveFullCardShortOfRoom(benchmark::State& state) {
    TheCard();
    CShortOfRoom shortOfRoom;
    double withRoom = 0, without = 0;
    for (auto _ : state) {
        platform::SetDiskSpaceSource(nullptr);
        const double roomy = SaveRenamedAlbums(2);
        platform::SetDiskSpaceSource(&shortOfRoom);
        const double cramped = SaveRenamedAlbums(2);
        platform::SetDiskSpaceSource(nullptr);
        if (roomy < 0 || cramped < 0) state.SkipWithError("the card could not be written");
        withRoom += roomy;
        without += cramped;
    }
    state.counters["cpu_s"] = without / 2 / double(state.iterations());
    state.counters["ratio_to_save_with_room"] = without / withRoom;
}

// --- deletions and imports ---

const bool kSmoke = std::getenv("GBX_BENCH_SMOKE") != nullptr;
const int kRunCardSongs = kSmoke ? 400 : CDocX::MAX_SONGS;
constexpr int kRunSpacing = 40;  // one song in this many is deleted or imported
// 1.1 times the calls of a deletion and an import of the full card that look for no other song's files
// under other names.
constexpr double kDeletionLooksGoal = 1.1 * 3107;
constexpr double kImportLooksGoal = 1.1 * 4894;

// Messages are counted, never shown: a run that tells of anything failed.
class CCountingTextDialog : public UL::ATextDialog {
public:
    int Show(int, int, const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        ++shown;
        return 1;
    }
    int Format(int buttonSet, int iconKind, const char* format, ...) override {
        return Show(buttonSet, iconKind, format);
    }
    int shown = 0;
};

// Progress and messages go nowhere while a run lasts.
struct QuietRun {
    GT::CDefaultProgress progress;
    CCountingTextDialog messages;
    QuietRun() {
        SetProgressBar(&progress);
        SetTextDialog(&messages);
    }
    ~QuietRun() {
        SetProgressBar(nullptr);
        SetTextDialog(nullptr);
    }
};

bool LoadCard(const std::string& root) {
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    document.Reset();
    document.SetCardRoot(root);
    return document.Load();
}

// Count songs of the loaded card, spread evenly over its used slots.
std::vector<CSongX*> SpreadSongs(int count) {
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    std::vector<CSongX*> used;
    for (const CSongPointer& song : document.GetSlots())
        if (song && song->IsUsed()) used.push_back(song.get());
    std::vector<CSongX*> chosen;
    const size_t spacing = std::max<size_t>(1, used.size() / static_cast<size_t>(std::max(count, 1)));
    for (size_t i = spacing / 2; i < used.size() && chosen.size() < static_cast<size_t>(count); i += spacing)
        chosen.push_back(used[i]);
    return chosen;
}

// A small MP3 file of two seconds at 44,100 Hz: frames of 128 kbit/s joint stereo, their audio
// silent.
bool WriteSmallMp3(const std::string& path) {
    constexpr int kFrames = 77;
    constexpr size_t kFrameBytes = 417;  // 144 * 128000 / 44100, no padding
    std::vector<unsigned char> frame(kFrameBytes, 0);
    const unsigned char header[] = {0xFF, 0xFB, 0x90, 0x64};
    std::copy(header, header + sizeof header, frame.begin());
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool written = true;
    for (int i = 0; i < kFrames; ++i)
        written = written && std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
    return std::fclose(out) == 0 && written;
}

// Copies of the small MP3 file, one per song to import, in a folder of their own.
std::vector<std::string> MakeImportSources(const std::string& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> sources;
    for (int i = 0; i < count; ++i) {
        sources.push_back(folder + "/Song " + std::to_string(i + 1) + ".mp3");
        if (!WriteSmallMp3(sources.back())) return {};
    }
    return sources;
}

bool DeleteSpreadSongs(int count) {
    QuietRun quiet;
    return CDocumentModel::GetInstance().GetDocument().DeleteSongs(SpreadSongs(count)) && quiet.messages.shown == 0;
}

bool ImportSongs(const std::vector<std::string>& sources) {
    QuietRun quiet;
    return !sources.empty() && CDocumentModel::GetInstance().GetDocument().ImportFiles(sources)
           && quiet.messages.shown == 0;
}

// The files of the songs in those slots that are on the card: the audio file and its companions.
std::vector<std::string> SongFiles(const std::vector<CSongX*>& songs) {
    std::vector<std::string> files;
    for (const CSongX* song : songs) {
        const GT::CPathParts parts(song->GetFullPath(), '/');
        CDomain& domain = CDomain::GetInstance();
        for (const std::string& extension : {parts.extension, domain.GetIconExtension(), domain.GetQ3sExtension()}) {
            std::error_code ec;
            if (fs::exists(parts.directory + parts.title + extension, ec))
                files.push_back(parts.directory + parts.title + extension);
        }
    }
    return files;
}

// What a run changes, copied to be put back after it: the database folder's own files and the
// files named.
class CKeptFiles {
public:
    CKeptFiles(const std::string& copies, const std::string& database, std::vector<std::string> files)
        : m_copies(copies), m_database(database), m_files(std::move(files)) {
        std::error_code ec;
        fs::remove_all(m_copies, ec);
        fs::create_directories(m_copies + "database");
        for (const fs::directory_entry& entry : fs::directory_iterator(m_database))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), m_copies + "database/" + entry.path().filename().string());
        for (size_t i = 0; i < m_files.size(); ++i) fs::copy_file(m_files[i], m_copies + std::to_string(i));
    }
    // Takes the files added away and puts back what was kept.
    void PutBack(const std::vector<std::string>& added) const {
        for (const std::string& path : added) fs::remove(path);
        for (const fs::directory_entry& entry : fs::directory_iterator(m_copies + "database"))
            fs::copy_file(entry.path(), m_database + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        for (size_t i = 0; i < m_files.size(); ++i)
            fs::copy_file(m_copies + std::to_string(i), m_files[i], fs::copy_options::overwrite_existing);
    }

private:
    std::string m_copies, m_database;
    std::vector<std::string> m_files;
};

// The card of the runs, every song's audio file on it, and the files to import.
struct RunCard : Card {
    std::string database = root + "CORVANE/QM/DB/";
    std::vector<std::string> sources = MakeImportSources(dir + "/sources", kRunCardSongs / kRunSpacing);
    RunCard() : Card(kRunCardSongs, true) {}
};

RunCard& TheRunCard() {
    static RunCard card;
    return card;
}

void BM_DeleteSpreadSongs(benchmark::State& state) {
    RunCard& card = TheRunCard();
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    const int count = kRunCardSongs / kRunSpacing;
    if (!LoadCard(card.root)) state.SkipWithError("the card could not be read");
    long looks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const CKeptFiles kept(card.dir + "/kept/", card.database, SongFiles(SpreadSongs(count)));
        const long before = g_looks;
        state.ResumeTiming();
        if (!DeleteSpreadSongs(count)) state.SkipWithError("the songs could not be deleted");
        state.PauseTiming();
        looks += g_looks - before;
        kept.PutBack({});
        if (!LoadCard(card.root)) state.SkipWithError("the card could not be read again");
        state.ResumeTiming();
    }
    const double calls = double(looks) / double(state.iterations());
    state.counters["songs"] = document.GetUsedSlotCount();
    state.counters["stat_calls"] = calls;
    state.counters["ratio_to_goal"] = calls / kDeletionLooksGoal;
}

void BM_ImportIntoFreeSlots(benchmark::State& state) {
    RunCard& card = TheRunCard();
    CDocX& document = CDocumentModel::GetInstance().GetDocument();
    const int count = kRunCardSongs / kRunSpacing;
    if (!LoadCard(card.root)) state.SkipWithError("the card could not be read");
    // The songs of the deletion go first, to be imported again; the card is whole again at the end.
    const CKeptFiles full(card.dir + "/full/", card.database, SongFiles(SpreadSongs(count)));
    if (!DeleteSpreadSongs(count)) state.SkipWithError("the songs could not be deleted");
    long looks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const CKeptFiles kept(card.dir + "/kept/", card.database, {});
        std::vector<int> free;
        for (size_t slot = 0; slot < document.GetSlots().size(); ++slot)
            if (!document.GetSong(static_cast<int>(slot))->IsUsed()) free.push_back(static_cast<int>(slot));
        const long before = g_looks;
        state.ResumeTiming();
        if (!ImportSongs(card.sources)) state.SkipWithError("the songs could not be imported");
        state.PauseTiming();
        looks += g_looks - before;
        std::vector<CSongX*> added;
        for (const int slot : free)
            if (document.GetSong(slot)->IsUsed()) added.push_back(document.GetSong(slot).get());
        kept.PutBack(SongFiles(added));
        if (!LoadCard(card.root)) state.SkipWithError("the card could not be read again");
        state.ResumeTiming();
    }
    const double calls = double(looks) / double(state.iterations());
    state.counters["songs"] = document.GetUsedSlotCount() + count;
    state.counters["stat_calls"] = calls;
    state.counters["ratio_to_goal"] = calls / kImportLooksGoal;
    full.PutBack({});
    LoadCard(card.root);
}

// One run on the card at root, for a count from outside: 0 when it went through. Prints the
// seconds of the loading and of the run, and the run's calls that look at a file.
int RunOnce(const std::string& what, const std::string& root, int count) {
    const std::string dir = MakePrivateFolder();
    const std::vector<std::string> sources =
        what == "--import-songs" ? MakeImportSources(dir + "/sources", count) : std::vector<std::string>();
    const auto start = std::chrono::steady_clock::now();
    int status = LoadCard(root) ? 0 : 1;
    const auto loaded = std::chrono::steady_clock::now();
    const long looks = g_looks;
    if (status == 0) status = (what == "--delete-songs" ? DeleteSpreadSongs(count) : ImportSongs(sources)) ? 0 : 1;
    std::printf("load_s %.3f run_s %.3f stat_calls %ld\n", Seconds(loaded - start),
                Seconds(std::chrono::steady_clock::now() - loaded), g_looks - looks);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}

}  // namespace

BENCHMARK(BM_LoadFullCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFullCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFullCardWithAllIcons)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveFullCardShortOfRoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSpreadSongs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportIntoFreeSlots)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if ((argc == 3 || argc == 4)
        && (mode == "--make-card" || mode == "--make-card-with-files" || mode == "--make-card-long-names")) {
        const std::string settings = MakePrivateFolder();
        const int songs = argc == 4 ? std::atoi(argv[3]) : CDocX::MAX_SONGS;
        if (songs < 1 || songs > CDocX::MAX_SONGS) return 2;
        const bool made =
            MakeFullCard(argv[2], songs, mode == "--make-card-with-files", mode == "--make-card-long-names");
        std::error_code ec;
        fs::remove_all(settings, ec);
        return made ? 0 : 1;
    }
    if (argc == 3 && mode == "--save-short-of-room") {
        const std::string settings = MakePrivateFolder();
        CShortOfRoom shortOfRoom;
        platform::SetDiskSpaceSource(&shortOfRoom);
        const bool saved = LoadCard(argv[2]) && SaveRenamedAlbums(1) >= 0;
        platform::SetDiskSpaceSource(nullptr);
        std::error_code ec;
        fs::remove_all(settings, ec);
        return saved ? 0 : 1;
    }
    if (argc == 4 && (mode == "--delete-songs" || mode == "--import-songs")) {
        const int count = std::atoi(argv[3]);
        return count < 1 || count > CDocX::MAX_SONGS ? 2 : RunOnce(mode, argv[2], count);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
