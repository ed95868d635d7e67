// The spin edit: values, texts, steps at the caret's digit, ranges, the slider's mapping, timing, and
// spinning by keys, by the button and by the slider in real (offscreen) windows.
#include "platform/system/IniProfileStore.h"
#include "platform/window/Application.h"
#include "platform/window/Cursor.h"
#include "platform/window/Slider.h"
#include "platform/window/TextControls.h"
#include "platform/window/Window.h"
#include "tests/support/BoundedRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetDriver.h"
#include "ui/SpinEdit.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::Rect;
using UL::CSpinEdit;

// Checks the spin edit in two layers: value functions called directly (formatting and parsing by
// kind, the digit at the caret and the step it gives, clamping, the slider's 0 to 32767 mapping,
// list text matching and repeat timing), and real widgets made in an offscreen window and driven
// by key and mouse events sent to the focused widget or the button. The widget fixture points
// XDG_CONFIG_HOME at an empty temporary folder, so the speed factor is 1 unless a test writes a
// speed file. It also clears the cached factor before and after each test. Integer builds an
// integer spin edit with wide default bounds and no list, for cases where the kind matters more
// than the range.
CSpinEdit Integer(double minimum = -1e9, double maximum = 1e9, int digit = 0) {
    return CSpinEdit(CSpinEdit::kKindInteger, 0, digit, minimum, maximum, 0, 0, nullptr);
}

TEST(SpinEditValues, FormatAndParseByKind) {
    const std::vector<std::string> list = {"low", "mid", "high"};
    const CSpinEdit integer = Integer();
    // The second constructor argument 1 gives hexadecimal text, as the 0xFF below shows; the real
    // edit has precision 2, so 1.5 shows as 1.50.
    const CSpinEdit hex(CSpinEdit::kKindInteger, 1, 0, 0, 1e6, 0, 0, nullptr);
    const CSpinEdit real(CSpinEdit::kKindReal, 0, -2, 0, 10, 2, 0, nullptr);
    const CSpinEdit texts(CSpinEdit::kKindList, 0, 0, 0, 2, 0, 0, &list);
    // Integers round halves away from zero: 123.5 gives 124 and -2.5 gives -3.
    EXPECT_EQ(integer.FormatValue(123.5), "124");
    EXPECT_EQ(integer.FormatValue(-2.5), "-3");
    EXPECT_EQ(hex.FormatValue(255), "0xFF");
    EXPECT_EQ(real.FormatValue(1.5), "1.50");
    EXPECT_EQ(texts.FormatValue(1), "mid");
    EXPECT_EQ(texts.FormatValue(7), "high") << "clamped to the list";
    EXPECT_EQ(texts.FormatValue(-3), "low");
    EXPECT_EQ(CSpinEdit(7, 0, 0, 0, 1, 0, 0, nullptr).FormatValue(3), "") << "an unknown kind shows nothing";

    // Parsing rounds as formatting does (12.6 gives 13), skips leading blanks, stops at the first
    // character that is no part of a number, and gives 0 when no number starts the text.
    EXPECT_EQ(integer.ParseText("12.6"), 13);
    EXPECT_EQ(integer.ParseText("  -7x"), -7);
    EXPECT_EQ(integer.ParseText("nothing"), 0);
    EXPECT_EQ(integer.ParseText("5000000000"), 5000000000.0) << "typed text is not clamped";
    // The hexadecimal edit reads the 0x prefix, so 0x10 is 16.
    EXPECT_EQ(hex.ParseText("0x10"), 16);
    EXPECT_DOUBLE_EQ(real.ParseText("1.25"), 1.25);
    // A list edit matches by nearest text and without regard to case: mi gives the index of mid,
    // 1, and HIGH gives 2.
    EXPECT_EQ(texts.ParseText("mi"), 1);
    EXPECT_EQ(texts.ParseText("HIGH"), 2);
}

