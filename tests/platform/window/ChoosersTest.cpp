/*
 * Tests the platform layer's message box, file, folder and font choosers, its switch of the
 * program's language and its override cursor on Qt, with the toolkit kept offscreen unless the
 * environment already names one. Each test arms gbxtest::WhenModalAppears with a callback, then
 * makes the blocking platform call. The callback inspects the box or dialog and answers it by
 * clicking, rejecting, pressing Escape or destroying its owner, and that is what lets the call
 * return. The fixture starts the window system before every test, and Answer covers the common
 * case of pressing one button by its text.
 */
#include "platform/window/Application.h"
#include "platform/window/Choosers.h"
#include "platform/window/Cursor.h"
#include "platform/window/Font.h"
#include "platform/window/Window.h"
#include "tests/support/LocaleScope.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WidgetDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;

class ChoosersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Called before StartWindowSystem, so the toolkit starts on the platform chosen here.
        gbxtest::UseOffscreenToolkitUnlessSet();
        ASSERT_TRUE(platform::StartWindowSystem());
    }
};

// Clicks the box's button with the given text, or presses Esc when it is empty.
void Answer(const QString& button) {
    // Armed before the blocking AskUser call, so whatever this callback clicks becomes that call's
    // answer.
    gbxtest::WhenModalAppears([button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        if (button.isEmpty()) {
            gbxtest::PressKey(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons()) {
            // Accelerator markers are removed so "&Yes" matches "Yes"; a translated label that
            // keeps its own accelerator text would not match.
            if (b->text().remove('&') == button) {
                b->click();
                return;
            }
        }
        // Rejecting after the failure closes the box, so the blocking call returns instead of
        // waiting forever.
        ADD_FAILURE() << "no button " << button.toStdString();
        box->reject();
    });
}

TEST_F(ChoosersTest, MessageBoxAnswers) {
    // Each case gives the buttons shown, the text to press (empty means Escape) and the answer
    // expected; Escape answers Cancel for both OkCancel and YesNoCancel.
    struct Case {
        MessageButtons buttons;
        QString press;
        MessageAnswer answer;
    } cases[] = {
        {MessageButtons::Ok, "OK", MessageAnswer::Ok},
        {MessageButtons::OkCancel, "Cancel", MessageAnswer::Cancel},
        {MessageButtons::YesNo, "No", MessageAnswer::No},
        {MessageButtons::YesNo, "Yes", MessageAnswer::Yes},
        {MessageButtons::YesNoCancel, "", MessageAnswer::Cancel},
        {MessageButtons::OkCancel, "", MessageAnswer::Cancel},
    };
    // Answer is armed again before every AskUser call, one box per case.
    for (const Case& c : cases) {
        Answer(c.press);
        EXPECT_EQ(platform::AskUser(nullptr, "Caption", "Text", c.buttons, platform::MessageIcon::Warning), c.answer)
            << c.press.toStdString();
    }
}

// The window a box or chooser belongs over goes while it is open (destroyed from inside its loop): it
// takes the box or chooser with it, and the call answers as a cancel does. Nothing is freed twice or
// from the stack.
TEST_F(ChoosersTest, AnOwnerThatGoesWhileABoxOrChooserIsOpenTakesItAlong) {
    // Each case opens one kind of modal over the owner and reports whether it came back as a
    // cancel: not accepted, no paths, the out-value left empty, or false.
    const struct {
        const char* name;
        std::function<bool(platform::Window*)> cancelled;
    } cases[] = {
        {"box",
         [](platform::Window* owner) {
             return platform::AskUser(owner, "Caption", "Text", MessageButtons::OkCancel,
                                      platform::MessageIcon::Warning)
                    == MessageAnswer::Cancel;
         }},
        {"file chooser",
         [](platform::Window* owner) {
             const platform::FileChooserResult result = platform::ChooseFiles(owner, platform::FileChooserOptions{});
             return !result.accepted && result.paths.empty();
         }},
        {"folder chooser",
         [](platform::Window* owner) {
             std::string chosen;
             return !platform::ChooseFolder(owner, "Folder", "/", chosen) && chosen.empty();
         }},
        {"font chooser",
         [](platform::Window* owner) {
             platform::FontSpec font;
             return !platform::ChooseFont(owner, font);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Held by unique_ptr so the callback can destroy the owner with reset while the modal loop
        // is still running.
        auto owner = std::make_unique<platform::Window>(platform::WindowKind::Dialog);
        owner->Show();
        // The parent is checked first, because after the reset owner is null and owner->Widget()
        // could no longer be read.
        gbxtest::WhenModalAppears([&owner](QWidget* modal) {
            EXPECT_EQ(modal->parentWidget(), owner->Widget()) << "belongs over it";
            owner.reset();
        });
        EXPECT_TRUE(c.cancelled(owner.get()));
        // A null owner also shows that the callback ran at all.
        EXPECT_EQ(owner, nullptr) << "the owner went while it was open";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "and took it along";
    }
}

// The file chooser lists its filters by name; the patterns behind them still choose the files.
TEST_F(ChoosersTest, TheFileChooserShowsTheFiltersNamesOnly) {
    platform::FileChooserOptions options;
    // Each name is followed by its patterns, with '|' between fields and "||" at the end, which
    // gives two filters here.
    options.filters = platform::ParseFilterText("Song Files (*.wav; *.mp3)|*.wav; *.mp3|All Files (*.*)|*.*||");
    // The chooser starts on filterIndex 1, while the callback picks the first filter, so the
    // result must report where the user ended, not where it started.
    options.filterIndex = 1;
    QStringList shown;
    gbxtest::WhenModalAppears([&shown](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The lookup depends on Qt's widget-based file dialog, whose filter combo carries this
        // object name.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        // Selected by the dialog's own filter string, then rejected: filterIndex is checked even
        // though the chooser was not accepted.
        dialog->selectNameFilter(dialog->nameFilters().at(0));
        dialog->reject();
    });
    const platform::FileChooserResult result = platform::ChooseFiles(nullptr, options);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Song Files"), QStringLiteral("All Files")}));
    EXPECT_EQ(result.filterIndex, 0) << "the chosen filter is still told by its place";
}

// In Japanese the toolkit's own buttons speak Japanese and the dialog font is a proportional
// Japanese one; back in English both are the toolkit's own again.
TEST_F(ChoosersTest, TheToolkitFollowsTheProgramsLanguage) {
    // Saved so the test can check that leaving Japanese restores exactly this font.
    const QFont englishFont = QApplication::font();
    QStringList buttons;
    // collect records the labels of a Yes/No/Cancel box without '&', rejects it and sorts them, so
    // the order of buttons in the box does not matter.
    auto collect = [&buttons] {
        buttons.clear();
        gbxtest::WhenModalAppears([&buttons](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
            box->reject();
        });
        platform::AskUser(nullptr, "Caption", "Text", MessageButtons::YesNoCancel, platform::MessageIcon::Warning);
        buttons.sort();
    };
    {
        // Both the locale and LANGUAGE revert when this block ends, before the English checks
        // below.
        gbxtest::LanguageScope japanese("ja_JP.UTF-8");
        gbxtest::ScopedEnvironment language("LANGUAGE", "ja");
        ASSERT_TRUE(platform::ApplyUserLanguage()) << "Qt's Japanese translations (qt6-translations-l10n)";
        collect();
        // As "はい(Y)": the translation's own accelerator.
        const QString joined = buttons.join(',');
        EXPECT_TRUE(joined.contains(QStringLiteral("はい")) && joined.contains(QStringLiteral("いいえ"))
                    && joined.contains(QStringLiteral("キャンセル")))
            << joined.toStdString();
        const QFontInfo info(QApplication::font());
        EXPECT_EQ(QApplication::font().families().value(0).toStdString(), platform::JapaneseUiFontFamilies().front());
        EXPECT_FALSE(info.fixedPitch()) << info.family().toStdString();
        const QFontMetrics metrics(QApplication::font());
        // A proportional font draws four 'i' narrower than four 'W'; a fixed-pitch font would give
        // both the same width.
        EXPECT_LT(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("WWWW")))
            << "proportional";
    }
    // With the scopes gone, applying the user language again must bring back English.
    EXPECT_TRUE(platform::ApplyUserLanguage());
    collect();
    // Alphabetical because collect sorts the labels.
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("No"), QStringLiteral("Yes")}));
    EXPECT_EQ(QApplication::font(), englishFont);
}

