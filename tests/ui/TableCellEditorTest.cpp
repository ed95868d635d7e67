// The library's cell editors in a table, driven through the toolkit's events: started by a right press
// and by Enter, ended by Enter, clicks outside, Esc, lost activation and scrolling; what each writes
// (texts and choices into every selected row, numbers into the edited cell), immediate commit, the
// limits of numbers, the enumeration's choices, where the popups lie, and tables from dialog templates;
// models whose writes show a real message box, and models that lose rows under an open editor.
#include "platform/window/Choosers.h"
#include "platform/window/Controls.h"
#include "platform/window/DialogTemplate.h"
#include "tests/support/LocaleScope.h"
#include "tests/ui/TableTestSupport.h"
#include "ui/TableCellEditors.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <boost/make_shared.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Colours named by a table of their own, whose order is not the order of the keys.
class Colour : public GT::CEnumeration<Colour> {
public:
    using CEnumeration::CEnumeration;
    // Drives the table's cell editors through real toolkit events in an offscreen window. A 30-row
    // model with one column per edited value class records every write, and a fixture opens
    // editors by a right press or Enter and ends them in seven ways. A recording listener collects
    // the started, stopped and cancelled events. Each test checks which rows were written and with
    // what, where a popup lies, and who holds the keyboard afterwards; teardown checks that no
    // mouse hook outlives its popup. Message boxes raised from model writes are answered by
    // AnswerNextBox, which clicks or keys the modal box and has a timed fallback that fails the
    // test.
    static const GT::CStringTable& GetStringTable() {
        // The keys are not in table order: the combo box lists Red, Green and Blue in this order,
        // a cell holding Colour(1) opens on Green, and one Down chooses Blue, whose key is 7.
        static const GT::CStringTable table({{3, "Red"}, {1, "Green"}, {7, "Blue"}}, {-1, ""});
        return table;
    }
};

// Real numbers from a minimum to a maximum in steps, as a column may describe them.
class RealRange : public GT::IRangedNumberDescription<double> {
public:
    // Bounds and step are kept exactly as given, unordered and unchecked, so tests can hand in
    // reversed bounds, NaN or a zero step.
    RealRange(double minimum, double maximum, double step) : m_minimum(minimum), m_maximum(maximum), m_step(step) {}
    double GetMinimum() const override { return m_minimum; }
    double GetMaximum() const override { return m_maximum; }
    double GetStep() const override { return m_step; }
    std::unique_ptr<GT::IIterator<double>> CreateIterator() const override { return nullptr; }
    std::string ToString(double) const override { return std::string(); }

private:
    double m_minimum;
    double m_maximum;
    double m_step;
};

// One column per value class the editors edit; every cell editable; every write recorded.
class CellModel : public UL::ITableModel {
public:
    // The enumerator order fixes the column indices, kText 0 through kKind 6, and kColumns is the
    // count, 7.
    enum Column { kText, kWide, kFlag, kCount, kLevel, kBig, kKind, kColumns };
    struct Write {
        int row;
        int column;
    };

    // Row r holds text r, wide r, false, count 50 + r, level 2.5, big r and Green (key 1), so row
    // 3 starts with count 53 and big 3, and row 7 with count 57.
    explicit CellModel(int rows) {
        for (int r = 0; r < rows; ++r) {
            cells.push_back({UL::CCellValue("text " + std::to_string(r)), UL::CCellValue("wide " + std::to_string(r)),
                             UL::CCellValue(false), UL::CCellValue(50 + r), UL::CCellValue(2.5),
                             UL::CCellValue(long(r)), UL::CCellValue(Colour(1))});
        }
        // A copy of the starting cells that Reset and some tests restore from.
        original = cells;
    }

    std::vector<std::vector<UL::CCellValue>> cells;
    std::vector<std::vector<UL::CCellValue>> original;
    // Every SetValueAt call in order, so tests can check which rows were written and how often.
    std::vector<Write> writes;
    // Runs after each write (a model that shows a message box).
    std::function<void()> afterWrite;
    // Count runs from 0 to 100 in steps of 1 and level from 0 to 10 in steps of 0.25; tests may
    // replace levelRange before an editor opens.
    GT::CRangedNumberDescription<int> countRange{0, 100, 1};
    RealRange levelRange{0, 10, 0.25};

    // Brings back all 30 starting rows and clears the write record, without refreshing the table.
    void Reset() {
        cells = original;
        writes.clear();
    }
    // The rows written in a column, in the order written.
    std::vector<int> RowsWritten(int column) const {
        std::vector<int> rows;
        for (const Write& w : writes)
            if (w.column == column) rows.push_back(w.row);
        return rows;
    }
    // No bounds check: row and column must lie within cells.
    const UL::CCellValue& At(int row, int column) const { return cells[size_t(row)][size_t(column)]; }

    int GetRowCount() const override { return int(cells.size()); }
    int GetColumnCount() const override { return kColumns; }
    std::string GetColumnName(int column) const override {
        static const char* const names[] = {"Text", "Wide", "Flag", "Count", "Level", "Big", "Kind"};
        // Indexed by column, so column must be below kColumns.
        return names[column];
    }
    bool IsColumnSortable(int) const override { return true; }
    // The value class picks the table's own editor; the enumeration column reports the enumeration
    // interface rather than Colour.
    const std::type_info& GetValueClass(int, int column) const override {
        switch (column) {
            case kFlag:
                return typeid(bool);
            case kCount:
                return typeid(int);
            case kLevel:
                return typeid(double);
            case kBig:
                return typeid(long);
            case kKind:
                return typeid(GT::IEnumeration<int>);
            default:
                return typeid(std::string);
        }
    }
    bool IsCellEditable(int, int) const override { return true; }
    // Only count and level have descriptions; the big column gets none, and its editor then limits
    // to the int range, as the limits test expects.
    const GT::IValueDescription* GetValueDescription(int, int column) const override {
        if (column == kCount) return &countRange;
        if (column == kLevel) return &levelRange;
        return nullptr;
    }
    void SetValueAt(const UL::CCellValue& value, int row, int column) override {
        // The write is recorded before the cell changes and afterWrite runs after it, so a box
        // shown there comes after the new value is stored.
        writes.push_back(Write{row, column});
        // The enumeration column turns the chosen int into its value, as the application's models do.
        cells[size_t(row)][size_t(column)] = column == kKind ? UL::CCellValue(Colour(value.GetInt())) : value;
        if (afterWrite) afterWrite();
    }
    UL::CCellValue GetValueAt(int row, int column) const override { return At(row, column); }
    // Rows compare by index, so sorting keeps the model's order.
    bool IsLess(int a, int b, int) const override { return a < b; }
};