TEST(SpinEditValues, StepsFollowTheDigitAtTheCaret) {
    // caret is the index before the call, position the expected place (0 units, 1 tens, -1
    // tenths), and caretAfter where the call leaves the caret.
    struct Case {
        int caret;
        int position;
        int caretAfter;
    };
    // 123.45: after the 3 the units, after the 2 the tens, after the 4 the tenths; right after the point
    // the caret moves before it.
    for (const Case& c : std::vector<Case>{{3, 0, 3}, {2, 1, 2}, {1, 2, 1}, {5, -1, 5}, {6, -2, 6}, {4, 0, 3}}) {
        int caret = c.caret;
        // The third argument false reads the text as a real number, so places after the point
        // count.
        EXPECT_EQ(CSpinEdit::DigitPositionOfCaret("123.45", caret, false), c.position) << c.caret;
        EXPECT_EQ(caret, c.caretAfter) << c.caret;
    }
    int caret = 0;
    // With the integer flag, a caret before the 4 of 42 names the hundreds, place 2, one beyond
    // the leftmost digit.
    EXPECT_EQ(CSpinEdit::DigitPositionOfCaret("42", caret, true), 2) << "before the first digit: a place further left";
    caret = 2;
    EXPECT_EQ(CSpinEdit::DigitPositionOfCaret("42  ", caret, true), 0) << "trailing blanks are no digits";
    caret = 4;
    EXPECT_EQ(CSpinEdit::DigitPositionOfCaret("42  ", caret, true), 0) << "no places after the units for integers";
    // CaretIndexOfDigit goes the other way: place 0 of 123.45 lies after index 3, place -2 after
    // index 6, and a place the text lacks gives 0.
    EXPECT_EQ(CSpinEdit::CaretIndexOfDigit("123.45", 0), 3);
    EXPECT_EQ(CSpinEdit::CaretIndexOfDigit("123.45", -2), 6);
    EXPECT_EQ(CSpinEdit::CaretIndexOfDigit("123.45", 9), 0);

    // Digit position -1 makes each step 0.1, so 123.45 up gives 123.55; the third argument true is
    // a page step of ten steps, so down gives 122.45.
    const CSpinEdit decimal(CSpinEdit::kKindReal, 0, -1, -1e9, 1e9, 2, 0, nullptr);
    EXPECT_DOUBLE_EQ(decimal.Step(123.45, true, false), 123.55);
    EXPECT_DOUBLE_EQ(decimal.Step(123.45, false, true), 122.45);
    // In hexadecimal digit 1 is the sixteens: one step adds 0x10 (0x10 to 0x20) and a page step
    // adds 0x100 (0x10 to 0x110).
    const CSpinEdit hex(CSpinEdit::kKindInteger, 1, 1, 0, 1e9, 0, 0, nullptr);
    EXPECT_EQ(hex.Step(0x10, true, false), 0x20);
    EXPECT_EQ(hex.Step(0x10, true, true), 0x110);
}

TEST(SpinEditValues, RangesClampAndReversedOrEqualBoundsAreSafe) {
    // For integers the bounds 0.5 and 10.5 act as 1 and 10, and 4.5 rounds to 5.
    const CSpinEdit integer = Integer(0.5, 10.5);
    EXPECT_EQ(integer.ClampValue(-4), 1) << "the smallest whole number in the range";
    EXPECT_EQ(integer.ClampValue(12), 10);
    EXPECT_EQ(integer.ClampValue(4.5), 5);
    // Bounds given as 10 and -10 are put in order, so the getters report -10 and 10.
    const CSpinEdit reversed(CSpinEdit::kKindReal, 0, 0, 10, -10, 3, 0, nullptr);
    EXPECT_EQ(reversed.GetMinimum(), -10);
    EXPECT_EQ(reversed.GetMaximum(), 10);
    EXPECT_EQ(reversed.ClampValue(25), 10);
    EXPECT_EQ(reversed.ClampValue(-25), -10);
    // Equal bounds clamp every value to that one value.
    const CSpinEdit equal(CSpinEdit::kKindReal, 0, 0, 3, 3, 3, 0, nullptr);
    EXPECT_EQ(equal.ClampValue(8), 3);
    const CSpinEdit noWhole = Integer(0.2, 0.8);
    EXPECT_EQ(noWhole.ClampValue(5), 1) << "a range without a whole number keeps its start";
}

