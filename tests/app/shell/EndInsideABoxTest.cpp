// The display goes (its X server killed) while a message box is open over the progress window (a
// failure's message during an import): the toolkit ends the process with exit(1), which runs the static
// destructors, the progress window's among them. The process ends with status 1 and no sanitizer's
// report: neither a box freed twice, by the progress window that deletes its child windows and by the
// call that made it (a crash without the sanitizers), nor windows deleted after the toolkit's own
// statics have gone.
#include "app/card/AppServices.h"
#include "platform/window/Application.h"
#include "platform/window/Choosers.h"
#include "platform/window/Window.h"
#include "resources/Resources.h"
#include "tests/app/shell/VirtualScreen.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/ProgressBar.h"

#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Shows the progress window and runs a box over it; once the box is up, kills the X server. Never
// returns.
[[noreturn]] void LoseTheDisplayInsideABoxOverTheProgressWindow(pid_t server) {
    if (!platform::StartWindowSystem()) std::_Exit(3);
    resources::RegisterProgramResources();
    auto& progress = dynamic_cast<UL::CProgressBar&>(GetProgressBar());
    progress.Begin();
    if (!progress.IsShown()) std::_Exit(4);
    QWidget* progressWidget = progress.GetWindow()->Widget();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        if (box->parentWidget() != progressWidget) std::_Exit(5);
        watch.stop();
        kill(server, SIGKILL);
    });
    watch.start(20);
    platform::AskUser(progress.GetWindow(), "Gigbox Setlister", "Failed to import.", platform::MessageButtons::Ok,
                      platform::MessageIcon::Error);
    std::_Exit(6);  // the box was answered: the program never ended inside it
}

TEST(EndInsideABox, ADisplayLostWhileABoxIsOpenOverTheProgressWindowEndsTheProgramWithStatus1) {
    if (!gbxtest::HaveCommand("Xvfb")) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
    // Ended in a copy of this process, which has to make its toolkit's start on the test's server.
    if (platform::IsWindowSystemStarted()) GTEST_SKIP() << "runs in a process of its own, as ctest runs it";
    GTEST_FLAG_SET(death_test_style, "fast");
    shelltest::XServer server("800x600x24");
    ASSERT_FALSE(server.Display().empty()) << "Xvfb starts";
    gbxtest::ScopedEnvironment display("DISPLAY", server.Display());
    gbxtest::ScopedEnvironment onTheServer("QT_QPA_PLATFORM", "xcb");
    EXPECT_EXIT(
        LoseTheDisplayInsideABoxOverTheProgressWindow(server.Pid()), ::testing::ExitedWithCode(1),
        ::testing::Not(::testing::AnyOf(::testing::HasSubstr("Sanitizer"), ::testing::HasSubstr("runtime error"),
                                        ::testing::HasSubstr("double free"))));
}

}  // namespace
