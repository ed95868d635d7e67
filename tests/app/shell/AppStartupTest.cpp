// The program's start-up in steps: each step's failure ends it storing nothing, the command line's
// document, a second instance raising the first (or giving up on one that cannot answer), a guard
// that cannot be made told, and the settings stored at exit and read at the next start.
#include "app/card/AppServices.h"
#include "app/card/CardFileSystem.h"
#include "app/card/Domain.h"
#include "app/card/MessageTable.h"
#include "app/card/ModalManager.h"
#include "app/shell/Program.h"
#include "general_tools/Files.h"
#include "general_tools/Mmf.h"
#include "general_tools/Profile.h"
#include "platform/system/IniProfileStore.h"
#include "platform/window/Controls.h"
#include "platform/window/Menu.h"
#include "platform/window/Window.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/FileEvents.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/StoredFileDamage.h"
#include "tests/support/WidgetDriver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using cardtest::CCardEnvironment;
using shelltest::ReadFile;
using shelltest::SettingsFile;
using shelltest::TestApp;

std::vector<int> StepsUpTo(int last) {
    std::vector<int> steps;
    for (int step = 0; step <= last; ++step) steps.push_back(step);
    return steps;
}

// Starts the program itself, its standard error going to the file; -1 when it cannot start.
pid_t SpawnProgram(const std::string& errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char program[] = GBX_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program, &actions, nullptr, argv, environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// The lines of a text that start with the program's name (its own words, not the toolkit's).
std::vector<std::string> ProgramLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("Gigbox Setlister:", 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

constexpr char kLockName[] = "InstanceManagerGigbox Setlister";
// Another user, whose files the suite (run as root) makes in shared folders.
constexpr uid_t kOtherUser = 4242;

std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// Closes the main window once the main loop runs.
void CloseWhenRunning(TestApp& app, std::function<void()> before = nullptr) {
    QTimer::singleShot(0, [&app, before] {
        if (before) before();
        if (app.Frame() != nullptr) app.Frame()->Close();
    });
}

class StartupStepFailure : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { gbxtest::UseOffscreenToolkitUnlessSet(); }
};

TEST_P(StartupStepFailure, EndsStartUpThereAndStoresNothingAtExit) {
    const int failing = GetParam();
    CCardEnvironment env;
    TestApp app;
    app.failAt = failing;
    // What an exit after a completed start-up would store.
    CCardEnvironment::Document().SetSaveMemory(false);

    app.WinMain();  // a failed start-up never enters the main loop

    EXPECT_EQ(app.steps, StepsUpTo(failing)) << "no step after the failing one runs";
    EXPECT_FALSE(app.IsInitialised());
    EXPECT_EQ(app.GetMainWnd(), nullptr) << "no main window is left";
    const std::string settings = ReadFile(SettingsFile(env));
    EXPECT_EQ(settings.find("SaveMemory"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("FontFaceName"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("[Window]"), std::string::npos) << "nor the frame's placement\n" << settings;
}

INSTANTIATE_TEST_SUITE_P(EveryStepWithAnEffect, StartupStepFailure,
                         ::testing::Values(CApp::STEP_LOCALE, CApp::STEP_FRAMEWORK, CApp::STEP_SINGLE_INSTANCE,
                                           CApp::STEP_COMMON_CONTROLS, CApp::STEP_SETTINGS_KEY, CApp::STEP_RECENT_FILES,
                                           CApp::STEP_DOCUMENT_TEMPLATE, CApp::STEP_SHELL_OPEN,
                                           CApp::STEP_FONT_AND_SAVE_MEMORY, CApp::STEP_FOLDERS, CApp::STEP_LANGUAGE,
                                           CApp::STEP_DEVICE_CHANGES, CApp::STEP_COMMAND_LINE, CApp::STEP_NEW_DOCUMENT,
                                           CApp::STEP_SHOW_WINDOW, CApp::STEP_STORE_WINDOW, CApp::STEP_INITIALISED),
                         [](const ::testing::TestParamInfo<int>& info) { return "Step" + std::to_string(info.param); });

class AppStartupTest : public ::testing::Test {
protected:
    void SetUp() override { gbxtest::UseOffscreenToolkitUnlessSet(); }
    CCardEnvironment env;
};

TEST_F(AppStartupTest, ACompletedStartUpShowsTheConnectedWindowAndStoresTheSettingsAtExit) {
    TestApp app;
    cardtest::CRecordingListener listener;
    app.afterStep = [&](int step) {
        if (step == CApp::STEP_DEVICE_CHANGES) CDocumentModel::GetInstance().AddListener(&listener);
    };
    CloseWhenRunning(app, [&] {
        ASSERT_NE(app.Frame(), nullptr);
        EXPECT_TRUE(app.Frame()->GetWindow()->IsVisible());
        EXPECT_EQ(app.Frame()->GetWindow()->Title(), "Gigbox Setlister");
        EXPECT_TRUE(app.View()->IsConnectedFlag());
        CCardEnvironment::Document().SetSaveMemory(false);
    });

    app.WinMain();

    EXPECT_EQ(app.steps, StepsUpTo(CApp::kLastStep));
    EXPECT_TRUE(app.IsInitialised());
    EXPECT_EQ(listener.events, std::vector<int>{CModelEvent::CONNECT_FINISHED}) << "one view, one connect";
    EXPECT_TRUE(env.textDialog.shown.empty()) << "a card was there: no message";
    const std::string settings = ReadFile(SettingsFile(env));
    EXPECT_NE(settings.find("SaveMemory=0"), std::string::npos) << settings;
    EXPECT_NE(settings.find("FontFaceName="), std::string::npos) << settings;
    EXPECT_NE(settings.find("[Window]"), std::string::npos) << settings;
    CDocumentModel::GetInstance().RemoveListener(&listener);
    // The card database became a document type of the desktop, in the user's (private) data folder.
    const std::string data = env.Dir().File("data");
    EXPECT_TRUE(std::filesystem::exists(data + "/applications/GigboxConverter.Document.desktop"));
    EXPECT_TRUE(std::filesystem::exists(data + "/mime/packages/q3d-document-extension.xml"));
    EXPECT_TRUE(std::filesystem::exists(data + "/icons/hicolor/32x32/apps/GigboxConverter.Document.png"));

    // The next start reads them: the SaveMemory flag, and with it the menu item's check.
    TestApp next;
    next.skipInstanceGuard = true;
    CCardEnvironment::Document().SetSaveMemory(true);
    ASSERT_TRUE(next.InitInstance());
    EXPECT_FALSE(CCardEnvironment::Document().GetSaveMemory());
    next.OnIdle(0);
    EXPECT_FALSE(next.Frame()->GetWindow()->Menu()->IsItemChecked(CViewA::ID_SAVE_MEMORY));
    next.Frame()->Execute(CViewA::ID_SAVE_MEMORY);
    next.OnIdle(0);
    EXPECT_TRUE(next.Frame()->GetWindow()->Menu()->IsItemChecked(CViewA::ID_SAVE_MEMORY));
    next.Frame()->DestroyWindow();
    next.ExitInstance();
    EXPECT_NE(ReadFile(SettingsFile(env)).find("SaveMemory=1"), std::string::npos);
}

// The settings file is read once at start; a value written during the session reaches it at once;
// what the close stores goes in one replacement of the file, each value's text as before.
TEST_F(AppStartupTest, TheSettingsAreReadOnceAtStartAndWrittenOnceAtClose) {
    const std::string folder = env.Dir().File("config/Corvane");
    const std::string name = "Gigbox Setlister.ini";
    std::filesystem::create_directories(folder);
    {
        // An earlier run stored every value the program keeps.
        TestApp first;
        first.skipInstanceGuard = GetInstanceGuard().Lock().IsOpen();
        CloseWhenRunning(first);
        first.WinMain();
        ASSERT_TRUE(first.IsInitialised());
    }
    const std::string stored = ReadFile(SettingsFile(env));
    ASSERT_NE(stored.find("[SongTableControl]"), std::string::npos) << stored;

    gbxtest::FileEvents events(folder);
    ASSERT_TRUE(events.IsWatching());
    gbxtest::FileEvents::Counts atStart, during;
    std::string textDuring;
    const std::string written = "\n[ExportDialog]\nInitialDirectory=/media/exports/\n";
    TestApp app;
    app.skipInstanceGuard = GetInstanceGuard().Lock().IsOpen();
    CloseWhenRunning(app, [&] {
        atStart = events.Take(name);
        GT::GetProfile().WriteString("ExportDialog/InitialDirectory", "/media/exports/");
        during = events.Take(name);
        textDuring = ReadFile(SettingsFile(env));
        events.Take(name);  // this test's own read
    });
    app.WinMain();
    const gbxtest::FileEvents::Counts atClose = events.Take(name);

    EXPECT_TRUE(app.IsInitialised());
    EXPECT_EQ(atStart.opens, 1) << "read once before the window";
    EXPECT_EQ(atStart.replacements, 0);
    EXPECT_EQ(during.replacements, 1) << "a value written during the session is written at once";
    EXPECT_EQ(during.opens, 0);
    EXPECT_EQ(textDuring, stored + written);
    EXPECT_EQ(atClose.opens, 0);
    EXPECT_EQ(atClose.replacements, 1) << "one write at close";
    EXPECT_EQ(ReadFile(SettingsFile(env)), stored + written) << "every value as the earlier run wrote it";
}

// Something else in place of the files an earlier start left (the settings, the desktop's records of
// the document type, the desktop's glob list and the spin edits' speed file) and of the mount table.
class DamagedStoredFilesTest : public AppStartupTest, public ::testing::WithParamInterface<gbxtest::StoredFileDamage> {
protected:
    void Damage(const std::string& path) { ASSERT_TRUE(gbxtest::MakeStoredFileDamage(GetParam(), path)); }
};

// The program itself starts, shows its window and ends cleanly when asked, in bounded time and memory.
// The settings read as the defaults and are left alone, and the program says so, once; the desktop's
// records are written anew where they can be; the mount table reads as no mounts.
TEST_P(DamagedStoredFilesTest, TheProgramStartsAndEndsCleanly) {
    gbxtest::ScopedEnvironment noLeakCheck("ASAN_OPTIONS", "detect_leaks=0");
    const std::string data = env.Dir().File("data");
    const std::string settings = SettingsFile(env);
    const std::vector<std::string> records = {
        data + "/mime/packages/GigboxConverter.Document.xml",
        data + "/icons/hicolor/32x32/apps/GigboxConverter.Document.png",
        data + "/applications/GigboxConverter.Document.desktop",
    };
    // The extension's own record is missing, so that the desktop's glob list is read too.
    for (const std::string& path : records) Damage(path);
    for (const std::string& path :
         {settings, env.Dir().File("config/Corvane/SpinEdit.ini"), data + "/mime/globs2", env.Dir().File("mountinfo")})
        Damage(path);
    gbxtest::ScopedEnvironment mounts("GBX_MOUNTINFO", env.Dir().File("mountinfo"));

    const std::string lockFile = env.Dir().File("run") + "/InstanceManagerGigbox Setlister";
    const std::string errors = env.Dir().File("errors.txt");
    const pid_t child = SpawnProgram(errors);
    ASSERT_GT(child, 0);
    // Well beyond what a start holds under the sanitizers.
    constexpr std::size_t kMaxBytes = std::size_t(1) << 30;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    bool started = false, ended = false;
    int status = 0;
    std::size_t resident = 0;
    while (!started && !ended && std::chrono::steady_clock::now() < until) {
        const std::vector<uint8_t> id = gbxtest::ReadBytes(lockFile);
        started = id.size() == 4 && (id[0] | id[1] | id[2] | id[3]) != 0;
        ended = waitpid(child, &status, WNOHANG) == child;
        resident = std::max(resident, gbxtest::ResidentBytes(child));
        if (resident > kMaxBytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LE(resident, kMaxBytes) << "memory at start";
    EXPECT_FALSE(ended) << "ended during start-up with status " << status;
    EXPECT_TRUE(started) << "start-up completes";
    if (!ended) {
        kill(child, started ? SIGTERM : SIGKILL);
        status = shelltest::WaitForEnd(child, 30000);
        EXPECT_TRUE(!started || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "ends cleanly: " << status;
    }

    const auto typeOf = [](const std::string& path) { return std::filesystem::symlink_status(path).type(); };
    const std::filesystem::file_type damaged = gbxtest::TypeOf(GetParam());
    EXPECT_EQ(typeOf(settings), damaged) << "the settings are left alone";
    const char* const what[] = {"a folder", "a FIFO", "a link to a device"};
    EXPECT_EQ(ProgramLines(ReadFile(errors)),
              std::vector<std::string>{"Gigbox Setlister: the settings cannot be kept in " + settings + ": it is "
                                       + what[static_cast<int>(GetParam())]})
        << "said once, at start";
    if (GetParam() == gbxtest::StoredFileDamage::Folder) {
        EXPECT_EQ(typeOf(records[0]), damaged) << "a folder is left alone";
    } else {
        for (const std::string& path : records)
            EXPECT_EQ(typeOf(path), std::filesystem::file_type::regular) << path << " is written anew";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DamagedStoredFilesTest, ::testing::ValuesIn(gbxtest::kStoredFileDamages),
                         [](const ::testing::TestParamInfo<gbxtest::StoredFileDamage>& info) {
                             return gbxtest::NameOf(info.param);
                         });

// A settings file whose first MiB is another program's keys, the program's own beyond it: the program
// reads what lies within the bound, and at its close keeps what it stores there, leaving out as much of
// what it does not read as the bound asks; it says so in one line naming the file, and the next start
// reads every value the session stored.
TEST_F(AppStartupTest, ASettingsFileBeyondItsBoundKeepsTheSessionsSettingsAndSaysWhatWent) {
    gbxtest::ScopedEnvironment noLeakCheck("ASAN_OPTIONS", "detect_leaks=0");
    const std::string settings = SettingsFile(env);
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    std::string text = "[Other Program]\n";
    for (int i = 0; text.size() <= platform::CIniStore::kMaxFileBytes; ++i)
        text += "key" + std::to_string(i) + "=a value of another program\n";
    gbxtest::WriteText(settings, text + "[Option]\nSaveMemory=0\n[Window]\nMaximized=1\n");

    const std::string lockFile = env.Dir().File("run") + "/" + kLockName;
    const std::string errors = env.Dir().File("errors.txt");
    const pid_t child = SpawnProgram(errors);
    ASSERT_GT(child, 0);
    const bool started = shelltest::WaitUntilStarted(lockFile);
    kill(child, started ? SIGTERM : SIGKILL);
    const int status = shelltest::WaitForEnd(child, 30000);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ends cleanly: " << status;

    const std::vector<std::string> said = ProgramLines(ReadFile(errors));
    ASSERT_EQ(said.size(), 1u) << ReadFile(errors);
    EXPECT_EQ(said[0].rfind("Gigbox Setlister: the settings file " + settings
                                + " keeps only what fits in 1 MiB: left "
                                  "out what lay beyond its first 1 MiB, which was never read; ",
                            0),
              0u)
        << said[0];
    EXPECT_NE(said[0].find(" entries that no part of the program reads ([Other Program] key"), std::string::npos)
        << said[0];
    platform::CIniStore next(settings);
    // What the close stored: the window's placement and the font, and the memory flag as read (the
    // default, as its value lay beyond the bound).
    EXPECT_NE(next.GetString("Window", "Position", "missing"), "missing");
    EXPECT_EQ(next.GetInt("Window", "Maximized", 7), 0);
    EXPECT_NE(next.GetString("Option", "FontFaceName", "missing"), "missing");
    EXPECT_EQ(next.GetInt("Option", "SaveMemory", 7), 1);
    EXPECT_LE(std::filesystem::file_size(settings), platform::CIniStore::kMaxFileBytes);
}

// Where the settings file stands: in the settings folder, or linked there from a folder of the user's.
enum class SettingsPlace { InItsFolder, LinkedFromElsewhere };

void PrintTo(SettingsPlace place, std::ostream* os) {
    *os << (place == SettingsPlace::InItsFolder ? "in its folder" : "linked from elsewhere");
}

class KilledRunsLeftoversTest : public AppStartupTest, public ::testing::WithParamInterface<SettingsPlace> {};

// What a run killed in the middle left (the temporary file of its settings, the work folder's
// temporary files of a conversion or a rip, the temporary files of the desktop's records and icon)
// goes at the next start: only the user's own regular files of the program's form, never a link,
// another user's file or the file of a conversion that runs now, and none of what other programs
// keep beside them (a backup, a file held open or under a POSIX lock, rsync's file in progress).
TEST_P(KilledRunsLeftoversTest, OnlyWhatAKilledRunLeftGoesAtTheNextStart) {
    const std::string config = env.Dir().File("config/Corvane");
    const std::string work = env.Dir().File("tmp/V2PN-") + std::to_string(getuid());
    const std::string data = env.Dir().File("data");
    std::filesystem::create_directories(config);
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    // The settings file itself, and where its writers' temporary files stand.
    std::string settingsFolder = config, settingsName = "Gigbox Setlister.ini";
    if (GetParam() == SettingsPlace::LinkedFromElsewhere) {
        settingsFolder = env.Dir().File("dotfiles");
        settingsName = "gbx.ini";
        std::filesystem::create_directories(settingsFolder);
        gbxtest::WriteText(settingsFolder + "/" + settingsName, "[Option]\nSaveMemory=0\n");
        std::filesystem::create_symlink(settingsFolder + "/" + settingsName, SettingsFile(env));
    }
    const pid_t killed = gbxtest::EndedProcessId();
    const auto stored = [&](const std::string& folder, const std::string& file) {
        return gbxtest::MakeFilesBeside(folder, "." + file + ".", gbxtest::StoredTemporaryName(file, killed));
    };
    const auto workFile = [&](const std::string& mark, const std::string& rest) {
        return mark + std::to_string(killed) + "___" + rest;
    };
    const std::string icons = data + "/icons/hicolor/32x32/apps";
    const std::vector<gbxtest::FilesBeside> beside = {
        stored(settingsFolder, settingsName),
        stored(data + "/mime/packages", "q3d-document-extension.xml"),
        stored(data + "/mime/packages", "GigboxConverter.Document.xml"),
        stored(data + "/applications", "GigboxConverter.Document.desktop"),
        stored(icons, "GigboxConverter.Document.png"),
        gbxtest::MakeFilesBeside(work, "___TEMPORARY_VOXA_FILE___", workFile("___TEMPORARY_VOXA_FILE___", "0004.Q3R")),
        gbxtest::MakeFilesBeside(work, "___TEMPORARY_SRC_FILE___", workFile("___TEMPORARY_SRC_FILE___", "0005.WAV")),
        gbxtest::MakeFilesBeside(work, "___TEMPORARY_RIPPING_FILE___",
                                 workFile("___TEMPORARY_RIPPING_FILE___", "0006.WAV")),
    };
    std::vector<std::pair<std::string, gbxtest::Hold>> held;
    for (const gbxtest::FilesBeside& each : beside) held.insert(held.end(), each.held.begin(), each.held.end());
    const std::string others = settingsFolder + "/" + gbxtest::StoredTemporaryName(settingsName, killed, "Other0");
    gbxtest::WriteText(others, "another user's");
    ASSERT_EQ(chown(others.c_str(), kOtherUser, kOtherUser), 0) << "the suite runs as root";
    const std::string link = work + "/" + workFile("___TEMPORARY_VOXA_FILE___", "0007.Q3R");
    gbxtest::WriteText(env.Dir().File("target"), "the link's target");
    std::filesystem::create_symlink(env.Dir().File("target"), link);
    const std::string unrelated = config + "/notes.txt";
    gbxtest::WriteText(unrelated, "not a temporary file");
    const GT::CTemporaryFile running(
        CDomain::GetInstance().GetWorkTemporaryPath("___TEMPORARY_VOXA_FILE___", "0008.Q3R"));
    ASSERT_TRUE(running.IsHeld());
    const gbxtest::HeldByAnotherProcess other(held);
    ASSERT_TRUE(other.IsHolding());

    TestApp app;
    app.failAt = CApp::STEP_LANGUAGE;  // just past the folders
    app.WinMain();

    EXPECT_EQ(app.steps, StepsUpTo(CApp::STEP_LANGUAGE));
    for (const gbxtest::FilesBeside& each : beside) {
        EXPECT_FALSE(std::filesystem::exists(each.leftover)) << each.leftover;
        for (const std::string& file : each.others) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
    for (const std::string& file : {others, link, unrelated, running.Path(), env.Dir().File("target")})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file))) << file;
}

INSTANTIATE_TEST_SUITE_P(EverySettingsPlace, KilledRunsLeftoversTest,
                         ::testing::Values(SettingsPlace::InItsFolder, SettingsPlace::LinkedFromElsewhere),
                         [](const ::testing::TestParamInfo<SettingsPlace>& info) {
                             return info.param == SettingsPlace::InItsFolder ? "InItsFolder" : "LinkedFromElsewhere";
                         });

// Fresh work folders that runs made while another user held the usual name: at the next start the
// user's own private ones that no running program uses are emptied of what killed runs left, and go
// when nothing else is in them; the start's own fresh folder is held, so another start leaves it.
TEST_F(AppStartupTest, FreshWorkFoldersThatKilledRunsLeftGoAtTheNextStart) {
    const std::string tmp = env.Dir().File("tmp");
    const std::string usual = tmp + "/V2PN-" + std::to_string(getuid());
    ASSERT_EQ(mkdir(usual.c_str(), 0700), 0);
    ASSERT_EQ(chown(usual.c_str(), kOtherUser, kOtherUser), 0) << "the suite runs as root";
    const std::string leftover =
        "___TEMPORARY_VOXA_FILE___" + std::to_string(gbxtest::EndedProcessId()) + "___0004.Q3R";
    const auto fresh = [&](const std::string& suffix, mode_t mode, const std::vector<std::string>& files) {
        const std::string folder = usual + "-" + suffix;
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        for (const std::string& file : files) gbxtest::WriteText(folder + "/" + file, "part of a file");
        EXPECT_EQ(chmod(folder.c_str(), mode), 0);
        return folder;
    };
    const std::vector<std::string> gone = {fresh("Kill00", 0700, {leftover}), fresh("Empty0", 0700, {})};
    const std::string kept = fresh("Notes0", 0700, {leftover, "notes.txt"});
    const std::string others = fresh("Other0", 0700, {leftover});
    ASSERT_EQ(chown(others.c_str(), kOtherUser, kOtherUser), 0);
    const std::string open = fresh("Open00", 0755, {leftover});
    const std::string inUse = fresh("Held00", 0700, {leftover});
    const std::string target = fresh("Target", 0700, {leftover}) + "-elsewhere";
    std::filesystem::rename(usual + "-Target", target);
    std::filesystem::create_directory_symlink(target, usual + "-Link00");
    const std::string anotherUid = tmp + "/V2PN-" + std::to_string(kOtherUser) + "-Kill00";
    ASSERT_EQ(mkdir(anotherUid.c_str(), 0700), 0);
    const gbxtest::HeldByAnotherProcess running({{inUse, gbxtest::Hold::Flock}});
    ASSERT_TRUE(running.IsHolding());

    TestApp app;
    app.failAt = CApp::STEP_LANGUAGE;  // just past the folders
    app.WinMain();

    for (const std::string& folder : gone) EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    EXPECT_FALSE(std::filesystem::exists(kept + "/" + leftover));
    EXPECT_TRUE(std::filesystem::exists(kept + "/notes.txt"));
    for (const std::string& folder : {others, open, inUse, target})
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + leftover)) << folder;
    EXPECT_TRUE(std::filesystem::is_symlink(usual + "-Link00"));
    EXPECT_TRUE(std::filesystem::exists(anotherUid));

    // The folder this run works in: a fresh one of its own, which another start's sweep leaves.
    const std::string work = CDomain::GetInstance().GetWorkFolder();
    EXPECT_EQ(work.rfind(usual + "-", 0), 0u) << work;
    EXPECT_EQ(std::filesystem::status(work).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    CDomain::GetInstance().RemoveWorkFolderLeftovers();
    EXPECT_TRUE(std::filesystem::is_directory(work)) << "held while this run works in it";
    EXPECT_EQ(CDomain::GetInstance().GetWorkFolder(), work);
}

// Another program's FIFO among the MIME packages holds the desktop's cache tool, never the program:
// it starts, ends at once when asked, and leaves no tool running behind it.
TEST_F(AppStartupTest, AFifoAmongThePackagesHoldsNeitherTheStartNorTheEnd) {
    gbxtest::ScopedEnvironment noLeakCheck("ASAN_OPTIONS", "detect_leaks=0");
    const std::string mime = env.Dir().File("data/mime");
    ASSERT_TRUE(gbxtest::MakeStoredFileDamage(gbxtest::StoredFileDamage::Fifo, mime + "/packages/other.xml"));
    // The cache tools that run over this test's folder, and not as zombies.
    const auto toolsRunning = [&mime] {
        int running = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string process = entry.path().string();
            if (ReadFile(process + "/cmdline") != std::string("update-mime-database\0", 21) + mime + '\0') continue;
            const std::string stat = ReadFile(process + "/stat");
            const std::size_t end = stat.rfind(')');
            if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z') ++running;
        }
        return running;
    };
    const std::string lockFile = env.Dir().File("run") + "/" + kLockName;
    const pid_t child = shelltest::Spawn({GBX_PROGRAM});
    ASSERT_GT(child, 0);
    const bool started = shelltest::WaitUntilStarted(lockFile);
    kill(child, started ? SIGTERM : SIGKILL);
    const int status = shelltest::WaitForEnd(child, 30000);
    EXPECT_TRUE(started);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ends cleanly: " << status;
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return toolsRunning() == 0; }, 10000)) << "the tool ends with the program";
}