TEST(SpinEditValues, TheSliderMapsTheRangeBothWays) {
    struct Case {
        double value;
        bool vertical;
        int position;
    };
    for (const Case& c : std::vector<Case>{{0, false, 0},
                                           {100, false, 32767},
                                           {50, false, 16384},
                                           {25, false, 8192},
                                           {0, true, 32767},
                                           {100, true, 0},
                                           {75, true, 8192},
                                           {-5, false, 0},
                                           {105, true, 0}}) {
        // Horizontally the minimum is 0 and the maximum 32767, rounded to nearest: 50 gives
        // 16383.5, so 16384, and 25 gives 8191.75, so 8192. Vertically the mapping is reversed: 75
        // gives 32767 minus 24575.25, so 8192. Values outside the range clamp to the nearer end.
        EXPECT_EQ(CSpinEdit::ValueToSliderPosition(c.value, 0, 100, c.vertical), c.position)
            << c.value << " " << c.vertical;
    }
    // Back from positions: 32767 is the maximum horizontally and the minimum vertically, and
    // vertical 0 on -10 to 10 is the top, 10.
    EXPECT_DOUBLE_EQ(CSpinEdit::SliderPositionToValue(32767, 0, 100, false), 100);
    EXPECT_DOUBLE_EQ(CSpinEdit::SliderPositionToValue(32767, 0, 100, true), 0);
    EXPECT_DOUBLE_EQ(CSpinEdit::SliderPositionToValue(0, -10, 10, true), 10);
    EXPECT_NEAR(CSpinEdit::SliderPositionToValue(16384, 0, 100, false), 50, 0.01);
    // An empty range: the thumb at its start and the value the minimum, never a division by zero.
    EXPECT_EQ(CSpinEdit::ValueToSliderPosition(7, 7, 7, false), 0);
    EXPECT_EQ(CSpinEdit::ValueToSliderPosition(7, 7, 7, true), 0);
    EXPECT_EQ(CSpinEdit::SliderPositionToValue(20000, 7, 7, true), 7);
    // 5 on 100 to 0 maps as on 0 to 100: 5 hundredths of 32767 is 1638.35, rounded to 1638.
    EXPECT_EQ(CSpinEdit::ValueToSliderPosition(5, 100, 0, false), 1638) << "bounds in either order";
}