// The seven ways the tests end an open editor; Name must list its texts in the same order.
enum class End { Enter, LeftClickOutside, Esc, RightClickOutside, LostActivation, Scroll, Wheel };

const char* Name(End end) {
    static const char* const names[] = {"Enter",           "left click outside", "Esc",         "right click outside",
                                        "lost activation", "scrolling",          "a wheel turn"};
    return names[int(end)];
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        gbxtest::UseOffscreenToolkitUnlessSet();
        ASSERT_TRUE(platform::StartWindowSystem());
        window = std::make_unique<platform::Window>();
        window->SetClientSize(platform::Size{600, 260});
        model = boost::make_shared<CellModel>(30);
        table = std::make_unique<UL::CTableControl>();
        table->SetModel(model);
        editors = boost::make_shared<UL::CMappedTableCellEditorResolver>();
        table->SetEditorResolver(editors);
        ASSERT_TRUE(table->Create(*window, 100, platform::Rect{0, 0, 600, 260}));
        table->Refresh();
        // Every column is 80 pixels wide, 560 in all within the 600-pixel table, so cell centres
        // fall at known places.
        for (int c = 0; c < CellModel::kColumns; ++c) List().SetColumnWidth(c, 80);
        // The listener checks that every event names this table as its source.
        listener.expectedSource = table.get();
        table->AddCellEditorEventListener(&listener);
        window->Show();
        window->Activate();
        table->SetFocus();
        // Keys are sent through the focus, so the table must hold it before any test starts.
        ASSERT_TRUE(gbxtest::PumpUntil([&] { return table->HasFocus(); }));
    }
    void TearDown() override {
        // The table goes before the window that hosts it; the check afterwards shows every popup
        // removed its mouse hook.
        table.reset();
        window.reset();
        EXPECT_FALSE(UL::CMouseHookManager::GetInstance().IsHookInstalled());
    }

    platform::ReportList& List() { return *table->GetList(); }
    void ClickCell(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   Qt::MouseButton button = Qt::LeftButton) {
        gbxtest::Click(List(), gbxtest::CellCentre(List(), row, column), button, modifiers);
    }
    // Rows first to last selected, the lead on the last, the current column the column.
    void SelectRows(int first, int last, int column) {
        ClickCell(first, column);
        ClickCell(last, column, Qt::ShiftModifier);
    }
    // A right press opens an editor only on a row already selected and with no modifier held, as a
    // later test checks.
    void OpenByMouse(int row, int column) { ClickCell(row, column, Qt::NoModifier, Qt::RightButton); }
    // Enter opens the editor on the lead row in the current column.
    void OpenByEnter() { gbxtest::SendKey(List(), Qt::Key_Return); }
    // The control of the open popup: it has the keyboard and lies in the table's item area.
    QWidget* OpenControl() {
        // No focus widget, or one outside the item area, means no popup is open, and the test
        // fails.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_NE(focus, nullptr);
        EXPECT_TRUE(focus != nullptr && List().ItemArea()->isAncestorOf(focus)) << "the popup has the keyboard";
        return focus;
    }
    // Keys go to the window's widget and from there to wherever the keyboard is.
    void Press(int key) { gbxtest::PressKey(window->Widget(), key); }
    void EndBy(End end) {
        switch (end) {
            case End::Enter:
                Press(Qt::Key_Return);
                break;
            case End::Esc:
                Press(Qt::Key_Escape);
                break;
            case End::LeftClickOutside:
                // Delivered to the toolkit window, as the desktop delivers clicks, so that the popup's
                // mouse hook sees it.
                EXPECT_TRUE(gbxtest::ClickInWindow(List().ItemArea(), gbxtest::CellCentre(List(), 9, 0)));
                break;
            case End::RightClickOutside:
                EXPECT_TRUE(
                    gbxtest::ClickInWindow(List().ItemArea(), gbxtest::CellCentre(List(), 9, 0), Qt::RightButton));
                break;
            // Another window takes activation, which must end the editor; the test window is then
            // activated again so later keys reach it.
            case End::LostActivation: {
                platform::Window other;
                other.Show();
                other.Activate();
                EXPECT_TRUE(gbxtest::PumpUntil([&] { return table->GetActiveEditor() == nullptr; }));
                window->Activate();
                EXPECT_TRUE(gbxtest::PumpUntil([&] { return window->IsActive(); }));
                break;
            }
            // One line down on the list's vertical scroll bar, then row 0 is brought back into
            // view so later cell centres still match.
            case End::Scroll:
                static_cast<QAbstractScrollArea*>(List().Widget())
                    ->verticalScrollBar()
                    ->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                table->EnsureRowVisible(0, 0);
                break;
            // One notch downwards (-120 in vertical angle delta) at the middle of the item area,
            // then row 0 back in view.
            case End::Wheel: {
                QWidget* area = List().ItemArea();
                const QPointF at(area->width() / 2, area->height() / 2);
                QWheelEvent wheel(at, area->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(area, &wheel);
                table->EnsureRowVisible(0, 0);
                break;
            }
        }
    }
    // Clears only the model and the recorded events; the selection and any open editor stay as
    // they are.
    void Reset() {
        model->Reset();
        listener.events.clear();
    }

    std::unique_ptr<platform::Window> window;
    boost::shared_ptr<CellModel> model;
    std::unique_ptr<UL::CTableControl> table;
    boost::shared_ptr<UL::CMappedTableCellEditorResolver> editors;
    gbxtest::RecordingCellEditorListener listener;
};

using Column = CellModel::Column;

