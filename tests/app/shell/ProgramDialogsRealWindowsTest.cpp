// The program's own entry run in this process on a small screen (640x400) under four window managers
// that frame windows, tell their frames and keep a panel's room each in its own way: every message box,
// chooser and dialog opened over the main window belongs to it (transient for it), lies centred on it
// by its frame inside the work area, shows the program's picture and keeps its buttons within reach;
// the CD Ripping dialog, taller than the screen, too. The message box of the start-up, before the main
// window shows, lies where the window will be. Looked at from outside, as the user sees them;
// screenshots are saved in the suite's build folder.
#include "app/card/AppServices.h"
#include "app/card/MessageTable.h"
#include "app/card/ModalManager.h"
#include "general_tools/Drives.h"
#include "platform/window/Application.h"
#include "platform/window/Window.h"
#include "tests/app/shell/RippingWithADisc.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/app/shell/VirtualScreen.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WidgetDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using cardtest::CCardEnvironment;
using platform::Rect;
using shelltest::CentredIn;
using shelltest::Inside;
using shelltest::Near;
using shelltest::RunWithScript;
using shelltest::TestApp;
using shelltest::Text;

// The screen's rectangle of a widget of a window that lies at `window` on the screen (as the server
// says: the program may not have heard yet where a manager put it), in the display's pixels (the screen
// is not scaled).
Rect ScreenRectOf(const QWidget& widget, const Rect& window) {
    const QPoint at = widget.mapTo(widget.window(), QPoint(0, 0));
    return Rect{window.left + at.x(), window.top + at.y(), window.left + at.x() + widget.width(),
                window.top + at.y() + widget.height()};
}

class ProgramDialogsRealWindows : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!gbxtest::OnRealDisplay()) GTEST_SKIP() << "runs on an X server as app_shell_tests.RealWindows";
        ASSERT_TRUE(platform::StartWindowSystem());
        if (!gbxtest::HaveCommand(GetParam())) GTEST_FAIL() << GetParam() << " is installed by scripts/install-deps.sh";
        std::filesystem::create_directories(env.Dir().File("home"));
        manager = std::make_unique<shelltest::WindowManager>(std::string(), GetParam(), env.Dir().File("home"));
        ASSERT_TRUE(manager->Running());
        ASSERT_TRUE(x.IsOpen());
        // A panel's room, where the manager has one, is left out once it publishes it.
        if (GetParam() == "fluxbox" || GetParam() == "icewm")
            x.WaitUntil([&] { return x.WorkArea().bottom < x.ScreenRect().bottom; }, 10000);
        area = x.WorkArea();
    }

    // Framed by the manager and placed by the program, whose frame it has told (looked at while the
    // program handles its events).
    bool Framed(uint32_t window) const { return x.IsViewable(window) && x.IsFramed(window); }

    // Looks at the modal window that shows: framed, inside the work area, centred on the frame of the
    // window it belongs over (`owner`, 0 for none), its picture, its buttons with those texts within
    // the work area; saves the screen as gbx-dialog-<manager>-<name>.png. Then closes it as Esc does.
    void Look(QWidget* modal, const std::string& name, uint32_t owner, const std::vector<QString>& buttons) {
        SCOPED_TRACE(name);
        const auto id = uint32_t(modal->winId());
        const auto placed = [&] {
            const Rect frame = x.FrameRect(id);
            return Framed(id) && Inside(frame, area)
                   && (owner == 0 || Near(frame, CentredIn(frame, x.FrameRect(owner), area)));
        };
        gbxtest::PumpUntil([&] { return placed() && modal->windowHandle()->isExposed(); }, 20000);
        const Rect frame = x.FrameRect(id);
        const Rect over = owner != 0 ? x.FrameRect(owner) : Rect{};
        // The whole screen, once the dialog has drawn itself there.
        modal->repaint();
        QGuiApplication::sync();
        x.SaveScreen(gbxtest::ScreenshotPath("gbx-dialog-" + GetParam() + "-" + name + ".png"));
        EXPECT_TRUE(Framed(id)) << "framed";
        EXPECT_TRUE(Inside(frame, area)) << "frame " << Text(frame) << " in the work area " << Text(area);
        if (owner != 0) {
            EXPECT_TRUE(Near(frame, CentredIn(frame, over, area)))
                << "frame " << Text(frame) << " centred on " << Text(over) << ": "
                << Text(CentredIn(frame, over, area));
            EXPECT_EQ(x.TransientFor(id), owner) << "belongs over the window that opened it";
        }
        EXPECT_GT(x.IconSize(id).width, 0) << "shows the program's picture";
        for (const QString& text : buttons) {
            bool found = false;
            for (const QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
                if (!button->isVisible() || QString(button->text()).remove('&') != text) continue;
                found = true;
                const Rect at = ScreenRectOf(*button, x.InnerRect(id));
                EXPECT_TRUE(Inside(at, area))
                    << text.toStdString() << " at " << Text(at) << " within reach in " << Text(area);
            }
            EXPECT_TRUE(found) << text.toStdString();
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            gbxtest::PressKey(modal, Qt::Key_Escape);
    }

    void LookAtEveryDialog(TestApp& app);

    CCardEnvironment env;
    gbxtest::ScopedEnvironment home{"HOME", env.Dir().File("home")};
    std::unique_ptr<shelltest::WindowManager> manager;
    shelltest::XConnection x;
    Rect area;
};