TEST(SpinEditValues, StepsOfAColumnGiveDigitPositions) {
    struct Case {
        double step;
        int position;
        int precision;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The position is the place of the step's leading digit (0.25 gives -1, 10 gives 1), and the
    // precision is the number of places after the point that position needs. A zero, negative or
    // non-finite step falls back to the units, and huge or tiny steps stop at kMaxDigitPosition.
    for (const Case& c : std::vector<Case>{{1, 0, 0},
                                           {0.01, -2, 2},
                                           {10, 1, 0},
                                           {0.25, -1, 1},
                                           {0, 0, 0},
                                           {-1, 0, 0},
                                           {nan, 0, 0},
                                           {inf, 0, 0},
                                           {1e300, CSpinEdit::kMaxDigitPosition, 0},
                                           {1e-300, -CSpinEdit::kMaxDigitPosition, CSpinEdit::kMaxDigitPosition}}) {
        const int position = UL::DigitPositionFromStep(c.step);
        EXPECT_EQ(position, c.position) << c.step;
        EXPECT_EQ(UL::PrecisionFromDigitPosition(position), c.precision) << c.step;
    }
    CSpinEdit spin = Integer();
    // The setter clamps the same way, so INT_MIN comes back as -kMaxDigitPosition.
    spin.SetDigitPosition(std::numeric_limits<int>::min());
    EXPECT_EQ(spin.GetDigitPosition(), -CSpinEdit::kMaxDigitPosition);
}

TEST(SpinEditTexts, ListTextsOrderAndDistance) {
    // Texts holding numbers compare by value (9 before 10, 0x0A as 10 before 11), and numbers come
    // before other texts. Other texts compare without regard to case, so neither ABC nor abc is
    // less than the other.
    EXPECT_TRUE(UL::CompareValueText("9", "10"));
    EXPECT_FALSE(UL::CompareValueText("10", "9"));
    EXPECT_TRUE(UL::CompareValueText("9", "abc")) << "numbers before texts";
    EXPECT_FALSE(UL::CompareValueText("abc", "9"));
    EXPECT_FALSE(UL::CompareValueText("ABC", "abc"));
    EXPECT_FALSE(UL::CompareValueText("abc", "ABC"));
    EXPECT_TRUE(UL::CompareValueText("0x0A", "11"));
    // Between numbers the distance is their difference, 10 minus 7 is 3; texts differing only in
    // case are 0 apart, and mid is 1 from mi for the extra letter.
    EXPECT_EQ(UL::ValueTextDistance("10", "7"), 3);
    EXPECT_EQ(UL::ValueTextDistance("mid", "mi"), 1);
    EXPECT_EQ(UL::ValueTextDistance("low", "mi"), 2 + 7 + 1);
    EXPECT_EQ(UL::ValueTextDistance("ABC", "abc"), 0);
    const std::vector<std::string> list = {"low", "mid", "high"};
    struct Case {
        const char* text;
        int index;
    };
    // Each text finds one entry, whether it matches case-insensitively like LOW, is a prefix like
    // mi, or matches no entry at all like zzz.
    for (const Case& c : std::vector<Case>{{"mi", 1}, {"a", 2}, {"zzz", 1}, {"LOW", 0}, {"lox", 0}}) {
        EXPECT_EQ(UL::FindNearestValue(c.text, list), c.index) << c.text;
    }
    const std::vector<std::string> numbers = {"100", "5", "20"};
    EXPECT_EQ(UL::FindNearestValue("12", numbers), 1) << "12 is nearer 5 than 20? no: 8 against 7";
    EXPECT_EQ(UL::FindNearestValue("13", numbers), 2);
    // An empty list gives index 0.
    EXPECT_EQ(UL::FindNearestValue("x", {}), 0);
}

TEST(SpinEditTiming, FromTheKeyboardSettingsAndTheSpeedFile) {
    // The arguments are the keyboard delay setting, the repeat speed setting and the speed factor.
    // Delay setting 1 gives 500 ms, and speed 31 a repeat every 33.33 ms, which RepeatMs truncates
    // to 33.
    const UL::CSpinTiming usual = UL::ComputeSpinTiming(1, 31, 1);
    EXPECT_EQ(usual.initialDelayMs, 500);
    EXPECT_NEAR(usual.repeatIntervalMs, 33.33, 0.01);
    EXPECT_EQ(usual.RepeatMs(), 33);
    // Delay settings 0 and 3 give 250 and 1000 ms, and repeat speed 0 gives a repeat every 400 ms.
    EXPECT_EQ(UL::ComputeSpinTiming(0, 0, 1).initialDelayMs, 250);
    EXPECT_EQ(UL::ComputeSpinTiming(3, 0, 1).initialDelayMs, 1000);
    EXPECT_EQ(UL::ComputeSpinTiming(3, 0, 1).RepeatMs(), 400);
    // A factor of 2 halves 33.33 to 16.67, truncated to 16; a factor of 1000 would fall under the
    // 10 ms floor.
    EXPECT_EQ(UL::ComputeSpinTiming(1, 31, 2).RepeatMs(), 16) << "a speed factor of 2 doubles the speed";
    EXPECT_EQ(UL::ComputeSpinTiming(1, 31, 1000).RepeatMs(), 10) << "never under 10 ms";

    gbxtest::TempDir dir;
    struct Case {
        const char* content;
        double factor;
    };
    // The factor is the number on the first line; zero, a negative number, a word or empty content
    // falls back to 1.
    for (const Case& c : std::vector<Case>{{"2\n", 2}, {"0.5\nrest", 0.5}, {"0", 1}, {"-3", 1}, {"fast", 1}, {"", 1}}) {
        gbxtest::WriteText(dir.File("SpinEdit.ini"), c.content);
        EXPECT_EQ(UL::ReadSpinSpeedFactor(dir.File("SpinEdit.ini")), c.factor) << c.content;
    }
    EXPECT_EQ(UL::ReadSpinSpeedFactor(dir.File("missing.ini")), 1);

    // With XDG_CONFIG_HOME set, the speed file lies in the application's folder below it; the
    // scope puts the variable back when the test ends.
    gbxtest::ScopedEnvironment config("XDG_CONFIG_HOME", dir.Path());
    EXPECT_EQ(UL::SpinSpeedFactorPath(), dir.Path() + "/Corvane/SpinEdit.ini");
    gbxtest::Run("mkdir -p " + gbxtest::Quote(dir.File("Corvane")));
    gbxtest::WriteText(dir.File("Corvane/SpinEdit.ini"), "2\n");
    // Clears the cached factor so that the next spin edit reads the file anew.
    UL::ResetSpinSpeedFactor();
    EXPECT_EQ(Integer().GetTiming().speedFactor, 2);
    gbxtest::WriteText(dir.File("Corvane/SpinEdit.ini"), "4\n");
    EXPECT_EQ(Integer().GetTiming().speedFactor, 2) << "read once per process";
    // Clears the factor of 2 so that later tests start at the usual speed.
    UL::ResetSpinSpeedFactor();
}

// A folder or a FIFO in place of the speed file gives the usual speed at once.
TEST(SpinTimingTest, ASpeedFileThatIsNotARegularFileGivesTheUsualSpeedAtOnce) {
    gbxtest::TempDir dir;
    const std::string path = dir.File("SpinEdit.ini");
    // A folder standing where the file should be reads as the usual speed.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(UL::ReadSpinSpeedFactor(path), 1);
    ASSERT_EQ(rmdir(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A reader that waits in open() for a writer is let go after a while, so the test ends.
    gbxtest::FifoReleaser releaser(path, 10000);
    EXPECT_EQ(UL::ReadSpinSpeedFactor(path), 1);
    // Stop ends the releaser; a true result would mean it had to let a waiting open() go, so false
    // shows the read never waited.
    EXPECT_FALSE(releaser.Stop()) << "the read waited for a writer";
}

// A window that records the spin edit's notifications and may refuse its changes.
class SpinParent : public platform::Window {
public:
    SpinParent() : platform::Window(platform::WindowKind::Dialog) {}
    // When set, OnNotify answers 1 to every delta notification, which the spin edit takes as a
    // refusal of that step.
    bool refuse = false;
    std::vector<int> codes;
    std::vector<double> deltas;

protected:
    // Records the delta carried by each kNotifyDeltaPos, such as -100 for a hundreds step down,
    // and answers 0 to accept or 1 to refuse.
    long OnNotify(int, int code, void* data) override {
        if (code == CSpinEdit::kNotifyDeltaPos) deltas.push_back(static_cast<CSpinEdit::CDeltaPos*>(data)->delta);
        return refuse ? 1 : 0;
    }
    // Keeps only the spin start and end codes, so that other control notifications leave the
    // expected sequences alone.
    void OnControlNotify(int, int code) override {
        if (code == CSpinEdit::kNotifySpinStarted || code == CSpinEdit::kNotifySpinEnded) codes.push_back(code);
    }
};

// Records the spin start, each edit change and the spin end as words in arrival order, so a test
// can check started, changed, ended.
class SpinListener : public UL::ISpinEditEventListener, public UL::IEditEventListener {
public:
    std::vector<std::string> events;
    void OnSpinStarted(const UL::CSpinEditEvent&) override { events.push_back("started"); }
    void OnSpinEnded(const UL::CSpinEditEvent&) override { events.push_back("ended"); }
    void OnEditChanged(const UL::CEditEvent&) override { events.push_back("changed"); }
};

class SpinEditWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        gbxtest::UseOffscreenToolkitUnlessSet();
        ASSERT_TRUE(platform::StartWindowSystem());
        // Each test starts with no cached factor; the fixture's empty config folder then gives
        // factor 1.
        UL::ResetSpinSpeedFactor();
        parent.SetClientSize(platform::Size{400, 300});
        parent.Show();
        parent.Activate();
        // Keys are sent to the focus widget, which needs the parent active first.
        ASSERT_TRUE(gbxtest::PumpUntil([&] { return parent.IsActive(); }));
    }
    void TearDown() override { UL::ResetSpinSpeedFactor(); }
    // Creates the spin edit with id 30 in the parent, adds the listener for both kinds of event,
    // shows the value and gives it focus. The events the setup itself caused are cleared, so tests
    // see only their own.
    void Make(CSpinEdit& spin, double value) {
        ASSERT_TRUE(spin.Create(0, Rect{20, 20, 180, 44}, parent, 30));
        spin.AddSpinListener(&listener);
        spin.AddEditListener(&listener);
        spin.SetValue(value);
        spin.ShowValue();
        spin.GetControl()->SetFocus();
        listener.events.clear();
    }
    // Sends the key to whichever widget has focus, as the keyboard would.
    void Key(int key, QEvent::Type type) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    }
    gbxtest::TempDir dir;
    // Declared after dir, and members are built in declaration order, so the folder exists when
    // the variable is set.
    gbxtest::ScopedEnvironment config{"XDG_CONFIG_HOME", dir.Path()};
    SpinParent parent;
    SpinListener listener;
};