TEST_F(EditorTest, EveryEditorStartsByMouseAndByEnterAndEndsInEveryWay) {
    // The application's editors: nothing is written before the popup ends.
    editors->Add({-1, Column::kText}, boost::make_shared<UL::CStringTableCellEditor>(false));
    editors->Add({-1, Column::kWide}, boost::make_shared<UL::CStringTableCellEditorW>(false));
    editors->Add({-1, Column::kFlag}, boost::make_shared<UL::CBooleanTableCellEditor>("Off", "On", false));
    editors->Add({-1, Column::kCount}, boost::make_shared<UL::CNumberTableCellEditor<int>>(0, nullptr, false));
    // change acts on the open control, everySelectedRow tells whether a commit writes every
    // selected row or only the edited one, and changed checks the written value.
    struct Kind {
        Column column;
        std::function<void(QWidget*)> change;
        bool everySelectedRow;
        std::function<bool(const UL::CCellValue&)> changed;
    };
    // Non-ASCII text given as UTF-8 bytes, for the wide string editor.
    const QString wide = QString::fromUtf8("Zo\xC3\xAB \xE2\x9C\x93 \xF0\x9D\x84\x9E");
    const std::vector<Kind> kinds = {
        {Column::kText, [](QWidget* w) { gbxtest::TypeText(w, "Renamed"); }, true,
         [](const UL::CCellValue& v) { return v.GetString() == "Renamed"; }},
        {Column::kWide, [&](QWidget* w) { gbxtest::TypeText(w, wide); }, true,
         [&](const UL::CCellValue& v) { return v.GetString() == wide.toStdString(); }},
        {Column::kFlag, [&](QWidget*) { Press(Qt::Key_Down); }, true,
         [](const UL::CCellValue& v) { return v.GetMode() == UL::CCellValue::kInline && v.GetBool(); }},
        {Column::kCount, [](QWidget* w) { gbxtest::TypeText(w, "77"); }, false,
         [](const UL::CCellValue& v) { return v.GetInt() == 77; }},
    };
    const End ends[] = {End::Enter,          End::LeftClickOutside, End::Esc,  End::RightClickOutside,
                        End::LostActivation, End::Scroll,           End::Wheel};
    // Four editors, two ways to open and seven ways to end: 56 runs, each from a fresh model.
    for (const Kind& kind : kinds) {
        for (const bool byMouse : {true, false}) {
            for (const End end : ends) {
                SCOPED_TRACE(model->GetColumnName(kind.column) + (byMouse ? ", right press, " : ", Enter, ")
                             + Name(end));
                Reset();
                // Rows 2 to 4 selected with the lead on 4, so a right press on row 3 edits row 3
                // and Enter edits the lead, row 4.
                SelectRows(2, 4, kind.column);
                if (byMouse)
                    OpenByMouse(3, kind.column);
                else
                    OpenByEnter();
                // Each open reports started exactly once.
                ASSERT_NE(table->GetActiveEditor(), nullptr);
                EXPECT_EQ(listener.events, std::vector<std::string>({"started"}));
                kind.change(OpenControl());
                EXPECT_TRUE(model->writes.empty()) << "nothing is written while the popup is open";

                EndBy(end);
                // Only Enter and a left click outside commit; Esc, a right click outside, lost
                // activation, scrolling and the wheel all cancel.
                const bool commits = end == End::Enter || end == End::LeftClickOutside;
                EXPECT_EQ(table->GetActiveEditor(), nullptr);
                EXPECT_EQ(listener.events, std::vector<std::string>({"started", commits ? "stopped" : "cancelled"}));
                const int edited = byMouse ? 3 : 4;
                std::vector<int> expected;
                // A commit writes rows 2, 3 and 4 for texts and truth values but only the edited
                // row for numbers; a cancel writes nothing.
                if (commits) expected = kind.everySelectedRow ? std::vector<int>{2, 3, 4} : std::vector<int>{edited};
                EXPECT_EQ(model->RowsWritten(kind.column), expected);
                EXPECT_EQ(model->writes.size(), expected.size()) << "no other column is written";
                for (int row : expected) EXPECT_TRUE(kind.changed(model->At(row, kind.column))) << row;
                EXPECT_EQ(table->GetSelection()->GetSelected(), std::vector<int>({2, 3, 4}))
                    << "the click that ended the popup never reached the table";
                // The table gets the keyboard back after every way of ending.
                EXPECT_TRUE(gbxtest::PumpUntil([&] { return table->HasFocus(); })) << "the keyboard is back";
                EXPECT_FALSE(UL::CMouseHookManager::GetInstance().IsHookInstalled());
            }
        }
    }
}

// A dialog whose table edits while the dialog is not the active window (the desktop has not made it so,
// while its keys still arrive): a wheel turn that ends the editor leaves the dialog's keyboard with the
// table, not with the control first in its order (its OK button, where Space or Enter would press it).
TEST_F(EditorTest, AWheelEndingAnEditorLeavesTheKeyboardOfAWindowThatIsNotActiveWithTheTable) {
    editors->Add({-1, Column::kText}, boost::make_shared<UL::CStringTableCellEditor>(false));
    platform::Window dialog(platform::WindowKind::Dialog);
    dialog.SetClientSize(platform::Size{600, 300});
    dialog.AddControl<platform::PushButton>(platform::kCommandOk, "OK").SetRect(platform::Rect{500, 5, 590, 30});
    UL::CTableControl tracks;
    tracks.SetModel(model);
    tracks.SetEditorResolver(editors);
    ASSERT_TRUE(tracks.Create(dialog, 101, platform::Rect{0, 40, 600, 300}));
    tracks.Refresh();
    tracks.GetSelection()->SetSelected(std::vector<int>{2});
    tracks.GetSelection()->SetLead(2);
    dialog.Show();
    window->Activate();
    // The test window is active and the dialog is not, while the table inside the dialog is given
    // the focus next.
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return window->IsActive() && !dialog.IsActive(); }));
    tracks.SetFocus();
    // The editor is started directly with an Enter key-down, as the table starts it on Enter.
    UL::ITableCellEditor* editor = tracks.GetEditor(2, Column::kText);
    ASSERT_TRUE(
        editor->StartByKey(&tracks, 2, Column::kText, UL::CKeyInfo{UL::CKeyInfo::kKeyDown, platform::kKeyEnter, 0}));

    QWidget* area = tracks.GetList()->ItemArea();
    const QPointF at(area->width() / 2, area->height() / 2);
    QWheelEvent wheel(at, area->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The wheel turn in the dialog's table ends the editor at once.
    QApplication::sendEvent(area, &wheel);
    EXPECT_EQ(tracks.GetActiveEditor(), nullptr);
    // The keyboard owner shows only once the dialog is active; it must be the table, not the OK
    // button.
    dialog.Activate();
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return dialog.IsActive(); }));
    EXPECT_TRUE(gbxtest::PumpUntil([&] { return tracks.HasFocus(); })) << "the keyboard is with the table";
}

TEST_F(EditorTest, AfterAScrollEndsAnEditorTheArrowsMoveTheLeadAgain) {
    editors->Add({-1, Column::kText}, boost::make_shared<UL::CStringTableCellEditor>(false));
    // Both ways cancel the editor, after which keys must reach the table again.
    for (const End end : {End::Scroll, End::Wheel}) {
        SCOPED_TRACE(Name(end));
        Reset();
        ClickCell(3, Column::kText);
        OpenByEnter();
        gbxtest::TypeText(OpenControl(), "typed");
        EndBy(end);
        EXPECT_EQ(listener.events, std::vector<std::string>({"started", "cancelled"}));
        // Keys go where the keyboard is, as the user's keys do.
        Press(Qt::Key_Down);
        // The lead was the clicked row 3, so Down moves it to 4.
        EXPECT_EQ(table->GetSelection()->GetLead(), 4) << "Down reached the table";
        Press(Qt::Key_Return);
        EXPECT_NE(table->GetActiveEditor(), nullptr) << "Enter opens the editor again";
        Press(Qt::Key_Escape);
        // Neither the cancel nor the final Esc writes the typed text.
        EXPECT_TRUE(model->writes.empty());
    }
}