TEST_F(ChoosersTest, MessageBoxShowsCaptionTextAndIcon) {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    gbxtest::WhenModalAppears([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->buttons().front()->click();
    });
    // "A & B" checks that the text is shown as given, with '&' not taken as an accelerator; Error
    // shows as QMessageBox::Critical.
    platform::AskUser(nullptr, "The caption", "A & B", MessageButtons::Ok, platform::MessageIcon::Error);
    EXPECT_EQ(caption, "The caption");
    EXPECT_EQ(text, "A & B");
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(ChoosersTest, OverrideCursorIsSetChangedAndCleared) {
    EXPECT_FALSE(platform::HasOverrideCursor());
    platform::SetOverrideCursor(platform::Cursor(platform::CursorShape::Wait));
    // Setting again replaces the cursor rather than stacking it: a single ClearOverrideCursor
    // below leaves none at all.
    platform::SetOverrideCursor(platform::Cursor(platform::CursorShape::Cross));
    EXPECT_TRUE(platform::HasOverrideCursor());
    EXPECT_EQ(platform::OverrideCursorShape(), platform::CursorShape::Cross);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    std::array<uint32_t, 32> bits{};
    bits[0] = 0x80000000u;
    // A cursor made from bits shows as Qt::BitmapCursor, not as one of the named shapes.
    platform::SetOverrideCursor(platform::Cursor::FromBits(bits, {}, platform::Point{0, 0}));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    platform::ClearOverrideCursor();
    EXPECT_FALSE(platform::HasOverrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