TEST_F(SpinEditWidgetTest, AnIntegerAtAHundredSpunDownKeepsItsHundredsColumn) {
    CSpinEdit spin = Integer();
    Make(spin, 100);
    EXPECT_EQ(spin.GetEdit()->Text(), "100");
    spin.GetEdit()->SetCaretIndex(1);  // after the hundreds digit
    Key(Qt::Key_Down, QEvent::KeyPress);
    // The press starts a spin and takes one step at once; the release ends it.
    EXPECT_EQ(spin.GetMode(), CSpinEdit::kModeSpinning);
    Key(Qt::Key_Down, QEvent::KeyRelease);
    EXPECT_EQ(spin.GetMode(), CSpinEdit::kModeEditing);
    // Caret index 1 of 100 is the hundreds column, so the step is 100 and down gives 0.
    EXPECT_EQ(spin.GetValue(), 0);
    EXPECT_EQ(spin.GetDigitPosition(), 2);
    // The text keeps the width of 100, so the 0 stays in the units column and index 2 is still the
    // hundreds.
    EXPECT_EQ(spin.GetEdit()->Text(), "   0");
    EXPECT_EQ(spin.GetEdit()->CaretIndex(), 2) << "the caret stays in the hundreds column";
    // The parent sees one start, one end and one asked delta of -100; the listener also sees the
    // change between start and end.
    EXPECT_EQ(parent.codes, (std::vector<int>{CSpinEdit::kNotifySpinStarted, CSpinEdit::kNotifySpinEnded}));
    EXPECT_EQ(parent.deltas, (std::vector<double>{-100}));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"started", "changed", "ended"}));
}