// How the user answers a message box.
enum class Answer { Click, Key };

// Answers the next message box as the user would: a click on its button, delivered as the desktop
// delivers clicks (so that mouse hooks see it), or Enter. A box the answer did not close is closed
// after a while (long enough for a busy machine to deliver it), as a failure, so that a broken popup
// cannot hang the test.
void AnswerNextBox(Answer answer, std::function<void()> whileShown = nullptr) {
    // Runs when the next modal widget appears; the QPointer turns null if the box is deleted, so
    // the fallback timer never touches a freed box.
    gbxtest::WhenModalAppears([answer, whileShown](QWidget* modal) {
        QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(modal);
        ASSERT_FALSE(box.isNull());
        // Runs with the box up and before it is answered, so a test can change the model under the
        // open box.
        if (whileShown) whileShown();
        if (answer == Answer::Click) {
            // AskUser is called with Ok alone, so the first button is clicked.
            QAbstractButton* ok = box->buttons().front();
            gbxtest::ClickInWindow(ok, ok->rect().center());
        } else {
            gbxtest::PressKey(box, Qt::Key_Return);
        }
        // After 20000 ms a box still visible never got the answer: the test fails and the box is
        // rejected so that its loop returns.
        QTimer::singleShot(20000, qApp, [box] {
            if (box.isNull() || !box->isVisible()) return;
            ADD_FAILURE() << "the answer never reached the message box";
            box->reject();
        });
    });
}

// The table's own editors commit every change at once; a model that shows a message box for a write
// runs that box's loop inside the popup's own handlers. Neither the click on the box nor the popup
// losing activation to it ends the popup meanwhile; the popup goes only once, when Enter or Esc ends
// it, and only after its handlers returned.
TEST_F(EditorTest, AModelWriteThatShowsAMessageBoxLeavesTheImmediatelyCommittingPopupOpen) {
    struct Kind {
        const char* name;
        Column column;
        int change;  // the key that changes the value
        std::function<bool(const UL::CCellValue&)> changed;
    };
    // No editors are added, so each column uses the table's own editor, which writes at once. Row
    // 3's count of 53 goes up to 54, the flag's Down writes true, and the enumeration's Down moves
    // from Green to Blue, key 7.
    const std::vector<Kind> kinds = {
        {"truth value", Column::kFlag, Qt::Key_Down, [](const UL::CCellValue& v) { return v.GetBool(); }},
        {"enumeration", Column::kKind, Qt::Key_Down,
         [](const UL::CCellValue& v) { return v.GetEnumeration() != nullptr && v.GetEnumeration()->GetValue() == 7; }},
        {"number (a spin ends)", Column::kCount, Qt::Key_Up, [](const UL::CCellValue& v) { return v.GetInt() == 54; }},
    };
    int boxes = 0;
    Answer answer = Answer::Click;
    // Each write counts one box and shows a real warning box, answered in the current way.
    model->afterWrite = [&] {
        ++boxes;
        AnswerNextBox(answer);
        platform::AskUser(window.get(), "Songs", "Written.", platform::MessageButtons::Ok,
                          platform::MessageIcon::Warning);
    };
    // Three kinds, two answers, commit or cancel: 12 runs.
    for (const Kind& kind : kinds) {
        for (const Answer a : {Answer::Click, Answer::Key}) {
            for (const bool commit : {true, false}) {
                SCOPED_TRACE(std::string(kind.name) + (a == Answer::Click ? ", box clicked" : ", box keyed")
                             + (commit ? ", Enter" : ", Esc"));
                Reset();
                answer = a;
                boxes = 0;
                // The window off screen is not given back its activation after a box by itself.
                window->Activate();
                ASSERT_TRUE(gbxtest::PumpUntil([&] { return window->IsActive(); }));
                table->SetFocus();
                // Row 3 is selected alone, so every write goes to row 3.
                ClickCell(3, kind.column);
                OpenByEnter();
                // Kept to check that the same editor stays open while the box comes and goes.
                auto* editor = table->GetActiveEditor();
                ASSERT_NE(editor, nullptr);
                OpenControl();
                Press(kind.change);
                EXPECT_EQ(boxes, 1) << "the change was written at once";
                EXPECT_TRUE(kind.changed(model->At(3, kind.column)));
                EXPECT_EQ(table->GetActiveEditor(), editor) << "the popup is still open";
                EXPECT_EQ(listener.events, std::vector<std::string>({"started"}));
                window->Activate();  // as the desktop gives it back after the box
                ASSERT_TRUE(gbxtest::PumpUntil([&] { return window->IsActive(); }));
                gbxtest::PumpFor(50);  // whatever the box left queued for the popup
                EXPECT_EQ(table->GetActiveEditor(), editor) << "still open once the queued events ran";
                EXPECT_EQ(listener.events, std::vector<std::string>({"started"}));

                // Enter keeps the change and Esc writes the start value back, so either end is one
                // more write and one more box.
                Press(commit ? Qt::Key_Return : Qt::Key_Escape);
                EXPECT_EQ(table->GetActiveEditor(), nullptr);
                EXPECT_EQ(listener.events, std::vector<std::string>({"started", commit ? "stopped" : "cancelled"}));
                EXPECT_EQ(kind.changed(model->At(3, kind.column)), commit);
                EXPECT_EQ(boxes, 2) << "the end wrote once more";
                EXPECT_FALSE(UL::CMouseHookManager::GetInstance().IsHookInstalled());
            }
        }
    }
}

// A model that loses rows while its write's message box is up (a card removed meanwhile): the table
// refreshed then cancels the editor, whose popup is still inside its own handler; it goes afterwards.
TEST_F(EditorTest, ATableRefreshedWhileTheCommitsMessageBoxIsUpClosesThePopupAfterwards) {
    int boxes = 0;
    model->afterWrite = [&] {
        // boxes counts every write, and only the first shows a box; staying at 1 below shows the
        // cancel wrote nothing back.
        if (++boxes > 1) return;
        AnswerNextBox(Answer::Click, [&] {
            // Two rows remain, so the edited row 3 is gone.
            model->cells.resize(2);
            table->Refresh();
            EXPECT_EQ(table->GetActiveEditor(), nullptr) << "cancelled while the box is up";
        });
        platform::AskUser(window.get(), "Songs", "Written.", platform::MessageButtons::Ok,
                          platform::MessageIcon::Warning);
    };
    ClickCell(3, Column::kFlag);
    OpenByEnter();
    ASSERT_NE(table->GetActiveEditor(), nullptr);
    OpenControl();
    Press(Qt::Key_Down);
    EXPECT_EQ(boxes, 1);
    // By the time the key press returns, the editor is gone and only a cancel was reported.
    EXPECT_EQ(table->GetActiveEditor(), nullptr);
    EXPECT_EQ(listener.events, std::vector<std::string>({"started", "cancelled"}));
    EXPECT_FALSE(UL::CMouseHookManager::GetInstance().IsHookInstalled());
    gbxtest::PumpFor(50);
    // Once the queued events have run, the list shows the model's two rows.
    EXPECT_EQ(table->GetItemCount(), 2);
}

