// The whole program on an X server (app_shell_tests.RealWindows): the program's own entry run in
// this process with a card folder that arrives after start-up, two files dropped on the window (a
// WAV file encoded to Voxa and an MP3 file), a name edited in the table, the database written and
// the window closed, then the card read back; the window in Japanese; and the program itself started,
// connected to its card and ended by a signal. Screenshots are saved in the suite's build folder.
#include "app/card/AppServices.h"
#include "app/card/MessageTable.h"
#include "app/card/ModalManager.h"
#include "platform/window/Application.h"
#include "platform/window/Controls.h"
#include "platform/window/Input.h"
#include "platform/window/ReportList.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/LocaleScope.h"
#include "tests/support/WidgetDriver.h"
#include "ui/InputInfo.h"
#include "ui/TableCellRenderers.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

extern char** environ;

namespace {

using cardtest::CCardEnvironment;
using shelltest::RunWithScript;
using shelltest::TestApp;

// The same text is typed into the cell and later looked for among the titles read back from the
// card, so both steps must use this one constant.
constexpr const char* kEditedName = "Harbour Lights";

// Sends a drag-enter and then a drop, both at the window's centre and sharing one QMimeData that
// lists the given paths as local-file URLs. QApplication::sendEvent delivers each event
// synchronously, so the data can be deleted here once both events have returned.
void DropFiles(QWidget* window, const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    const QPointF at(window->width() / 2.0, window->height() / 2.0);
    // The enter event comes first, as in a real drag, so a window that checks or accepts the drag
    // on entering has seen it before the drop arrives.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    delete data;
}

class ProgramRealWindows : public ::testing::Test {
protected:
    // Every test in this suite needs real windows, so each one is skipped unless an X server is
    // reachable.
    void SetUp() override {
        if (!gbxtest::OnRealDisplay()) GTEST_SKIP() << "runs on an X server as app_shell_tests.RealWindows";
    }
};

TEST_F(ProgramRealWindows, ConnectsImportsTwoDroppedFilesEditsANameWritesAndCloses) {
    if (!cardtest::HaveTools()) GTEST_SKIP() << cardtest::kNoTools;
    CCardEnvironment env;
    // The card arrives after start-up.
    const std::string card = env.Dir().File("later/QM-3");
    // GBX_VOLUMES names a folder that does not exist yet, so the program starts without a card and
    // reports "The unit not found." once.
    gbxtest::ScopedEnvironment volumes("GBX_VOLUMES", card);
    const std::string wav = env.Dir().File("tmp/Morning Tone.wav");
    const std::string mp3 = env.Dir().File("tmp/Evening Tone.mp3");
    ASSERT_TRUE(cardtest::MakeSound(wav, "-r 44100 -c 2 -b 16 -e signed-integer", "2"));
    // lame encodes a second WAV into the MP3, and the test stops if lame exits with anything but
    // 0.
    ASSERT_TRUE(cardtest::MakeSound(env.Dir().File("tmp/evening.wav"), "-r 44100 -c 2 -b 16 -e signed-integer", "2"));
    ASSERT_EQ(gbxtest::Run("lame --quiet -b 128 " + gbxtest::Quote(env.Dir().File("tmp/evening.wav")) + " "
                           + gbxtest::Quote(mp3))
                  .exitCode,
              0);

    TestApp app;
    bool scriptDone = false;
    // An ASSERT inside the lambda returns only from the lambda. scriptDone therefore shows that
    // the script reached its end, and not just that the event loop finished.
    RunWithScript(app, [&] {
        CViewA* view = app.View();
        QWidget* window = app.Frame()->GetWindow()->Widget();
        gbxtest::PumpFor(300);
        EXPECT_FALSE(view->IsConnectedFlag());
        gbxtest::ShootAndCheck(window, "gbx-main-empty.png");

        // Creating the folder is what makes the card appear. PumpUntil keeps events flowing until
        // the view reports that it is connected.
        std::filesystem::create_directories(card);
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return view->IsConnectedFlag(); })) << "the card arrives";
        gbxtest::PumpFor(300);
        gbxtest::ShootAndCheck(window, "gbx-main-connected.png");