TEST_F(SpinEditWidgetTest, HoldingAKeyRepeatsAndTheOtherArrowStepsTenTimesAsFar) {
    // Writes a factor of 2 into the fixture's config folder; the next spin edit created reads it.
    gbxtest::Run("mkdir -p " + gbxtest::Quote(dir.File("Corvane")));
    gbxtest::WriteText(dir.File("Corvane/SpinEdit.ini"), "2\n");
    CSpinEdit spin = Integer(-1e9, 1e9);
    // 33.33 ms halved and truncated.
    EXPECT_EQ(spin.GetTiming().RepeatMs(), 16);
    Make(spin, 0);
    spin.GetEdit()->SetCaretIndex(1);
    Key(Qt::Key_Up, QEvent::KeyPress);
    EXPECT_EQ(spin.GetValue(), 1) << "one step at once";
    Key(Qt::Key_Down, QEvent::KeyPress);  // the other arrow: ten times
    EXPECT_TRUE(spin.IsPageStep());
    // After the delay each repeat adds a page of 10, so reaching 31 takes the first step of 1 and
    // at least three repeats.
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return spin.GetValue() >= 31; })) << "repeats after the delay";
    Key(Qt::Key_Down, QEvent::KeyRelease);
    EXPECT_FALSE(spin.IsPageStep());
    Key(Qt::Key_Up, QEvent::KeyRelease);
    EXPECT_EQ(spin.GetMode(), CSpinEdit::kModeEditing);
    const double stopped = spin.GetValue();
    // Twenty event loops with no key down must leave the value unchanged, and timers 1 and 2 must
    // both be gone.
    for (int i = 0; i < 20; ++i) platform::ProcessEvents();
    EXPECT_EQ(spin.GetValue(), stopped);
    EXPECT_FALSE(spin.GetControl()->HasTimer(1) || spin.GetControl()->HasTimer(2));
}