TEST_F(EditorTest, ARefreshAfterTheModelLostRowsCancelsAnOpenEditorFirst) {
    editors->Add({-1, Column::kText}, boost::make_shared<UL::CStringTableCellEditor>(false));
    struct Case {
        size_t rowsLeft;
        bool cancels;
    };
    // 30 and 31 rows keep row 3 and leave the editor open. 10 rows still hold row 3 but are fewer
    // than before, and they cancel it, as 2 rows do.
    for (const Case c : {Case{30, false}, Case{31, false}, Case{10, true}, Case{2, true}}) {
        SCOPED_TRACE(c.rowsLeft);
        // Back to 30 rows and refreshed, so each case starts from the full table.
        model->cells = model->original;
        table->Refresh();
        Reset();
        ClickCell(3, Column::kText);
        OpenByEnter();
        gbxtest::TypeText(OpenControl(), "typed");
        // Any added rows copy row 0.
        model->cells.resize(c.rowsLeft, model->original.front());
        table->Refresh();
        EXPECT_EQ(table->GetActiveEditor() == nullptr, c.cancels);
        EXPECT_EQ(listener.events, c.cancels ? std::vector<std::string>({"started", "cancelled"})
                                             : std::vector<std::string>({"started"}));
        if (c.cancels) {
            EXPECT_FALSE(UL::CMouseHookManager::GetInstance().IsHookInstalled()) << "the popup is gone";
            EXPECT_TRUE(gbxtest::PumpUntil([&] { return table->HasFocus(); })) << "the keyboard is back";
        } else {
            // An editor left open is closed by Esc, which writes nothing for this editor.
            Press(Qt::Key_Escape);
        }
        EXPECT_TRUE(model->writes.empty());
    }
}

TEST_F(EditorTest, OnlyARightPressWithoutModifiersOnASelectedRowStartsEditing) {
    // Row 3 is not selected yet, so the right press only moves the lead.
    OpenByMouse(3, Column::kText);
    EXPECT_EQ(table->GetActiveEditor(), nullptr) << "the row was not selected";
    EXPECT_EQ(table->GetSelection()->GetLead(), 3) << "only the lead moved";
    // A left click selects row 3. Right presses with Shift, Ctrl or Alt and a right double click
    // must then all leave it closed.
    ClickCell(3, Column::kText);
    ClickCell(3, Column::kText, Qt::ShiftModifier, Qt::RightButton);
    ClickCell(3, Column::kText, Qt::ControlModifier, Qt::RightButton);
    ClickCell(3, Column::kText, Qt::AltModifier, Qt::RightButton);
    gbxtest::SendMouse(List(), QEvent::MouseButtonDblClick, gbxtest::CellCentre(List(), 3, 0), Qt::RightButton);
    EXPECT_EQ(table->GetActiveEditor(), nullptr);
    EXPECT_TRUE(listener.events.empty());
    OpenByMouse(3, Column::kText);
    EXPECT_NE(table->GetActiveEditor(), nullptr);
    Press(Qt::Key_Escape);
}

TEST_F(EditorTest, APopupLiesOverItsCellInTheItemArea) {
    struct Case {
        Column column;
        int raise;
        bool keepsRightEdge;
    };
    // raise is how many pixels the popup sits above the cell's top, 1 for text and numbers and 2
    // for truth values and enumerations. The number popup lines up its right edge with the cell's,
    // the others their left edge.
    for (const Case& c : {Case{Column::kText, 1, false}, Case{Column::kFlag, 2, false}, Case{Column::kKind, 2, false},
                          Case{Column::kCount, 1, true}}) {
        SCOPED_TRACE(model->GetColumnName(c.column));
        ClickCell(5, c.column);
        OpenByEnter();
        // The popup's control sits in a host widget whose parent is the list's item area.
        QWidget* host = OpenControl()->parentWidget();
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->parentWidget(), List().ItemArea());
        const platform::Rect cell = table->GetCellRect(5, c.column);
        const QRect at = host->geometry();
        EXPECT_EQ(at.top(), cell.top - c.raise);
        if (c.keepsRightEdge)
            EXPECT_EQ(at.x() + at.width(), cell.right);
        else
            EXPECT_EQ(at.x(), cell.left);
        // The popup is never narrower than its cell.
        EXPECT_GE(at.width(), cell.Width());
        Press(Qt::Key_Escape);
    }
}

TEST_F(EditorTest, WithImmediateCommitEveryChangeIsWrittenAndACancelPutsTheStartBackIntoTheEditedCell) {
    // The table's own truth-value editor: the choice goes into every selected row at once; Esc puts the
    // start value back into the edited cell alone.
    SelectRows(2, 4, Column::kFlag);
    // The lead is on row 4, so Enter edits row 4.
    OpenByEnter();
    OpenControl();
    // Down sets true, and with immediate commit it is written into all three rows at once.
    Press(Qt::Key_Down);
    EXPECT_EQ(model->RowsWritten(Column::kFlag), std::vector<int>({2, 3, 4}));
    for (int row : {2, 3, 4}) EXPECT_TRUE(model->At(row, Column::kFlag).GetBool()) << row;
    Press(Qt::Key_Escape);
    EXPECT_EQ(listener.events, std::vector<std::string>({"started", "cancelled"}));
    EXPECT_FALSE(model->At(4, Column::kFlag).GetBool()) << "the edited cell";
    EXPECT_TRUE(model->At(2, Column::kFlag).GetBool());
    EXPECT_TRUE(model->At(3, Column::kFlag).GetBool());

    // A text editor with immediate commit: every keystroke is written.
    Reset();
    // Registering this editor overrides the table's own for the text column.
    editors->Add({-1, Column::kText}, boost::make_shared<UL::CStringTableCellEditor>(true));
    SelectRows(2, 4, Column::kText);
    OpenByMouse(3, Column::kText);
    gbxtest::TypeText(OpenControl(), "ab");
    // Two keystrokes, each written into rows 2, 3 and 4: six writes.
    EXPECT_EQ(model->RowsWritten(Column::kText), std::vector<int>({2, 3, 4, 2, 3, 4}));
    EXPECT_EQ(model->At(2, Column::kText).GetString(), "ab");
    Press(Qt::Key_Escape);
    // The right press edited row 3, so Esc restores row 3 alone and row 4 keeps ab.
    EXPECT_EQ(model->At(3, Column::kText).GetString(), "text 3");
    EXPECT_EQ(model->At(4, Column::kText).GetString(), "ab");

    // The table's own number editor: a spin is written when it ends; the edited cell alone.
    Reset();
    // The lead is on row 7, whose count starts at 57; Up writes 58 into row 7 alone when the spin
    // ends.
    SelectRows(5, 7, Column::kCount);
    OpenByEnter();
    OpenControl();
    Press(Qt::Key_Up);
    EXPECT_EQ(model->RowsWritten(Column::kCount), std::vector<int>({7}));
    EXPECT_EQ(model->At(7, Column::kCount).GetInt(), 58);
    Press(Qt::Key_Return);
    EXPECT_EQ(model->At(7, Column::kCount).GetInt(), 58);
    EXPECT_EQ(listener.events, std::vector<std::string>({"started", "stopped"}));
}