        EXPECT_TRUE(CCardEnvironment::Document().GetSaveMemory());
        DropFiles(window, {wav, mp3});
        const CSongList& songs = CCardEnvironment::Document().GetList(CDocX::LIST_SONGS);
        // If the import fails, the texts of any messages shown are printed so the reason is
        // visible.
        EXPECT_EQ(songs.size(), 2u) << ::testing::PrintToString(env.textDialog.Texts());
        gbxtest::PumpFor(300);
        gbxtest::ShootAndCheck(window, "gbx-main-imported.png");

        // The name of the first row, edited in its cell as a user types it.
        CListCtrlA& table = view->GetTable();
        // The first row on screen is mapped to its model row, because the order shown can differ
        // from the model's order.
        const int row = table.ViewRowToModelRow(0);
        ASSERT_GE(row, 0);
        UL::ITableCellEditor* editor = table.GetEditor(row, CSongTableModel::NAME);
        ASSERT_NE(editor, nullptr);
        // Enter on the cell, as the table hands a key to the current cell's editor.
        ASSERT_TRUE(editor->StartByKey(&table, row, CSongTableModel::NAME,
                                       UL::CKeyInfo{UL::CKeyInfo::kKeyDown, platform::kKeyEnter, 0}));
        // After Enter, the editor has placed focus on a line edit, and typing goes into that
        // widget.
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(edit, nullptr);
        // Selecting everything first makes the insert replace the old name rather than add to it.
        edit->selectAll();
        edit->insert(QString::fromUtf8(kEditedName));
        gbxtest::PressKey(edit, Qt::Key_Return);
        // The Save button becoming enabled is the sign that the typed name has reached the
        // document as an unsaved change.
        EXPECT_TRUE(gbxtest::PumpUntil([&] { return view->GetButton(CViewA::BUTTON_SAVE).IsEnabled(); }))
            << "the edit is unsaved";

        dynamic_cast<platform::PushButton*>(view->GetButton(CViewA::BUTTON_SAVE).GetControl())->Click();
        EXPECT_FALSE(CCardEnvironment::Document().NeedsSaving());
        scriptDone = true;
        app.Frame()->Close();
    });
    // This check fails if any assertion inside the script cut it short.
    ASSERT_TRUE(scriptDone);
    EXPECT_TRUE(app.IsInitialised());
    // Exactly one message is expected: the one from start-up, when the card was missing. The
    // import and the save must add no others.
    EXPECT_EQ(env.textDialog.Texts(), std::vector<std::string>{"The unit not found."}) << "only at start-up";

    // The card read back by a document of its own.
    CDocX& document = CCardEnvironment::Document();
    // Reset, a new card root and Load make the document re-read everything from the card, not from
    // memory.
    document.Reset();
    document.SetCardRoot(CDocX::MakeCardRoot(card));
    ASSERT_TRUE(document.Load());
    std::vector<std::string> names, paths;
    for (const CSongRef& entry : document.GetList(CDocX::LIST_SONGS)) {
        names.push_back(entry.song->GetTitle());
        paths.push_back(entry.song->GetPath());
    }
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), kEditedName), names.end()) << ::testing::PrintToString(names);
    std::sort(paths.begin(), paths.end());
    // After sorting, the entries are the encoded WAV as a .Q3R file and the MP3 kept as .mp3, in
    // the card's database folder.
    EXPECT_EQ(paths, (std::vector<std::string>{"/CORVANE/QM/DB/000/0000.Q3R", "/CORVANE/QM/DB/000/0001.mp3"}));
    // Each stored path begins with "/", so appending it to the card folder gives the file's
    // location on disk.
    for (const std::string& path : paths) EXPECT_TRUE(std::filesystem::exists(card + path)) << path;
}

// The whole screen, for a window together with the box or chooser over it.
void ShootScreen(const std::string& file) {
    // grabWindow(0) captures the whole screen, so a box or chooser drawn over the main window
    // appears in the same image.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const std::string path = gbxtest::ScreenshotPath(file);
    EXPECT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
}