// Opens each dialog over the main window and looks at it (Look).
void ProgramDialogsRealWindows::LookAtEveryDialog(TestApp& app) {
    QWidget* main = app.Frame()->GetWindow()->Widget();
    const auto mainId = uint32_t(main->winId());
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return Framed(mainId) && Inside(x.FrameRect(mainId), area); }, 20000))
        << Text(x.FrameRect(mainId));
    // The real message box and chooser from here on.
    SetTextDialog(nullptr);
    CFileDialogX::SetInstance(nullptr);
    CModalManager& modal = CModalManager::GetInstance();
    std::vector<std::string> chosen;
    struct Opened {
        const char* name;
        std::function<void()> open;
        std::vector<QString> buttons;
    };
    const Opened dialogs[] = {
        {"UnsupportedFormat", [&] { modal.ShowMessageById(MSG_UNSUPPORTED_FORMAT); }, {"OK"}},
        {"About", [&] { modal.ShowAboutDialog(); }, {"OK"}},
        {"ProxyServer", [&] { modal.ShowProxyDialog(); }, {"OK", "Cancel"}},
        {"ImportChooser", [&] { modal.ChooseSongFiles(chosen); }, {"Open", "Cancel"}},
        {"CdRipping", [&] { modal.ShowRippingDialog(); }, {"OK", "Cancel"}},
    };
    for (const Opened& dialog : dialogs) {
        bool looked = false;
        gbxtest::WhenModalAppears([&](QWidget* shown) {
            Look(shown, dialog.name, mainId, dialog.buttons);
            looked = true;
        });
        dialog.open();
        EXPECT_TRUE(looked) << dialog.name << " showed";
    }
}

TEST_P(ProgramDialogsRealWindows, EveryDialogLiesCentredOnTheMainWindowWholeInTheWorkArea) {
    std::filesystem::create_directories(env.DatabaseFolder());
    TestApp app;
    bool ran = false;
    RunWithScript(app, [&] {
        LookAtEveryDialog(app);
        ran = true;
        app.Frame()->Close();
    });
    EXPECT_TRUE(ran);
}

// No card at start: "The unit not found." shows before the main window does, where the window will be
// (on the work area, as its placement is).
TEST_P(ProgramDialogsRealWindows, TheStartUpMessageBoxLiesInTheWorkArea) {
    gbxtest::ScopedEnvironment noCard("GBX_VOLUMES", env.Dir().File("absent/QM-3"));
    const std::string mounted = CCardEnvironment::Document().FindCardDrive(GT::ListDrives());
    if (!mounted.empty()) GTEST_SKIP() << "a card is mounted on this machine: " << mounted;
    SetTextDialog(nullptr);
    bool looked = false;
    gbxtest::WhenModalAppears([&](QWidget* shown) {
        Look(shown, "StartUp", 0, {"OK"});
        looked = true;
    });
    TestApp app;
    RunWithScript(app, [&] { app.Frame()->Close(); });
    EXPECT_TRUE(looked);
}

// A disc in the drive and no disc catalogue: the lookup fails as the CD Ripping dialog first shows, while
// the main window, whose button opened it, may still have the keyboard (the manager gives it to the
// dialog a moment later). Its message belongs over the dialog and lies centred on it each time, not on
// the main window below it, nor where a manager puts a second modal window out of the first one's way.
TEST_P(ProgramDialogsRealWindows, TheRippingDialogsFirstMessageLiesCentredOnItEachTime) {
    constexpr int kOpenings = 8;
    std::filesystem::create_directories(env.DatabaseFolder());
    const shelltest::DiscWithoutCatalogue disc(env.Dir().File("no-catalogue"));
    TestApp app;
    int looked = 0;
    RunWithScript(app, [&] {
        // Closed at the end also when a step fails.
        [&] {
            QWidget* main = app.Frame()->GetWindow()->Widget();
            const auto mainId = uint32_t(main->winId());
            ASSERT_TRUE(gbxtest::PumpUntil([&] { return Framed(mainId); }, 20000));
            SetTextDialog(nullptr);
            CModalManager& modal = CModalManager::GetInstance();
            shelltest::DiscWithoutCatalogue::UseIt();
            for (int opening = 0; opening < kOpenings && !HasFailure(); ++opening) {
                SCOPED_TRACE("opening " + std::to_string(opening));
                // As after a click on its button.
                main->activateWindow();
                ASSERT_TRUE(gbxtest::PumpUntil([&] { return QApplication::activeWindow() == main; }, 20000));
                // Looks at the message once it shows, then cancels the dialog once it is back in its loop
                // (also when no message shows at all).
                QTimer watch;
                QElapsedTimer since;
                since.start();
                bool seen = false;
                QObject::connect(&watch, &QTimer::timeout, [&] {
                    QWidget* shown = QApplication::activeModalWidget();
                    platform::Window* ripping = platform::Window::InnermostLoop();
                    if (shown == nullptr || ripping == nullptr) return;
                    if (!seen && qobject_cast<QMessageBox*>(shown) != nullptr) {
                        seen = true;
                        Look(shown, "CdRippingMessage", uint32_t(ripping->Widget()->winId()), {"OK"});
                        ++looked;
                    } else if (shown == ripping->Widget() && (seen || since.elapsed() > 20000)) {
                        watch.stop();
                        ripping->DispatchCommand(platform::kCommandCancel);
                    }
                });
                watch.start(10);
                modal.ShowRippingDialog();
                EXPECT_TRUE(seen) << "the message showed";
            }
        }();
        app.Frame()->Close();
    });
    EXPECT_GT(looked, 0) << "the script ran";
}

INSTANTIATE_TEST_SUITE_P(Managers, ProgramDialogsRealWindows,
                         ::testing::Values("fluxbox", "icewm", "metacity", "openbox"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