TEST_F(EditorTest, NumbersAreLimitedToTheColumnsRangeBeforeTheyAreConverted) {
    struct Case {
        Column column;
        const char* typed;
        double stored;
    };
    // Row 3 starts with count 53 (0 to 100, step 1), level 2.5 (0 to 10, step 0.25) and big 3 (long,
    // no description: the int range).
    const Case cases[] = {
        {Column::kCount, "150", 100},
        {Column::kCount, "42", 42},
        {Column::kCount, "-7", 0},
        {Column::kCount, "3000000000", 100},
        {Column::kCount, "1e20", 100},
        {Column::kCount, "-1e20", 0},
        {Column::kCount, "inf", 100},
        {Column::kCount, "nan", 53},
        {Column::kBig, "2147483647", 2147483647.0},
        {Column::kBig, "3000000000", 2147483647.0},
        {Column::kBig, "-1e20", -2147483647.0},
        {Column::kBig, "nan", 3},
        {Column::kLevel, "7.3", 7.3},
        {Column::kLevel, "12.5", 10},
        {Column::kLevel, "-inf", 0},
        {Column::kLevel, "nan", 2.5},
    };
    // Each case types into a fresh editor on row 3 and commits with Enter. The value is limited to
    // the column's range as a double and then converted: 150 becomes 100 and -7 becomes 0. NaN
    // keeps the start, and big, having no description, is bounded by 2147483647 either way.
    for (const Case& c : cases) {
        SCOPED_TRACE(model->GetColumnName(c.column) + " " + c.typed);
        Reset();
        ClickCell(3, c.column);
        OpenByEnter();
        gbxtest::TypeText(OpenControl(), c.typed);
        Press(Qt::Key_Return);
        ASSERT_EQ(model->RowsWritten(c.column), std::vector<int>({3}));
        EXPECT_DOUBLE_EQ(model->At(3, c.column).GetDouble(), c.stored);
        EXPECT_EQ(model->At(3, c.column).GetMode(), UL::CCellValue::kInline);
    }
}

TEST_F(EditorTest, TheSpinEditTakesItsRangeAndDigitFromTheColumnsDescription) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        RealRange range;
        int digitPosition;
        int precision;
        double minimum;
        double maximum;
    };
    // Each case gives a range, the digit position of the step's leading digit, the precision it
    // needs, and the bounds in order; step 0.25 gives -1 and one place, and 10 gives 1 and none.
    const Case cases[] = {
        {{0, 10, 0.25}, -1, 1, 0, 10},
        {{0, 10, 0.01}, -2, 2, 0, 10},
        {{0, 1000, 10}, 1, 0, 0, 1000},
        {{0, 10, 1}, 0, 0, 0, 10},
        // Bounds in reverse order are put in order; a bound that is no number is no bound.
        {{10, -5, 1}, 0, 0, -5, 10},
        {{nan, 10, 1}, 0, 0, -2147483647.0, 10},
        // A step that is not finite or not above 0 is no step: the units, fifteen digits after the point.
        {{0, 10, 0}, 0, 15, 0, 10},
        {{0, 10, -0.5}, 0, 15, 0, 10},
        {{0, 10, nan}, 0, 15, 0, 10},
        {{0, 10, inf}, 0, 15, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.GetMinimum() << " to " << c.range.GetMaximum() << " step "
                                        << c.range.GetStep());
        // The level column's description is replaced before each open.
        model->levelRange = c.range;
        ClickCell(3, Column::kLevel);
        OpenByEnter();
        // The level column holds doubles, so the table's own editor is the double number editor,
        // whose popup is a spin edit.
        auto* editor = dynamic_cast<UL::CNumberTableCellEditor<double>*>(table->GetActiveEditor());
        ASSERT_NE(editor, nullptr);
        const UL::CPopupSpinEdit& spin = *editor->GetPopup();
        EXPECT_EQ(spin.GetNumberKind(), UL::CSpinEdit::kKindReal);
        EXPECT_EQ(spin.GetDigitPosition(), c.digitPosition);
        EXPECT_EQ(spin.GetPrecision(), c.precision);
        EXPECT_EQ(spin.GetMinimum(), c.minimum);
        EXPECT_EQ(spin.GetMaximum(), c.maximum);
        EXPECT_DOUBLE_EQ(spin.GetValue(), 2.5) << "opened with the cell's value";
        Press(Qt::Key_Escape);
    }
}

TEST_F(EditorTest, AHexadecimalNumberOpensWithTheDigitsAfterThePrefixSelected) {
    // The first argument 1 makes the editor show hexadecimal, so row 3's 53 opens as 0x35.
    editors->Add({-1, Column::kCount}, boost::make_shared<UL::CNumberTableCellEditor<int>>(1, nullptr, false));
    ClickCell(3, Column::kCount);
    OpenByEnter();
    auto* edit = qobject_cast<QLineEdit*>(OpenControl());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().trimmed().toStdString(), "0x35");
    EXPECT_EQ(edit->selectedText().toStdString(), "35");
    Press(Qt::Key_Escape);
    EXPECT_TRUE(model->writes.empty());
}