TEST_F(AppStartupTest, NoCardAtStartUpSaysSoOnceBeforeTheWindowShows) {
    gbxtest::ScopedEnvironment noCard("GBX_VOLUMES", env.Dir().File("absent/QM-3"));
    TestApp app;
    bool shownBeforeWindow = false;
    env.textDialog.whileOpen = [&] { shownBeforeWindow = app.Frame() && !app.Frame()->GetWindow()->IsVisible(); };
    CloseWhenRunning(app);
    app.WinMain();
    EXPECT_EQ(env.textDialog.Texts(), std::vector<std::string>{"The unit not found."});
    EXPECT_TRUE(shownBeforeWindow);
    EXPECT_TRUE(app.IsInitialised());
    EXPECT_FALSE(CCardEnvironment::Document().IsConnected());
}

TEST_F(AppStartupTest, TheCommandLinesQuotedFileIsOpenedAndTheWindowIsMadeOnce) {
    const std::string file = env.Dir().File("tmp/CARD.Q3D");
    gbxtest::WriteText(file, "anything");
    TestApp app;
    app.SetCommandLine("\"" + file + "\"");
    UL::CSDIFrameWndEx* frameAfterCommandLine = nullptr;
    cardtest::CRecordingListener listener;
    app.afterStep = [&](int step) {
        if (step == CApp::STEP_DEVICE_CHANGES) CDocumentModel::GetInstance().AddListener(&listener);
        if (step == CApp::STEP_COMMAND_LINE) {
            frameAfterCommandLine = app.GetMainWnd();
            EXPECT_EQ(app.GetDocTemplate()->GetDocument()->GetPathName(), UL::MakeFullPath(file));
        }
    };
    CloseWhenRunning(app);
    app.WinMain();
    EXPECT_TRUE(app.IsInitialised());
    EXPECT_NE(frameAfterCommandLine, nullptr);
    EXPECT_EQ(listener.events, std::vector<int>{CModelEvent::CONNECT_FINISHED}) << "the view was set up once";
    CDocumentModel::GetInstance().RemoveListener(&listener);
}