TEST_F(SpinEditWidgetTest, AParentThatRefusesFreezesTheValue) {
    CSpinEdit spin = Integer();
    Make(spin, 5);
    parent.refuse = true;
    Key(Qt::Key_Up, QEvent::KeyPress);
    EXPECT_EQ(spin.GetValue(), 5);
    EXPECT_EQ(spin.GetMode(), CSpinEdit::kModeEditing) << "a refused step returns to editing";
    // The parent was asked about the step exactly once before refusing it.
    EXPECT_EQ(parent.deltas.size(), 1u);
    Key(Qt::Key_Up, QEvent::KeyRelease);
    // Ctrl+End and Ctrl+Home ask no one: they set the bounds between a start and an end.
    parent.codes.clear();
    // The bounds of Integer() are -1e9 and 1e9, the values Ctrl+End and Ctrl+Home reach.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &end);
    EXPECT_EQ(spin.GetValue(), 1e9);
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &home);
    EXPECT_EQ(spin.GetValue(), -1e9);
    // Two keys, each sending a start and an end, give four codes.
    EXPECT_EQ(parent.codes.size(), 4u);
}

TEST_F(SpinEditWidgetTest, TheButtonSpinsDownWithTheLeftButtonAndUpWithTheRight) {
    // A real edit with digit -1 and precision 1: each step is 0.1 on a range of 0 to 10.
    CSpinEdit spin(CSpinEdit::kKindReal, 0, -1, 0, 10, 1, 0, nullptr);
    Make(spin, 5);
    ASSERT_NE(spin.GetButton(), nullptr);
    const Rect button = spin.GetButton()->GetRect();
    // The button lies inside the control's right edge and is as wide as a vertical scroll bar; the
    // edit's right margin keeps text clear of it.
    EXPECT_EQ(button.right, spin.GetControl()->GetRect().Width()) << "inside the edit's right edge";
    EXPECT_EQ(button.Width(), platform::VerticalScrollBarWidth());
    EXPECT_GE(spin.GetEdit()->RightMargin(), button.Width());
    QWidget* widget = spin.GetButton()->Widget();
    // The pointer goes onto the button first; a pointer well off the button during a spin opens
    // the slider, as the next test shows.
    platform::SetMousePosition(spin.GetButton()->ClientToScreen(platform::Point{3, 3}));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    EXPECT_EQ(spin.GetMode(), CSpinEdit::kModeSpinning);
    EXPECT_FALSE(spin.IsDirectionUp());
    // A left press spins down one step at once, 5 to 4.9.
    EXPECT_DOUBLE_EQ(spin.GetValue(), 4.9);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    EXPECT_EQ(spin.GetMode(), CSpinEdit::kModeEditing);
    // The release ends the spin and gives back the mouse capture.
    EXPECT_FALSE(spin.GetButton()->HasMouseCapture());
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &right);
    EXPECT_TRUE(spin.IsDirectionUp());
    // A right press spins up one step, 4.9 to 5.0.
    EXPECT_DOUBLE_EQ(spin.GetValue(), 5.0);
    EXPECT_TRUE(spin.GetControl()->HasFocus()) << "the button never takes the keyboard";
    // Disabling the spin edit disables its button as well.
    spin.EnableWindow(false);
    EXPECT_FALSE(spin.GetButton()->IsEnabled());
}