TEST(NumberEditorLimits, LimitedAsDoublesThenConvertedAndNaNKeepsTheStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using Int = UL::CNumberTableCellEditor<int>;
    // The arguments are the value, two bounds in either order and the start value. The value is
    // limited as a double and truncated toward zero, and NaN gives the start.
    EXPECT_EQ(Int::LimitValue(150, 0, 100, 7), 100);
    EXPECT_EQ(Int::LimitValue(42.9, 0, 100, 7), 42) << "truncated toward zero";
    EXPECT_EQ(Int::LimitValue(-42.9, -100, 100, 7), -42);
    EXPECT_EQ(Int::LimitValue(150, 100, 0, 7), 100) << "bounds in either order";
    // The bounds are truncated too, so 2.7 to 9.9 acts as 2 to 9: 1.5 gives 2 and 9.95 gives 9.
    EXPECT_EQ(Int::LimitValue(1.5, 2.7, 9.9, 7), 2) << "bounds truncated";
    EXPECT_EQ(Int::LimitValue(9.95, 2.7, 9.9, 7), 9);
    EXPECT_EQ(Int::LimitValue(3e9, -2147483647.0, 2147483647.0, 7), 2147483647);
    EXPECT_EQ(Int::LimitValue(-inf, -2147483647.0, 2147483647.0, 7), -2147483647);
    EXPECT_EQ(Int::LimitValue(1e20, nan, nan, 7), std::numeric_limits<int>::max()) << "the type's own limits";
    EXPECT_EQ(Int::LimitValue(nan, 0, 100, 7), 7);
    using Long = UL::CNumberTableCellEditor<long>;
    const double longMin = double(std::numeric_limits<long>::min());
    const double longMax = double(std::numeric_limits<long>::max());  // one past the largest long
    // 1e19 lies beyond the long range and saturates at the largest long; -1e19 saturates at the
    // smallest.
    EXPECT_EQ(Long::LimitValue(1e19, longMin, longMax, 0), std::numeric_limits<long>::max());
    EXPECT_EQ(Long::LimitValue(-1e19, longMin, longMax, 0), std::numeric_limits<long>::min());
    // Bounds of the int range limit a long as well.
    EXPECT_EQ(Long::LimitValue(3e9, -2147483647.0, 2147483647.0, 0), 2147483647L);
    using Real = UL::CNumberTableCellEditor<double>;
    // Doubles are not truncated, so 7.3 stays 7.3.
    EXPECT_DOUBLE_EQ(Real::LimitValue(7.3, 0, 10, 1), 7.3);
    EXPECT_DOUBLE_EQ(Real::LimitValue(12.5, 10, 0, 1), 10);
    EXPECT_DOUBLE_EQ(Real::LimitValue(-inf, 0, 10, 1), 0);
    EXPECT_DOUBLE_EQ(Real::LimitValue(nan, 0, 10, 1.25), 1.25);
}

TEST_F(EditorTest, TheWideStringEditorKeepsWhatTheAnsiCodePageCannotHold) {
    // An ASCII code page: the plain string editor writes the ANSI text, the wide one what was typed.
    gbxtest::LocaleScope ascii("C", "C");
    editors->Add({-1, Column::kText}, boost::make_shared<UL::CStringTableCellEditor>(false));
    editors->Add({-1, Column::kWide}, boost::make_shared<UL::CStringTableCellEditorW>(false));
    const std::string typed = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5";
    // Both columns get the same typed text on row 3, committed with Enter.
    for (const Column column : {Column::kText, Column::kWide}) {
        ClickCell(3, column);
        OpenByEnter();
        gbxtest::TypeText(OpenControl(), QString::fromStdString(typed));
        Press(Qt::Key_Return);
    }
    EXPECT_EQ(model->At(3, Column::kWide).GetString(), typed);
    // The plain editor stores the text converted to the ANSI code page, which under the C locale
    // differs from what was typed.
    EXPECT_EQ(model->At(3, Column::kText).GetString(), UL::Utf8ToAnsi(typed));
    EXPECT_NE(model->At(3, Column::kText).GetString(), typed);
}

TEST_F(EditorTest, AnOfferTheOpenEditorRefusesLeavesItOnItsCell) {
    SelectRows(2, 4, Column::kText);
    OpenByMouse(3, Column::kText);
    // Opened by a right press on row 3 with rows 2 to 4 selected.
    auto* editor = dynamic_cast<UL::CStringTableCellEditor*>(table->GetActiveEditor());
    ASSERT_NE(editor, nullptr);
    // The release of the press that opened it, over the flag column; a left press; a key release.
    const platform::Point anywhere{1, 1};
    EXPECT_FALSE(editor->StartByMouse(table.get(), 3, Column::kFlag,
                                      UL::CMouseInfo(UL::CMouseInfo::kButtonUp, anywhere, platform::kModRightButton)));
    EXPECT_FALSE(
        editor->StartByMouse(table.get(), 5, Column::kFlag, UL::CMouseInfo(UL::CMouseInfo::kButtonDown, anywhere, 0)));
    EXPECT_FALSE(
        editor->StartByKey(table.get(), 5, Column::kFlag, UL::CKeyInfo{UL::CKeyInfo::kKeyUp, platform::kKeyEnter, 0}));
    // All three offers are refused and leave the editor on row 3 with its start text.
    EXPECT_TRUE(editor->IsEditing());
    EXPECT_EQ(editor->GetRow(), 3);
    EXPECT_EQ(editor->GetColumn(), Column::kText);
    EXPECT_EQ(editor->GetStartValue(), "text 3");
    gbxtest::TypeText(OpenControl(), "Renamed");
    Press(Qt::Key_Return);
    // The commit still writes every selected row of the text column, and only that column.
    EXPECT_EQ(model->RowsWritten(Column::kText), std::vector<int>({2, 3, 4}));
    EXPECT_EQ(model->writes.size(), 3u) << "no truth value was written";
}

TEST_F(EditorTest, TheEnumerationEditorOffersTheDescriptionsNamesAndWritesTheChoiceIntoEverySelectedRow) {
    editors->Add({-1, Column::kKind}, boost::make_shared<UL::CEnumerationTableCellEditor>(false));
    SelectRows(2, 4, Column::kKind);
    // The lead is on row 4, whose value is Green.
    OpenByEnter();
    auto* combo = qobject_cast<QComboBox*>(OpenControl());
    ASSERT_NE(combo, nullptr);
    // The choices follow the string table's order, not key order, and the current one is the
    // cell's, Green.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0).toStdString(), "Red");
    EXPECT_EQ(combo->itemText(1).toStdString(), "Green");
    EXPECT_EQ(combo->itemText(2).toStdString(), "Blue");
    EXPECT_EQ(combo->currentText().toStdString(), "Green");
    // Down moves to Blue, and Enter writes its key, 7, into rows 2, 3 and 4.
    Press(Qt::Key_Down);
    Press(Qt::Key_Return);
    EXPECT_EQ(model->RowsWritten(Column::kKind), std::vector<int>({2, 3, 4}));
    for (int row : {2, 3, 4}) {
        ASSERT_NE(model->At(row, Column::kKind).GetEnumeration(), nullptr);
        EXPECT_EQ(model->At(row, Column::kKind).GetEnumeration()->GetValue(), 7) << row;
    }

    // A cell that holds a text instead of its value cannot be edited: no popup, no report.
    Reset();
    model->cells[6][Column::kKind] = UL::CCellValue("not a colour");
    ClickCell(6, Column::kKind);
    OpenByEnter();
    EXPECT_EQ(table->GetActiveEditor(), nullptr);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_FALSE(UL::CMouseHookManager::GetInstance().IsHookInstalled());
}