TEST_F(ProgramRealWindows, InJapanese) {
    CCardEnvironment env;
    gbxtest::LanguageScope japanese("ja_JP.UTF-8");
    // The real message box and song file chooser, in the toolkit's Japanese.
    SetTextDialog(nullptr);
    CFileDialogX::SetInstance(nullptr);
    TestApp app;
    QStringList boxButtons, chooserButtons;
    RunWithScript(app, [&] {
        gbxtest::PumpFor(300);
        EXPECT_EQ(GetTextCodeTable().GetLanguage(), 1);
        EXPECT_TRUE(app.View()->IsConnectedFlag());
        QWidget* window = app.Frame()->GetWindow()->Widget();
        gbxtest::ShootAndCheck(window, "gbx-main-japanese.png");

        // The handler is set up before AskOkCancel so that it can act on the box while that call
        // runs. Escape closes the box and lets the call return.
        gbxtest::WhenModalAppears([&](QWidget* modal) {
            gbxtest::PumpFor(300);
            for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
                boxButtons << button->text().remove('&');
            ShootScreen("gbx-japanese-message-box.png");
            gbxtest::PressKey(modal, Qt::Key_Escape);
        });
        CModalManager::GetInstance().AskOkCancel(MSG_OK_TO_DELETE);

        gbxtest::WhenModalAppears([&](QWidget* modal) {
            gbxtest::PumpFor(500);
            for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
                if (!button->text().isEmpty()) chooserButtons << button->text().remove('&');
            ShootScreen("gbx-japanese-file-chooser.png");
            gbxtest::ShootAndCheck(modal, "gbx-japanese-file-chooser-window.png");
            gbxtest::PressKey(modal, Qt::Key_Escape);
        });
        std::vector<std::string> paths;
        CModalManager::GetInstance().ChooseSongFiles(paths);
        app.Frame()->Close();
    });
    EXPECT_TRUE(app.IsInitialised());
    EXPECT_TRUE(boxButtons.contains(QStringLiteral("キャンセル"))) << boxButtons.join(',').toStdString();
    EXPECT_TRUE(chooserButtons.contains(QStringLiteral("キャンセル"))) << chooserButtons.join(',').toStdString();
    // The next tests speak English again.
    gbxtest::LanguageScope english("en_US.UTF-8");
    // Setting the language scope to English and reapplying the user language puts the toolkit
    // back, so the tests that follow see English labels.
    platform::ApplyUserLanguage();
}

// The Rhythm tab's columns fit their own headers ("Rhythm Name" whole), not the Song tab's.
TEST_F(ProgramRealWindows, TheRhythmTabShowsItsOwnHeadersWhole) {
    CCardEnvironment env;
    TestApp app;
    RunWithScript(app, [&] {
        CViewA* view = app.View();
        dynamic_cast<platform::PushButton*>(view->GetButton(CViewA::BUTTON_RHYTHM).GetControl())->Click();
        gbxtest::PumpFor(300);
        gbxtest::ShootAndCheck(app.Frame()->GetWindow()->Widget(), "gbx-rhythm-tab.png");
        CListCtrlA& table = view->GetTable();
        // The loop bound stops before the last column. For each other column, re-applying the -2
        // width must leave the width that was already shown.
        for (int column = 0; column + 1 < table.GetColumnCount(); ++column) {
            const int shown = table.GetColumnWidth(column);
            table.SetColumnWidth(column, -2);
            EXPECT_EQ(shown, table.GetColumnWidth(column)) << column;
        }
        app.Frame()->Close();
    });
    EXPECT_TRUE(app.IsInitialised());
}