TEST_F(SpinEditWidgetTest, DraggingOffTheButtonOpensTheSliderAndReleasingClosesIt) {
    CSpinEdit spin(CSpinEdit::kKindReal, 0, -1, 0, 100, 1, 0, nullptr);
    Make(spin, 50);
    QWidget* widget = spin.GetButton()->Widget();
    platform::SetMousePosition(spin.GetButton()->ClientToScreen(platform::Point{3, 3}));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    ASSERT_EQ(spin.GetMode(), CSpinEdit::kModeSpinning);
    // The pointer goes well below the button: the next tick opens a horizontal slider below the edit.
    const Rect edit = spin.GetControl()->ScreenRect();
    // 60 pixels below the edit's bottom right, well away from the button.
    platform::SetMousePosition(platform::Point{edit.right - 5, edit.bottom + 60});
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return spin.GetMode() == CSpinEdit::kModeSliding; }));
    platform::Slider* slider = spin.GetSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->IsVertical());
    EXPECT_TRUE(spin.GetSliderWindow()->IsVisible());
    EXPECT_GE(spin.GetSliderWindow()->Geometry().top, edit.bottom) << "off the edit";
    EXPECT_TRUE(parent.IsActive()) << "shown without taking activation";
    const Rect thumb = slider->ThumbRect();
    const platform::Point centre =
        slider->ClientToScreen({(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2});
    // The slider opens with the pointer on its thumb's centre and the thumb at the value's mapped
    // position, 16384 for 50.
    EXPECT_EQ(platform::MousePosition().x, centre.x) << "the pointer on the thumb";
    EXPECT_EQ(slider->Position(), CSpinEdit::ValueToSliderPosition(spin.GetValue(), 0, 100, false));

    // Drag the thumb to the right end, then let go.
    parent.codes.clear();
    QWidget* track = slider->Widget();
    // 40 pixels past the track's right end, so the position clamps to the maximum and the value to
    // 100.
    const QPointF far(track->width() + 40, thumb.top + 2);
    // A move with the left button held, sent to the track itself.
    QMouseEvent move(QEvent::MouseMove, far, track->mapToGlobal(far), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(track, &move);
    EXPECT_DOUBLE_EQ(spin.GetValue(), 100);
    QMouseEvent letGo(QEvent::MouseButtonRelease, far, track->mapToGlobal(far), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(track, &letGo);
    // After the clear, the drag and the release give one start and one end.
    EXPECT_EQ(parent.codes, (std::vector<int>{CSpinEdit::kNotifySpinStarted, CSpinEdit::kNotifySpinEnded}));
    // The slider and its window are destroyed once editing resumes, and the value stays at 100.
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return spin.GetMode() == CSpinEdit::kModeEditing; }));
    EXPECT_EQ(spin.GetSlider(), nullptr);
    EXPECT_EQ(spin.GetSliderWindow(), nullptr);
    EXPECT_DOUBLE_EQ(spin.GetValue(), 100);
}

TEST_F(SpinEditWidgetTest, TypedTextSetsTheValueAndAListFindsTheNearestText) {
    const std::vector<std::string> list = {"low", "mid", "high"};
    CSpinEdit spin(CSpinEdit::kKindList, 0, 0, 0, 2, 0, 0, &list);
    Make(spin, 0);
    EXPECT_EQ(spin.GetEdit()->Text(), "low");
    // Text set in the edit sets the value at once: mi is nearest to mid, index 1, and one change
    // event is sent.
    spin.GetEdit()->SetText("mi");
    EXPECT_EQ(spin.GetValue(), 1);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"changed"}));
    // SetWindowText goes the same way and matches HIGH without regard to case.
    spin.SetWindowText("HIGH");
    EXPECT_EQ(spin.GetValue(), 2);
}

}  // namespace