TEST_F(AppStartupTest, ACommandLineFileThatCannotBeOpenedEndsStartUp) {
    TestApp app;
    app.SetCommandLine("\"" + env.Dir().File("missing.Q3D") + "\"");
    app.WinMain();
    EXPECT_EQ(app.steps, StepsUpTo(CApp::STEP_COMMAND_LINE));
    ASSERT_EQ(env.textDialog.shown.size(), 1u);
    EXPECT_EQ(env.textDialog.shown[0].text.rfind("Failed to open document.", 0), 0u);
    const std::string settings = ReadFile(SettingsFile(env));
    EXPECT_EQ(settings.find("SaveMemory"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("Position="), std::string::npos) << "the frame made for the file stores nothing\n"
                                                             << settings;
}

// The program asked to end (a signal) while a modal window is open keeps the request: a running
// import is cancelled as its Cancel button does, and the window closes once the modal window ends.
TEST_F(AppStartupTest, ACloseRequestWhileAModalWindowIsOpenIsCarriedOutWhenItEnds) {
    if (!cardtest::HaveTools()) GTEST_SKIP() << cardtest::kNoTools;
    const std::string a = env.Dir().File("tmp/a.wav"), b = env.Dir().File("tmp/b.wav");
    ASSERT_TRUE(cardtest::MakeSound(a, "-r 44100 -c 2 -b 16 -e signed-integer", "3"));
    ASSERT_TRUE(cardtest::MakeSound(b, "-r 44100 -c 2 -b 16 -e signed-integer", "3"));
    int request[2];
    ASSERT_EQ(pipe2(request, O_NONBLOCK | O_CLOEXEC), 0);
    // Taken up however long a busy machine keeps the import from its first pump.
    CMainFrame::SetCloseRequestDescriptor(request[0], 600000);
    const auto ask = [&] { ASSERT_EQ(write(request[1], "x", 1), 1); };

    struct Case {
        const char* name;
        std::function<void(TestApp&)> whileRunning;
        size_t songs;  // imported when the window closed
    } cases[] = {
        {"a message box",
         [&](TestApp& app) {
             env.textDialog.whileOpen = [&] {
                 ask();
                 gbxtest::PumpUntil([&] { return app.Frame() == nullptr || app.Frame()->IsCloseRequestPending(); });
                 EXPECT_TRUE(app.Frame() != nullptr && app.Frame()->IsCloseRequestPending()) << "kept";
             };
             CModalManager::GetInstance().ShowMessageById(MSG_UNIT_NOT_FOUND);
             EXPECT_NE(app.Frame(), nullptr) << "still open when the box returns";
         },
         0},
        {"the progress dialog of an import",
         [&](TestApp& app) {
             env.fileDialog.answer = 0;
             env.fileDialog.chosen = {a, b};
             ask();  // heard at the progress dialog's first pump
             dynamic_cast<platform::PushButton*>(app.View()->GetButton(CViewA::BUTTON_IMPORT).GetControl())->Click();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCardEnvironment::ResetModel();
        TestApp app;
        app.skipInstanceGuard = GetInstanceGuard().Lock().IsOpen();
        bool ran = false;
        app.afterStep = [&](int step) {
            if (step != CApp::STEP_INITIALISED) return;
            QTimer::singleShot(0, [&] {
                c.whileRunning(app);
                ran = true;
            });
            // A request never carried out would leave the loop running.
            QTimer::singleShot(20000, [&] {
                if (app.Frame() != nullptr) {
                    ADD_FAILURE() << "the window did not close";
                    app.Frame()->DestroyWindow();
                }
            });
        };
        app.WinMain();
        EXPECT_TRUE(ran);
        EXPECT_EQ(app.Frame(), nullptr);
        EXPECT_EQ(CCardEnvironment::Document().GetList(CDocX::LIST_SONGS).size(), c.songs);
    }
    CMainFrame::SetCloseRequestDescriptor(-1);
    close(request[0]);
    close(request[1]);
}

// The session ends (its manager's word, which the toolkit takes as a request to quit) with a name
// changed and not saved: nobody is there to answer the save question, so nothing is asked; the change
// is written to the card and the window closes. A write that fails holds nothing open either: it is
// told on standard error, where a session keeps its programs' words.
TEST_F(AppStartupTest, TheSessionsEndWritesUnsavedChangesWithoutAQuestionAndCloses) {
    // A card whose every write fails.
    class CFailingCard : public CCardFileSystem {
    public:
        bool Sync(int, const std::string&) override { return false; }
    };
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the write fails" : "the write succeeds");
        shelltest::WriteThreeSongs(env.CardDrive());
        CFailingCard card;
        TestApp app;
        testing::internal::CaptureStderr();
        const int code = RunWithScript(app, [&] {
            CDocX& document = CCardEnvironment::Document();
            ASSERT_EQ(document.GetUsedSlotCount(), 3) << "connected";
            CSongX* song = document.GetList(CDocX::LIST_SONGS)[1].song;
            song->SetTitle("Renamed");
            document.MarkChanged(song);
            document.SetModified(1);
            if (failing) SetCardFileSystem(&card);
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
            // A session's end never carried out would leave the loop running.
            QTimer::singleShot(20000, [&] {
                if (app.Frame() == nullptr) return;
                ADD_FAILURE() << "the window did not close";
                app.Frame()->DestroyWindow();
            });
        });
        const std::string told = testing::internal::GetCapturedStderr();
        SetCardFileSystem(nullptr);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(app.Frame(), nullptr);
        EXPECT_TRUE(env.textDialog.Texts().empty()) << "nothing asked: " << env.textDialog.Texts().front();
        EXPECT_NE(ReadFile(SettingsFile(env)).find("SaveMemory="), std::string::npos) << "the settings stored";
        EXPECT_EQ(shelltest::SongNamesOnTheCard(env.CardDrive()),
                  (std::vector<std::string>{"Beta", failing ? "Alpha" : "Renamed", "Gamma"}));
        EXPECT_EQ(told.find("Failed to write to the unit.") != std::string::npos, failing) << told;
        std::filesystem::remove_all(env.CardDrive() + "/CORVANE");
        CCardEnvironment::ResetModel();
    }
}

// Where the guard stands, and what stands in the shared temporary folder before the start.
enum class GuardPlace {
    RuntimeFolder,
    RuntimeFolderTooDeepForASocketAddress,
    CacheBesideAnotherUsersFolder,  // no runtime folder; the shared folder holds another user's names
};

void PrintTo(GuardPlace place, std::ostream* os) {
    const char* const kPlaces[] = {"the runtime folder", "a runtime folder too deep for a socket address",
                                   "the cache folder, another user's names in the shared folder"};
    *os << kPlaces[static_cast<int>(place)];
}

class SecondInstanceTest : public AppStartupTest, public ::testing::WithParamInterface<GuardPlace> {};

TEST_P(SecondInstanceTest, RaisesTheFirstAndEndsWithoutAWindow) {
    std::optional<gbxtest::ScopedEnvironment> runtime;
    std::string folder = env.Dir().File("run");
    switch (GetParam()) {
        case GuardPlace::RuntimeFolder:
            break;
        case GuardPlace::RuntimeFolderTooDeepForASocketAddress:
            while (folder.size() < 160) folder += "/a-folder-name-of-some-length";
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            runtime.emplace("XDG_RUNTIME_DIR", folder);
            break;
        case GuardPlace::CacheBesideAnotherUsersFolder: {
            runtime.emplace("XDG_RUNTIME_DIR", nullptr);
            const std::string shared = env.Dir().File("tmp/GBX-" + std::to_string(getuid()));
            std::filesystem::create_directory(shared);
            std::filesystem::permissions(shared, std::filesystem::perms::all);
            gbxtest::WriteText(shared + "/" + kLockName, "");
            gbxtest::WriteText(env.Dir().File("tmp/") + kLockName, "");
            for (const std::string& theirs : {shared, shared + "/" + kLockName, env.Dir().File("tmp/") + kLockName})
                ASSERT_EQ(lchown(theirs.c_str(), kOtherUser, kOtherUser), 0) << "the suite runs as root";
            folder = env.Dir().File("cache/GBX-") + HostName();
            break;
        }
    }
    TestApp app;
    pid_t child = -1;
    int childStatus = -1;
    bool restored = false;
    CloseWhenRunning(app, [&] {
        EXPECT_EQ(GetInstanceGuard().Lock().Path(), folder + "/" + kLockName);
        platform::Window* window = app.Frame()->GetWindow();
        window->Minimise();
        ASSERT_TRUE(gbxtest::PumpUntil([&] { return window->IsMinimised(); }));
        // The program itself, in this test's runtime folder.
        char program[] = GBX_PROGRAM;
        char* argv[] = {program, nullptr};
        ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
        bool ended = false;
        gbxtest::PumpUntil([&] { return ended = ended || waitpid(child, &childStatus, WNOHANG) == child; }, 30000);
        EXPECT_TRUE(ended) << "the second instance ends by itself";
        restored = gbxtest::PumpUntil([&] { return !window->IsMinimised(); });
    });
    app.WinMain();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) << childStatus;
    EXPECT_TRUE(restored) << "the first instance's window is restored";
    EXPECT_TRUE(env.textDialog.shown.empty());
}

std::string NameOfPlace(const ::testing::TestParamInfo<GuardPlace>& info) {
    static const char* const kNames[] = {"InTheRuntimeFolder", "InARuntimeFolderTooDeepForASocket",
                                         "InTheCacheBesideAnotherUsersNames"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryPlace, SecondInstanceTest,
                         ::testing::Values(GuardPlace::RuntimeFolder, GuardPlace::RuntimeFolderTooDeepForASocketAddress,
                                           GuardPlace::CacheBesideAnotherUsersFolder),
                         NameOfPlace);

// What another user made in the shared temporary folder where the lock once lived, without a runtime
// folder: the start goes on, with its guard in a folder of its own in the user's cache folder, and
// leaves the other user's names as they were.
class SharedTemporaryFolderTest : public AppStartupTest, public ::testing::WithParamInterface<int> {};

TEST_P(SharedTemporaryFolderTest, ALockInASharedTemporaryFolderNeverStopsAStart) {
    gbxtest::ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", nullptr);
    const std::string shared = env.Dir().File("tmp");
    const std::string named = shared + "/GBX-" + std::to_string(getuid());
    const std::string theirs = shared + "/theirs";
    const struct {
        const char* name;
        std::function<void()> make;
    } kinds[] = {
        {"a private folder", [&] { ASSERT_EQ(mkdir(named.c_str(), 0700), 0); }},
        {"a folder open to all", [&] { ASSERT_EQ(mkdir(named.c_str(), 0777), 0); }},
        {"a file", [&] { gbxtest::WriteText(named, "theirs"); }},
        {"a link to a folder of theirs",
         [&] {
             ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
             ASSERT_EQ(lchown(theirs.c_str(), kOtherUser, kOtherUser), 0);
             ASSERT_EQ(symlink(theirs.c_str(), named.c_str()), 0);
         }},
    };
    const auto& kind = kinds[GetParam()];
    SCOPED_TRACE(kind.name);
    kind.make();
    ASSERT_EQ(lchown(named.c_str(), kOtherUser, kOtherUser), 0) << "the suite runs as root";
    // And a lock of theirs in the shared folder itself, held while their program runs.
    const int other = open((shared + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(fchown(other, kOtherUser, kOtherUser), 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    const std::filesystem::file_type before = std::filesystem::symlink_status(named).type();

    TestApp app;
    app.failAt = CApp::STEP_COMMON_CONTROLS;  // just past the guard
    testing::internal::CaptureStderr();
    app.WinMain();
    const std::string said = testing::internal::GetCapturedStderr();
    close(other);

    EXPECT_EQ(app.steps, StepsUpTo(CApp::STEP_COMMON_CONTROLS)) << "the guard was this start's\n" << said;
    EXPECT_TRUE(env.textDialog.shown.empty());
    EXPECT_EQ(GetInstanceGuard().Lock().Path(), env.Dir().File("cache/GBX-") + HostName() + "/" + kLockName);
    EXPECT_EQ(std::filesystem::symlink_status(named).type(), before) << "left as it was";
    struct stat info {};
    ASSERT_EQ(lstat(named.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOtherUser);
}

std::string NameOfSharedKind(const ::testing::TestParamInfo<int>& info) {
    static const char* const kNames[] = {"PrivateFolder", "FolderOpenToAll", "File", "Link"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryKind, SharedTemporaryFolderTest, ::testing::Range(0, 4), NameOfSharedKind);

// Where the guard cannot be made the start ends with one line that says why, the same in a message
// box (a start from a desktop menu has no terminal), and status 1; never in silence as a second
// start does. Only the user's own folders can stop it: the lock's place, the cache folder.
TEST_F(AppStartupTest, AStartThatCannotMakeItsGuardSaysWhyAndFails) {
    const std::string lock = env.Dir().File("run") + "/" + kLockName;
    const std::string cache = env.Dir().File("cache");
    gbxtest::WriteText(env.Dir().File("target"), "");
    struct Case {
        const char* name;
        std::function<bool()> make;
        std::string reason;
        bool withoutRuntimeFolder;
    } cases[] = {
        {"a FIFO", [&] { return mkfifo(lock.c_str(), 0600) == 0; }, lock + " is not a regular file", false},
        {"a folder", [&] { return mkdir(lock.c_str(), 0700) == 0; }, lock + " is a folder", false},
        {"a link", [&] { return symlink(env.Dir().File("target").c_str(), lock.c_str()) == 0; }, lock + " is a link",
         false},
        {"a cache folder that is a file",
         [&] {
             gbxtest::WriteText(cache, "");
             return true;
         },
         cache + " is not a folder", true},
        {"a cache folder of another user's",
         [&] { return mkdir(cache.c_str(), 0700) == 0 && chown(cache.c_str(), kOtherUser, kOtherUser) == 0; },
         cache + " belongs to another user", true},
        {"a cache folder that others may write to",
         [&] { return mkdir(cache.c_str(), 0700) == 0 && chmod(cache.c_str(), 0777) == 0; },
         cache + " may be written by other users", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(lock);
        std::filesystem::remove_all(cache);
        ASSERT_TRUE(c.make());
        std::optional<gbxtest::ScopedEnvironment> noRuntime;
        if (c.withoutRuntimeFolder) noRuntime.emplace("XDG_RUNTIME_DIR", nullptr);
        env.textDialog.shown.clear();
        TestApp app;
        testing::internal::CaptureStderr();
        const int status = app.WinMain();
        const std::vector<std::string> said = ProgramLines(testing::internal::GetCapturedStderr());
        EXPECT_EQ(status, 1);
        EXPECT_EQ(app.steps, StepsUpTo(CApp::STEP_SINGLE_INSTANCE));
        ASSERT_EQ(said.size(), 1u);
        const std::string why = "cannot guard against a second start: " + c.reason;
        EXPECT_EQ(said[0].rfind("Gigbox Setlister: " + why, 0), 0u) << said[0];
        ASSERT_EQ(env.textDialog.shown.size(), 1u) << "and in a message box";
        EXPECT_EQ(env.textDialog.shown[0].text.rfind("Gigbox Setlister " + why, 0), 0u) << env.textDialog.shown[0].text;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(c.withoutRuntimeFolder ? cache : lock)))
            << "left as it was";
    }
}

// A first instance that takes no requests (stopped, as Ctrl-Z stops it) and whose queue is full
// cannot answer: a later start gives up its request and still ends, quietly and with success.
TEST_F(AppStartupTest, ALaterStartEndsWhenTheFirstTakesNoRequests) {
    platform::InstanceLock first;  // this process stands in for the stopped first instance
    ASSERT_EQ(first.Create(kLockName, 4), platform::InstanceLock::Result::First);
    ASSERT_TRUE(first.Listen([](uint32_t) {}));  // never dispatched
    void* view = first.MapView(4, 0);
    ASSERT_NE(view, nullptr);
    *static_cast<uint32_t*>(view) = 0x1234;
    platform::InstanceLock::UnmapView(view, 4, 0);
    // Earlier starts have filled its queue.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(first.SocketPath().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, first.SocketPath().c_str());
    std::vector<int> waiting;
    for (int i = 0; i < 64; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        waiting.push_back(fd);
    }
    ASSERT_LT(waiting.size(), 64u) << "the queue is full";

    const std::string errors = env.Dir().File("errors.txt");
    const pid_t child = SpawnProgram(errors);
    ASSERT_GT(child, 0);
    const int status = shelltest::WaitForEnd(child, 30000);
    for (int fd : waiting) close(fd);
    EXPECT_NE(status, -1) << "the later start ends by itself";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ProgramLines(ReadFile(errors)).empty()) << ReadFile(errors);
}

TEST_F(AppStartupTest, TheManualThatIsMissingIsToldAndTheHelpCommandsAreTheApplications) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    app.Frame()->OnMenuCommand(CApp::ID_MANUAL);
    EXPECT_EQ(env.textDialog.Texts(),
              std::vector<std::string>{"Unable to start a program for opening the online manual (PDF)."});
    EXPECT_EQ(CAppPaths::GetInstance().GetPath(CAppPaths::PROGRAM), GT::GetApplicationDirectory());
    for (int id : {CApp::ID_MANUAL, CApp::ID_VENDOR_WEB, CApp::ID_ABOUT}) EXPECT_TRUE(app.HasHandler(id)) << id;
    app.Frame()->DestroyWindow();
    app.ExitInstance();
}

TEST_F(AppStartupTest, HasCardAnswersByTheProgramsOwnRecognition) {
    TestApp app;
    // Other cards of this machine may be listed too; this test's card folder is one of them.
    EXPECT_EQ(RunProgram(app, {kHasCardOption}), 0);
    gbxtest::ScopedEnvironment noCard("GBX_VOLUMES", env.Dir().File("absent/QM-3"));
    const gbxtest::CommandResult result =
        gbxtest::Run("GBX_VOLUMES=" + gbxtest::Quote(env.CardDrive()) + " " GBX_PROGRAM " --has-card");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find(env.CardDrive()), std::string::npos) << result.output;
    EXPECT_TRUE(app.steps.empty()) << "nothing else starts";
}

}  // namespace