TEST_F(EditorTest, StartingAgainOnAnotherCellMovesTheOnePopupThere) {
    // With immediate commit, Esc writes the edited cell's start value back.
    editors->Add({-1, Column::kText}, boost::make_shared<UL::CStringTableCellEditor>(true));
    SelectRows(2, 4, Column::kText);
    OpenByMouse(3, Column::kText);
    auto* editor = dynamic_cast<UL::CStringTableCellEditor*>(table->GetActiveEditor());
    ASSERT_NE(editor, nullptr);
    // StartEditing on row 4 while the editor is open moves the popup there and takes row 4's start
    // text.
    ASSERT_TRUE(editor->StartEditing(table.get(), 4, Column::kText));
    EXPECT_EQ(editor->GetRow(), 4);
    EXPECT_EQ(editor->GetStartValue(), "text 4");
    EXPECT_EQ(UL::CMouseHookManager::GetInstance().GetHandlerCount(), 1u) << "the first popup is gone";
    Press(Qt::Key_Escape);
    EXPECT_EQ(model->RowsWritten(Column::kText), std::vector<int>({4})) << "the start value of the cell edited last";
    EXPECT_EQ(model->At(4, Column::kText).GetString(), "text 4");
}

TEST_F(EditorTest, ReplacingTheModelOrTheEditorsCancelsAnOpenEditorFirst) {
    // Three replacements: the shared resolver in place of the table's own, a new model, and the
    // default editor that is open.
    const std::vector<std::function<void()>> replacements = {
        [&] { table->SetEditorResolver(editors); },
        [&] { table->SetModel(boost::make_shared<CellModel>(3)); },
        [&] {
            // The same model again, and another default editor than the open one, leave it open.
            table->SetModel(model);
            // Replacing the truth-value default leaves the open text editor alone.
            table->SetDefaultEditor(typeid(bool), boost::make_shared<UL::CBooleanTableCellEditor>("No", "Yes", false));
            EXPECT_NE(table->GetActiveEditor(), nullptr);
            Press(Qt::Key_Escape);
            // Without a resolver the text column uses the table's default string editor, which the
            // next SetDefaultEditor replaces while it is open.
            table->SetEditorResolver(nullptr);
            ClickCell(3, Column::kText);
            OpenByEnter();
            listener.events = {"started"};  // as if this were the first open
            table->SetDefaultEditor(typeid(std::string), boost::make_shared<UL::CStringTableCellEditor>(true));
        },
    };
    // Each case opens a fresh text editor from a resolver held only by the table, types x, then
    // runs its replacement.
    for (size_t i = 0; i < replacements.size(); ++i) {
        SCOPED_TRACE(i);
        table->SetModel(model);
        table->Refresh();
        // The table holds the only reference to the editor: replacing its resolver deletes it.
        auto own = boost::make_shared<UL::CMappedTableCellEditorResolver>();
        own->Add({-1, Column::kText}, boost::make_shared<UL::CStringTableCellEditor>(false));
        table->SetEditorResolver(own);
        own.reset();
        Reset();
        ClickCell(3, Column::kText);
        OpenByEnter();
        ASSERT_NE(table->GetActiveEditor(), nullptr);
        gbxtest::TypeText(OpenControl(), "x");
        replacements[i]();
        EXPECT_EQ(table->GetActiveEditor(), nullptr);
        EXPECT_EQ(listener.events, std::vector<std::string>({"started", "cancelled"}));
        EXPECT_FALSE(UL::CMouseHookManager::GetInstance().IsHookInstalled()) << "the popup is gone";
        // The cancel writes nothing, since the editor does not commit at once.
        EXPECT_TRUE(model->writes.empty());
    }
}

// A dialog's table from a template: the list view of the template is a report list that the table
// takes over by its id, and its editors open inside it.
TEST(TableFromATemplate, TheListViewIsAReportListThatATableTakesOver) {
    gbxtest::UseOffscreenToolkitUnlessSet();
    ASSERT_TRUE(platform::StartWindowSystem());
    platform::DialogTemplate layout;
    layout.units = platform::Size{220, 120};
    // One list view with id 10 filling most of the dialog, created as a visible child.
    layout.items = {
        {10, platform::kClassListView, "", platform::Rect{5, 5, 215, 115}, platform::kWsChild | platform::kWsVisible}};
    platform::Window dialog(platform::WindowKind::Dialog);
    dialog.BuildFromTemplate(layout);
    // Building from the template turns the list view into a ReportList control.
    ASSERT_NE(dynamic_cast<platform::ReportList*>(dialog.FindControl(10)), nullptr);

    // Six songs, shown in four columns.
    auto model = boost::make_shared<gbxtest::SongModel>(gbxtest::MakeSongs(6));
    UL::CTableControl table;
    table.SetModel(model);
    EXPECT_FALSE(table.SubclassDlgItem(11, dialog)) << "no control of that id";
    ASSERT_TRUE(table.SubclassDlgItem(10, dialog));
    table.Refresh();
    EXPECT_EQ(table.GetColumnCount(), 4);
    UL::CTableControl second;
    EXPECT_FALSE(second.SubclassDlgItem(10, dialog)) << "a list has one table";

    dialog.Show();
    dialog.Activate();
    table.SetFocus();
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return table.HasFocus(); }));
    // Row 1 is selected in the artist column, and Enter opens its editor.
    gbxtest::Click(*table.GetList(), gbxtest::CellCentre(*table.GetList(), 1, gbxtest::SongModel::kArtist));
    gbxtest::SendKey(*table.GetList(), Qt::Key_Return);
    ASSERT_NE(table.GetActiveEditor(), nullptr);
    gbxtest::TypeText(QApplication::focusWidget(), "Someone");
    // Enter sent through the dialog's widget reaches the popup, which commits Someone into row 1.
    gbxtest::PressKey(dialog.Widget(), Qt::Key_Return);
    EXPECT_EQ(model->rows[1].artist, "Someone");
    EXPECT_TRUE(dialog.IsVisible()) << "Enter went to the popup, not to the dialog";
}

}  // namespace