// Double-clicking a column's divider, as a user does, fits the column to its longest text, which then
// shows whole: a column a few pixels short would show "Gigbox" as "Gig..." and cut a Japanese album.
TEST_F(ProgramRealWindows, DoubleClickingAColumnsDividerShowsItsLongestTextWhole) {
    // The divider must be double-clicked with real pointer events, which xdotool produces.
    if (!gbxtest::HaveCommand("xdotool")) GTEST_SKIP() << "xdotool is installed by scripts/install-deps.sh";
    CCardEnvironment env;
    {
        // The songs are written to the card before the program starts. ResetModel then clears the
        // shared model, so the program loads them fresh from the card.
        std::filesystem::create_directories(env.DatabaseFolder());
        CDocX& document = CCardEnvironment::Document();
        document.Reset();
        document.SetCardRoot(CDocX::MakeCardRoot(env.CardDrive()));
        ASSERT_TRUE(document.Load());
        // A long title and a short one per column mean the fitted width has to follow the longer
        // text.
        for (const auto& [title, album] : {std::pair{"Gigbox",
                                                     "\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x81\xA6\xE3\x81"
                                                     "\xAE\xE3\x82\xA2\xE3\x83\xAB\xE3\x83\x90\xE3\x83\xA0"},
                                           std::pair{"Go", "Ab"}}) {
            CSongX* song = cardtest::AddSong(document, ".WAV", title, "Corvane", album);
            document.MoveToSongs(song);
            document.MarkChanged(song);
        }
        ASSERT_TRUE(document.WriteToUnit());
        CCardEnvironment::ResetModel();
    }
    TestApp app;
    RunWithScript(app, [&] {
        CListCtrlA& table = app.View()->GetTable();
        platform::ReportList& list = *table.GetList();
        auto* header = static_cast<QHeaderView*>(list.HeaderWidget());
        const auto measure = [&](const std::string& text) { return table.GetStringWidth(text); };
        const std::pair<int, std::string> columns[] = {
            {CSongTableModel::NAME, "Gigbox"},
            {CSongTableModel::ALBUM,
             "\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x81\xA6\xE3\x81\xAE\xE3\x82\xA2\xE3\x83\xAB"
             "\xE3\x83\x90\xE3\x83\xA0"}};
        for (const auto& [column, longest] : columns) {
            SCOPED_TRACE(longest);
            // Narrowing the column to 20 pixels forces the double-click to widen it. The loop
            // waits until the header actually shows 20.
            table.SetColumnWidth(column, 20);
            gbxtest::PumpUntil([&] { return header->sectionSize(column) == 20; });
            // The point is the section's last pixel on the right, at the header's vertical middle,
            // mapped to screen coordinates as xdotool needs.
            const QPoint divider = header->mapToGlobal(QPoint(
                header->sectionViewportPosition(column) + header->sectionSize(column) - 1, header->height() / 2));
            ASSERT_EQ(gbxtest::Run("xdotool mousemove " + std::to_string(divider.x()) + " "
                                   + std::to_string(divider.y()) + " click --repeat 2 1")
                          .exitCode,
                      0);
            ASSERT_TRUE(gbxtest::PumpUntil([&] { return table.GetColumnWidth(column) > 20; })) << "fitted";
            // ElideUtf8 returning the text unchanged means it fits whole in the fitted width; it
            // would be shortened if the column were even a few pixels narrow.
            EXPECT_EQ(UL::ElideUtf8(longest, table.GetColumnWidth(column), list.ItemHeight(), measure), longest)
                << "shown whole in " << table.GetColumnWidth(column) << " pixels";
        }
        gbxtest::ShootAndCheck(app.Frame()->GetWindow()->Widget(), "gbx-columns-fitted.png");
        app.Frame()->Close();
    });
    EXPECT_TRUE(app.IsInitialised());
}

TEST_F(ProgramRealWindows, TheProgramStartsConnectsItsCardAndEndsCleanlyOnASignal) {
    CCardEnvironment env;
    // Leak detection is turned off for the spawned program, so a report at exit cannot change its
    // exit status.
    gbxtest::ScopedEnvironment noLeakCheck("ASAN_OPTIONS", "detect_leaks=0");
    // The program creates this file once it is running, and WaitUntilStarted polls for it.
    const std::string lockFile = env.Dir().File("run") + "/InstanceManagerGigbox Setlister";
    const pid_t child = shelltest::Spawn({GBX_PROGRAM});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(shelltest::WaitUntilStarted(lockFile));
    gbxtest::PumpFor(500);
    // SIGTERM must end the program through its normal path. This is checked by an exit status of 0
    // within 30 seconds.
    ASSERT_EQ(kill(child, SIGTERM), 0);
    // A message box ("The unit not found.") would keep the window from closing.
    const int status = shelltest::WaitForEnd(child, 30000);
    EXPECT_NE(status, -1) << "the program ends when asked";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string settings = shelltest::ReadFile(shelltest::SettingsFile(env));
    // The settings file holds these entries only if the program completed its start-up and wrote
    // its settings on the way out.
    EXPECT_NE(settings.find("SaveMemory=1"), std::string::npos) << "stored after a completed start-up\n" << settings;
    EXPECT_NE(settings.find("[SongTableControl]"), std::string::npos) << settings;
}

}  // namespace
