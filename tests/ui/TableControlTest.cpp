// The table control over its list: columns and rows from the model, sorting by the header, geometry,
// the editing state, and selection by mouse and keys through the toolkit's events.
#include "tests/ui/TableTestSupport.h"
#include "ui/TableCellEditors.h"
#include "ui/TableCellRenderers.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <boost/make_shared.hpp>

#include <optional>
#include <tuple>
#include <vector>

namespace {

using gbxtest::SongModel;
using Event = std::tuple<int, int, bool>;  // kind, model index, selected

// Every test starts from the fixture's table over its song model of 20 rows and 4 columns.
class TableTest : public gbxtest::TableFixture<> {
protected:
    // Turns a braced list into a vector, so it compares directly with SelectedViewRows.
    static std::vector<int> Rows(std::initializer_list<int> rows) { return std::vector<int>(rows); }
};

TEST_F(TableTest, ColumnsAndRowsComeFromTheModel) {
    platform::ReportList& list = List();
    ASSERT_EQ(list.ColumnCount(), 4);
    EXPECT_EQ(list.ColumnText(1), "Artist");
    EXPECT_EQ(list.ItemCount(), 20);
    EXPECT_TRUE(list.IsHeaderClickable());
    // A row is three pixels taller than the list font's line height.
    EXPECT_EQ(list.ItemHeight(), list.ListFontMetrics().height + 3);
    EXPECT_EQ(table->GetSelection()->GetSize(), 20);
    EXPECT_EQ(table->GetColumnSelection()->GetSize(), 4);

    model->columns = 2;
    model->rows.resize(5);
    // The list is rebuilt only here, so it shows the new counts only after Rebuild.
    table->Rebuild();
    EXPECT_EQ(list.ColumnCount(), 2);
    EXPECT_EQ(list.ItemCount(), 5);
    model->sortable = {false, false, false, false};
    table->Rebuild();
    // With no sortable column the header stops taking clicks.
    EXPECT_FALSE(list.IsHeaderClickable());
}

TEST_F(TableTest, HeaderClicksSortAndTheSelectedRowsStaySelected) {
    ClickCell(0, 0);
    // Ctrl adds row 3 to the selection without dropping row 0.
    ClickCell(3, 0, Qt::ControlModifier);
    const std::vector<int> selected = table->GetSelection()->GetSelected();
    ASSERT_EQ(selected.size(), 2u);

    gbxtest::ClickHeader(List(), SongModel::kTitle);
    for (int view = 1; view < 20; ++view) {
        // After the first header click, each view row's title is no greater than the next one's,
        // so the column sorts ascending.
        EXPECT_LE(model->rows[size_t(table->ViewRowToModelRow(view - 1))].title,
                  model->rows[size_t(table->ViewRowToModelRow(view))].title);
    }
    // The selection is held in model rows, so sorting moves the highlighted rows without changing
    // what is selected.
    EXPECT_EQ(table->GetSelection()->GetSelected(), selected) << "model rows stay selected";
    gbxtest::ClickHeader(List(), SongModel::kTitle);
    // A second click on the same header reverses the order.
    EXPECT_GT(model->rows[size_t(table->ViewRowToModelRow(0))].title,
              model->rows[size_t(table->ViewRowToModelRow(19))].title);
    EXPECT_EQ(table->GetSelection()->GetSelected(), selected);
}

TEST_F(TableTest, AModelWithoutSortableColumnsIgnoresHeaderClicks) {
    model->sortable = {false, false, false, false};
    // Refresh picks up the model's sortable flags, after which a header click leaves view row 5 on
    // model row 5.
    table->Refresh();
    gbxtest::ClickHeader(List(), SongModel::kTitle);
    EXPECT_EQ(table->ViewRowToModelRow(5), 5);
}

// Fitted, the widest text shows whole: the cell keeps side margins of its height (made even), wider
// than the two spaces that a fit once added, which cut "Gigbox" to "Gig...".
TEST_F(TableTest, DividerDoubleClickFitsTheWidestCell) {
    model->rows[7].title = "A title much longer than all the others";
    // The expected fit is the text's width plus margins of the item height made even.
    const int whole = table->GetStringWidth(model->rows[7].title) + (List().ItemHeight() & ~1);
    gbxtest::DoubleClickDivider(List(), SongModel::kTitle);
    EXPECT_EQ(table->GetColumnWidth(SongModel::kTitle), whole);
    const auto measure = [&](const std::string& text) { return table->GetStringWidth(text); };
    // Eliding at the fitted width with the real font measure must return the title unchanged.
    EXPECT_EQ(
        UL::ElideUtf8(model->rows[7].title, table->GetColumnWidth(SongModel::kTitle), List().ItemHeight(), measure),
        model->rows[7].title)
        << "drawn whole";
    // Narrowing the column first means the -1 that follows has to widen it again.
    table->SetColumnWidth(SongModel::kTitle, 30);
    table->SetColumnWidth(SongModel::kTitle, -1);
    EXPECT_EQ(table->GetColumnWidth(SongModel::kTitle), whole) << "-1 fits as the divider does";
    model->rows.clear();
    table->Refresh();
    gbxtest::DoubleClickDivider(List(), SongModel::kArtist);
    // Without rows there is no text to fit, and the width comes out 0 with no margins added.
    EXPECT_EQ(table->GetColumnWidth(SongModel::kArtist), 0);
}

TEST_F(TableTest, CellRectanglesAndHitsCoverOnlyWhollyVisibleRows) {
    const platform::Rect cell = table->GetCellRect(1, 0);
    EXPECT_EQ(cell.left, 0);
    // The fixture's first column is 110 pixels wide, so x 120 lies in column 1.
    EXPECT_EQ(cell.right, 110);
    // Row 1 starts one item height down, below row 0.
    EXPECT_EQ(cell.top, List().ItemHeight());
    // A row past the last model row has an empty rectangle.
    EXPECT_TRUE(table->GetCellRect(20, 0).IsEmpty());
    const int perPage = table->GetCountPerPage();
    EXPECT_EQ(table->HitTest(platform::Point{120, cell.top + 2}).row, 1);
    EXPECT_EQ(table->HitTest(platform::Point{120, cell.top + 2}).column, 1);
    // A point just below the last whole row falls on a row the bottom edge cuts, and such a row
    // gives no hit.
    EXPECT_EQ(table->HitTest(platform::Point{120, perPage * List().ItemHeight() + 1}).row, -1)
        << "the row cut by the bottom edge";
    // The last column fills the list: only a point past the list's width lies right of the columns.
    EXPECT_EQ(table->HitTest(platform::Point{List().TotalColumnWidth() + 5, cell.top + 2}).row, -1)
        << "right of the columns";
}

TEST_F(TableTest, EnsureRowVisibleScrollsAsLittleAsNeeded) {
    const int perPage = table->GetCountPerPage();
    table->EnsureRowVisible(perPage + 3, 0);
    // Row perPage + 3 lands on the last visible line: the top is perPage + 3 - (perPage - 1) = 4.
    EXPECT_EQ(table->GetTopIndex(), 4);
    table->EnsureRowVisible(6, 0);
    // Row 6 is already in view, so nothing scrolls.
    EXPECT_EQ(table->GetTopIndex(), 4);
    table->EnsureRowVisible(2, 0);
    // A row above the view comes into view at the top.
    EXPECT_EQ(table->GetTopIndex(), 2);
    table->EnsureRowVisible(5, 1);
    // With 1 as the second argument, row 5 goes to the top although it was already in view.
    EXPECT_EQ(table->GetTopIndex(), 5);
    table->EnsureRowVisible(-1, 0);
    table->EnsureRowVisible(20, 0);
    // Rows -1 and 20 lie outside the model and leave the view where it was.
    EXPECT_EQ(table->GetTopIndex(), 5);
}

TEST_F(TableTest, EnsureColumnVisibleScrollsSidewaysAndANoColumnLeadScrollsBackLeft) {
    // Four columns of 200 make the rows 800 pixels wide.
    for (int c = 0; c < 4; ++c) List().SetColumnWidth(c, 200);
    table->EnsureColumnVisible(3);
    // Making the last column visible scrolls until its right edge meets the client area's right
    // edge.
    EXPECT_EQ(List().HorizontalPosition(), 800 - List().ClientSize().width);
    table->EnsureColumnVisible(1);
    // Scrolling back left puts column 1's left edge at the list's left edge.
    EXPECT_EQ(List().HorizontalPosition(), 200);
    table->Refresh();  // no lead column
    EXPECT_EQ(List().HorizontalPosition(), 0);
}

TEST_F(TableTest, RefreshAfterTheModelShrankDropsALeadPastItWithoutScrolling) {
    // The click makes row 15 the lead row and column 3 the current column.
    ClickCell(15, 3);
    table->EnsureRowVisible(2, 1);
    const int top = table->GetTopIndex();
    ASSERT_EQ(top, 2);
    model->rows.resize(12);
    model->columns = 2;
    table->Refresh();
    // Row 15 lies past the 12 rows left, so the lead row is dropped, and the top row stays at 2
    // instead of scrolling.
    EXPECT_EQ(table->GetSelection()->GetLead(), -1);
    EXPECT_EQ(table->GetTopIndex(), top);
    // The current column is clamped to the last of the two columns left.
    EXPECT_EQ(table->GetColumnSelection()->GetLead(), 1) << "the current column comes back inside";
    model->columns = 0;
    table->Refresh();
    // With no columns at all there is no current column.
    EXPECT_EQ(table->GetColumnSelection()->GetLead(), -1);
}

// Whether the editor is of the class, and then its immediate-commit flag.
template <class Editor>
std::optional<bool> ImmediateCommitOf(UL::ITableCellEditor* editor) {
    // Casting to the exact editor class checks the type and the flag together: nullopt when the
    // class differs, otherwise the flag.
    const auto* e = dynamic_cast<const Editor*>(editor);
    return e != nullptr ? std::optional<bool>(e->IsImmediateCommit()) : std::nullopt;
}

TEST(TableDefaults, OneRendererAndOneEditorPerValueClassAndResolversFirst) {
    UL::CTableControl table;
    using UL::CDefaultTableCellRenderer;
    auto renderer = [&](const std::type_info& type) {
        // The default renderers are looked up by the value's type_info, and each is cast to the
        // common base to read its format and text.
        return dynamic_cast<CDefaultTableCellRenderer*>(table.GetDefaultRenderer(type));
    };
    EXPECT_NE(dynamic_cast<UL::CNumberTableCellRenderer<int>*>(renderer(typeid(int))), nullptr);
    EXPECT_NE(dynamic_cast<UL::CNumberTableCellRenderer<long>*>(renderer(typeid(long))), nullptr);
    EXPECT_NE(dynamic_cast<UL::CNumberTableCellRenderer<double>*>(renderer(typeid(double))), nullptr);
    EXPECT_NE(dynamic_cast<UL::CEnumerationTableCellRenderer*>(renderer(typeid(GT::IEnumeration<int>))), nullptr);
    EXPECT_NE(dynamic_cast<UL::CStringTableCellRenderer*>(renderer(typeid(std::string))), nullptr);
    // A type with no renderer registered gives a null pointer.
    EXPECT_EQ(renderer(typeid(void)), nullptr);
    EXPECT_EQ(renderer(typeid(int))->GetFormat(), UL::kCellRight);
    EXPECT_EQ(renderer(typeid(double))->GetFormat(), UL::kCellRight);
    EXPECT_EQ(renderer(typeid(std::string))->GetFormat(), UL::kCellLeft);
    // The same bool renderer comes back on each lookup, so a value set through one call is read
    // through the next.
    renderer(typeid(bool))->SetValue(UL::CCellValue(true));
    EXPECT_EQ(renderer(typeid(bool))->GetText(), "true");
    EXPECT_EQ(renderer(typeid(bool))->GetFormat(), UL::kCellLeft);

    auto model = boost::make_shared<SongModel>(gbxtest::MakeSongs(3));
    table.SetModel(model);
    table.Rebuild();
    // Without a resolver, a column gets the default renderer of its value type; the protect column
    // holds booleans.
    EXPECT_EQ(table.GetRenderer(0, SongModel::kProtect), table.GetDefaultRenderer(typeid(bool)));
    auto onOff = boost::make_shared<UL::CBooleanTableCellRenderer>(0, "Off", "On");
    auto renderers = boost::make_shared<UL::CMappedTableCellRendererResolver>();
    // Keyed with row -1 and the protect column, the mapped renderer comes back for row 0 of that
    // column.
    renderers->Add({-1, SongModel::kProtect}, onOff);
    table.SetRendererResolver(renderers);
    EXPECT_EQ(table.GetRenderer(0, SongModel::kProtect), onOff.get());
    // A column the resolver has no entry for still falls back to the default renderer.
    EXPECT_EQ(table.GetRenderer(0, SongModel::kTitle), table.GetDefaultRenderer(typeid(std::string)));

    // The editors: every change committed at once, except for texts, which are committed on Enter.
    const auto editor = [&](const std::type_info& type) { return table.GetDefaultEditor(type); };
    EXPECT_EQ(ImmediateCommitOf<UL::CNumberTableCellEditor<int>>(editor(typeid(int))), true);
    EXPECT_EQ(ImmediateCommitOf<UL::CNumberTableCellEditor<long>>(editor(typeid(long))), true);
    EXPECT_EQ(ImmediateCommitOf<UL::CNumberTableCellEditor<double>>(editor(typeid(double))), true);
    EXPECT_EQ(ImmediateCommitOf<UL::CBooleanTableCellEditor>(editor(typeid(bool))), true);
    EXPECT_EQ(ImmediateCommitOf<UL::CEnumerationTableCellEditor>(editor(typeid(GT::IEnumeration<int>))), true);
    EXPECT_EQ(ImmediateCommitOf<UL::CStringTableCellEditor>(editor(typeid(std::string))), false);
    // The default string editor is the plain one, not the wide one.
    EXPECT_EQ(dynamic_cast<UL::CStringTableCellEditorW*>(editor(typeid(std::string))), nullptr);
    const auto* flags = dynamic_cast<UL::CBooleanTableCellEditor*>(editor(typeid(bool)));
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->GetFalseText(), "false");
    EXPECT_EQ(flags->GetTrueText(), "true");
    // As with renderers, a type with no editor registered gives a null pointer.
    EXPECT_EQ(editor(typeid(void)), nullptr);
    EXPECT_EQ(table.GetEditor(0, SongModel::kTitle), editor(typeid(std::string)));
}

// ---- mouse ----

TEST_F(TableTest, ClickShiftClickAndCtrlClick) {
    // A plain click selects one row and sets the lead, the mark and the current column together.
    ClickCell(3, 1);
    EXPECT_EQ(SelectedViewRows(), Rows({3}));
    EXPECT_EQ(LeadViewRow(), 3);
    EXPECT_EQ(List().SelectionMark(), 3);
    EXPECT_EQ(table->GetColumnSelection()->GetLead(), 1);
    // Shift extends from the mark, which stays at 3.
    ClickCell(6, 1, Qt::ShiftModifier);
    EXPECT_EQ(SelectedViewRows(), Rows({3, 4, 5, 6}));
    EXPECT_EQ(List().SelectionMark(), 3);
    // Ctrl toggles row 4 off and moves both the lead and the mark to it.
    ClickCell(4, 2, Qt::ControlModifier);
    EXPECT_EQ(SelectedViewRows(), Rows({3, 5, 6}));
    EXPECT_EQ(LeadViewRow(), 4);
    EXPECT_EQ(List().SelectionMark(), 4);
    // Ctrl with Shift selects the range from the new mark at 4 to row 8, and row 3 is no longer
    // selected.
    ClickCell(8, 2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(SelectedViewRows(), Rows({4, 5, 6, 7, 8}));
}

TEST_F(TableTest, ShiftClickWithoutAMarkSelectsFromTheFirstRow) {
    // Without a mark, the range starts at row 0.
    ClickCell(4, 0, Qt::ShiftModifier);
    EXPECT_EQ(SelectedViewRows(), Rows({0, 1, 2, 3, 4}));
}

TEST_F(TableTest, AClickInASortedTableSelectsTheRowTheUserSees) {
    gbxtest::ClickHeader(List(), SongModel::kArtist);
    ClickCell(2, 0);
    // In a sorted table the click selects the model row shown at view row 2.
    ASSERT_EQ(table->GetSelection()->GetSelected(), std::vector<int>({table->ViewRowToModelRow(2)}));
    EXPECT_EQ(table->GetSelection()->GetLead(), table->ViewRowToModelRow(2));
}

TEST_F(TableTest, ClicksOffTheRowsChangeNothingAndALeftPressWithTheRightHeldDoesNothingAtAll) {
    ClickCell(2, 0);
    auto editor = boost::make_shared<gbxtest::RecordingEditor>();
    table->SetDefaultEditor(typeid(std::string), editor);
    model->rows.resize(3);
    table->Refresh();
    // Only three rows are left, so this point lies below them; the click changes nothing.
    gbxtest::Click(List(), QPoint(20, 4 * List().ItemHeight()));
    EXPECT_EQ(SelectedViewRows(), Rows({2}));

    const QPoint cell = gbxtest::CellCentre(List(), 1, 0);
    // The press is for the left button while the event's held buttons hold only the right one; it
    // changes no selection, starts no drag and reaches no editor.
    gbxtest::SendMouse(List(), QEvent::MouseButtonPress, cell, Qt::LeftButton, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(SelectedViewRows(), Rows({2}));
    EXPECT_EQ(table->GetDragMode(), UL::CTableControl::kNoDrag);
    EXPECT_EQ(editor->CountOffers(true), 0) << "not even offered to an editor";
}

TEST_F(TableTest, RightClickOnAnUnselectedRowOnlyMovesTheLead) {
    ClickCell(2, 0);
    // A right click on an unselected row moves the lead row and the current column but keeps the
    // selection.
    ClickCell(5, 1, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(SelectedViewRows(), Rows({2}));
    EXPECT_EQ(LeadViewRow(), 5);
    EXPECT_EQ(table->GetColumnSelection()->GetLead(), 1);
}

TEST_F(TableTest, DraggingExtendsFromTheMarkAndCtrlDraggingGivesTheMarkRowsState) {
    gbxtest::SendMouse(List(), QEvent::MouseButtonPress, gbxtest::CellCentre(List(), 2, 0));
    // A plain press arms a plain drag.
    EXPECT_EQ(table->GetDragMode(), UL::CTableControl::kDragPlain);
    gbxtest::SendMouse(List(), QEvent::MouseMove, gbxtest::CellCentre(List(), 5, 3), Qt::LeftButton, Qt::NoModifier,
                       Qt::LeftButton);
    EXPECT_EQ(SelectedViewRows(), Rows({2, 3, 4, 5}));
    EXPECT_EQ(LeadViewRow(), 5);
    gbxtest::SendMouse(List(), QEvent::MouseMove, gbxtest::CellCentre(List(), 1, 3), Qt::LeftButton, Qt::NoModifier,
                       Qt::LeftButton);
    // Each move selects again from the mark at 2 to the row under the pointer, so moving back to
    // row 1 gives 1 and 2 and drops 3 to 5.
    EXPECT_EQ(SelectedViewRows(), Rows({1, 2}));
    gbxtest::SendMouse(List(), QEvent::MouseButtonRelease, gbxtest::CellCentre(List(), 1, 3));
    EXPECT_EQ(table->GetDragMode(), UL::CTableControl::kNoDrag);
    gbxtest::SendMouse(List(), QEvent::MouseMove, gbxtest::CellCentre(List(), 8, 0));
    // After the release a move without a held button selects nothing.
    EXPECT_EQ(SelectedViewRows(), Rows({1, 2})) << "no drag without a held button";

    // A Ctrl press on a selected row deselects it and the drag deselects from there.
    ClickCell(4, 0, Qt::ShiftModifier);  // 2..4 from the mark at 2
    gbxtest::SendMouse(List(), QEvent::MouseButtonPress, gbxtest::CellCentre(List(), 3, 0), Qt::LeftButton,
                       Qt::ControlModifier);
    // The Ctrl press deselects row 3, and the drag then gives every row it crosses that same
    // unselected state.
    EXPECT_EQ(SelectedViewRows(), Rows({2, 4}));
    gbxtest::SendMouse(List(), QEvent::MouseMove, gbxtest::CellCentre(List(), 6, 0), Qt::LeftButton,
                       Qt::ControlModifier, Qt::LeftButton);
    // Dragging to row 6 deselects rows 3 to 6, so row 4 goes too and only row 2 is left.
    EXPECT_EQ(SelectedViewRows(), Rows({2}));
    gbxtest::SendMouse(List(), QEvent::MouseButtonRelease, gbxtest::CellCentre(List(), 6, 0));
}

TEST_F(TableTest, DraggingBelowTheListScrollsAndSelectsTheNextRows) {
    ClickCell(0, 0);
    gbxtest::SendMouse(List(), QEvent::MouseButtonPress, gbxtest::CellCentre(List(), 0, 0));
    const int perPage = table->GetCountPerPage();
    const QPoint outside(30, List().Widget()->height() + 40);
    gbxtest::SendMouse(List(), QEvent::MouseMove, gbxtest::CellCentre(List(), 1, 0), Qt::LeftButton, Qt::NoModifier,
                       Qt::LeftButton);
    gbxtest::SendMouse(List(), QEvent::MouseMove, QPoint(30, outside.y() - 10), Qt::LeftButton, Qt::NoModifier,
                       Qt::LeftButton);
    gbxtest::SendMouse(List(), QEvent::MouseMove, outside, Qt::LeftButton, Qt::NoModifier, Qt::LeftButton);
    // Each of the two moves below the list scrolls by one row, so the top index is 2.
    EXPECT_EQ(table->GetTopIndex(), 2) << "one row further each move";
    EXPECT_EQ(LeadViewRow(), perPage);
    // The selection runs from row 0 down to the lead at perPage, which is perPage + 1 rows.
    EXPECT_EQ(int(SelectedViewRows().size()), perPage + 1);
    gbxtest::SendMouse(List(), QEvent::MouseButtonRelease, outside);
}

// ---- keys ----

TEST_F(TableTest, ArrowsHomeAndEndMoveTheLeadRow) {
    Key(Qt::Key_Home);
    // Home, Up and the other moves need a lead row; without one, the first Down makes row 0 the
    // lead and selects it.
    EXPECT_TRUE(SelectedViewRows().empty()) << "Home without a lead does nothing";
    Key(Qt::Key_Up);
    EXPECT_TRUE(SelectedViewRows().empty());
    Key(Qt::Key_Down);
    EXPECT_EQ(SelectedViewRows(), Rows({0}));
    Key(Qt::Key_Up);
    EXPECT_EQ(LeadViewRow(), 0);
    Key(Qt::Key_End);
    EXPECT_EQ(SelectedViewRows(), Rows({19}));
    // End selects the last row and scrolls it into view.
    EXPECT_GT(table->GetTopIndex(), 0);
    Key(Qt::Key_Down);
    // Down on the last row stays there.
    EXPECT_EQ(LeadViewRow(), 19);
    Key(Qt::Key_Home);
    EXPECT_EQ(SelectedViewRows(), Rows({0}));
    EXPECT_EQ(table->GetTopIndex(), 0);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(SelectedViewRows(), Rows({0, 1, 2}));
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(SelectedViewRows(), Rows({0, 1, 2})) << "Ctrl moves the lead alone";
    EXPECT_EQ(LeadViewRow(), 3);
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(SelectedViewRows(), Rows({0, 1, 2, 3}));
    // Ctrl+Space toggles the lead row, so a second press takes row 3 back out.
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(SelectedViewRows(), Rows({0, 1, 2}));
    Key(Qt::Key_Down, Qt::ControlModifier);
    Key(Qt::Key_Space);
    EXPECT_EQ(SelectedViewRows(), Rows({0, 1, 2, 4})) << "Space adds the lead row";
    Key(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+Down ends with the new lead row 5 as the only row selected.
    EXPECT_EQ(SelectedViewRows(), Rows({5}));
}

TEST_F(TableTest, SpaceWithoutALeadDoesNothing) {
    Key(Qt::Key_Space);
    EXPECT_TRUE(SelectedViewRows().empty());
}

TEST_F(TableTest, PageDownGoesToTheBottomVisibleRowThenAPageFurther) {
    const int perPage = table->GetCountPerPage();
    // The bounds keep a page big enough to move by and small enough that the first PageDown does
    // not already reach row 19.
    ASSERT_GE(perPage, 5);
    ASSERT_LT(perPage, 19);
    ClickCell(1, 0);
    Key(Qt::Key_PageDown);
    // The first PageDown stops at the bottom visible row without scrolling.
    EXPECT_EQ(LeadViewRow(), perPage - 1);
    EXPECT_EQ(table->GetTopIndex(), 0);
    Key(Qt::Key_PageDown);
    // The next PageDown moves a further perPage - 1 rows and is capped at row 19; the selection
    // follows the lead.
    EXPECT_EQ(LeadViewRow(), std::min(2 * perPage - 2, 19));
    EXPECT_EQ(SelectedViewRows(), Rows({LeadViewRow()}));
    Key(Qt::Key_PageDown);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(LeadViewRow(), 19) << "never past the last row";
    Key(Qt::Key_PageUp);
    // The first PageUp goes to the top visible row.
    EXPECT_EQ(LeadViewRow(), table->GetTopIndex());
    const int top = table->GetTopIndex();
    Key(Qt::Key_PageUp);
    // The next PageUp moves up perPage - 1 rows and stops at row 0.
    EXPECT_EQ(LeadViewRow(), std::max(top - perPage + 1, 0));
    Key(Qt::Key_PageUp);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(LeadViewRow(), 0) << "never above the first row";
}

TEST_F(TableTest, LeftAndRightMoveTheCurrentColumn) {
    std::vector<int> leads;
    Key(Qt::Key_Left);
    leads.push_back(table->GetColumnSelection()->GetLead());
    for (int i = 0; i < 5; ++i) {
        Key(Qt::Key_Right);
        leads.push_back(table->GetColumnSelection()->GetLead());
    }
    Key(Qt::Key_Left);
    leads.push_back(table->GetColumnSelection()->GetLead());
    // Left without a current column does nothing; Right starts at column 0, stops at the last
    // column 3, and Left then goes back to 2.
    EXPECT_EQ(leads, std::vector<int>({-1, 0, 1, 2, 3, 3, 2}));
}

// ---- selection events ----

TEST_F(TableTest, ListenersHearTheChangedRowsInModelRowsAndTheLeads) {
    auto rows = boost::make_shared<gbxtest::RecordingSelectionListener>();
    auto columns = boost::make_shared<gbxtest::RecordingSelectionListener>();
    table->AddRowSelectionListener(rows);
    table->AddColumnSelectionListener(columns);
    // Sorting first means view rows and model rows differ, so the events can be seen to carry
    // model rows.
    gbxtest::ClickHeader(List(), SongModel::kTitle);
    const int m1 = table->ViewRowToModelRow(1);
    const int m2 = table->ViewRowToModelRow(2);
    ClickCell(1, 2);
    // A click on view row 1 gives two events for its model row, with kinds 1 and 0, and one event
    // for column 2.
    EXPECT_EQ(rows->events, std::vector<Event>({Event{1, m1, true}, Event{0, m1, true}}));
    EXPECT_EQ(columns->events, std::vector<Event>({Event{1, 2, true}}));
    rows->events.clear();
    columns->events.clear();
    ClickCell(2, 2, Qt::ShiftModifier);
    // The same column is announced again; the old lead gives way, the new row is added.
    EXPECT_EQ(columns->events, std::vector<Event>({Event{1, 2, true}}));
    // Shift-clicking row 2 first reports the old lead row as no longer selected, then the new row
    // twice.
    EXPECT_EQ(rows->events, std::vector<Event>({Event{1, m1, false}, Event{1, m2, true}, Event{0, m2, true}}));
    rows->events.clear();
    ClickCell(2, 2);
    // A plain click on the lead row announces it again, then the row it deselects.
    EXPECT_EQ(rows->events, std::vector<Event>({Event{1, m2, true}, Event{0, m2, true}, Event{0, m1, false}}))
        << "a click on the lead row announces it again, then the deselected row";
    table->RemoveRowSelectionListener(rows.get());
    rows->events.clear();
    ClickCell(4, 2);
    // Once removed, the listener hears nothing.
    EXPECT_TRUE(rows->events.empty());
}

TEST_F(TableTest, AnInstalledSingleSelectionStaysTheOneTheOwnerHolds) {
    auto single = boost::make_shared<UL::CListSingleSelection>();
    // Refresh follows so the table takes up the installed selection.
    table->SetSelection(single);
    table->Refresh();
    ClickCell(2, 0);
    ClickCell(5, 0, Qt::ControlModifier);
    // The table keeps the owner's selection object rather than a copy, and it holds at most one
    // row: the Ctrl-click replaced row 2 with row 5.
    EXPECT_EQ(table->GetSelection().get(), single.get());
    EXPECT_EQ(single->GetSelected(), std::vector<int>({5}));
    Key(Qt::Key_Down, Qt::ControlModifier);
    Key(Qt::Key_Space, Qt::ControlModifier);
    // Ctrl+Down moves the lead to 6 and Ctrl+Space selects it in place of 5.
    EXPECT_EQ(single->GetSelected(), std::vector<int>({6}));
    EXPECT_EQ(single->GetLead(), 6);
}

TEST_F(TableTest, OwnersSelectionsOutsideTheModelAreRefused) {
    // Of rows 3, 25 and -1, only 3 lies within the 20 rows, so one row is accepted.
    EXPECT_EQ(table->GetSelection()->SetSelected({3, 25, -1}), 1);
    table->Refresh();
    EXPECT_EQ(SelectedViewRows(), Rows({3}));
}

// ---- editing ----

class EditingTest : public gbxtest::TableFixture<> {
protected:
    void SetUp() override {
        // The base fixture builds the table, so it runs before the editor and listener are
        // attached to it.
        gbxtest::TableFixture<>::SetUp();
        editor = boost::make_shared<gbxtest::RecordingEditor>();
        // The recording editor becomes the editor of every string cell, so title and artist cells
        // open it.
        table->SetDefaultEditor(typeid(std::string), editor);
        // The listener checks that each event comes from this table.
        listener.expectedSource = table.get();
        table->AddCellEditorEventListener(&listener);
    }
    boost::shared_ptr<gbxtest::RecordingEditor> editor;
    gbxtest::RecordingCellEditorListener listener;
};

TEST_F(EditingTest, ARightPressOnASelectedEditableCellStartsTheEditorAndACommitRefreshes) {
    // A right press opens an editor only on a row that is already selected.
    ClickCell(3, SongModel::kArtist, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(table->GetActiveEditor(), nullptr) << "the row was not selected";
    ClickCell(3, SongModel::kArtist);
    ClickCell(3, SongModel::kArtist, Qt::ShiftModifier, Qt::RightButton);
    EXPECT_EQ(table->GetActiveEditor(), nullptr) << "Shift held";
    ClickCell(3, SongModel::kArtist, Qt::NoModifier, Qt::RightButton);
    ASSERT_EQ(table->GetActiveEditor(), editor.get());
    // The editor is given the model row behind view row 3 and the artist column.
    EXPECT_EQ(editor->row, table->ViewRowToModelRow(3));
    EXPECT_EQ(editor->column, SongModel::kArtist);
    EXPECT_EQ(listener.events, std::vector<std::string>({"started"}));

    // A row added to the model before the commit shows up only if the table refreshes after the
    // edit.
    model->rows.push_back(gbxtest::SongRow{"New", "Row", 1, false});
    editor->Commit("Edited");
    EXPECT_EQ(table->GetActiveEditor(), nullptr);
    EXPECT_EQ(listener.events, std::vector<std::string>({"started", "stopped"}));
    // The model is unsorted, so view row 3 is model row 3 and its artist takes the committed text.
    EXPECT_EQ(model->rows[3].artist, "Edited");
    EXPECT_EQ(List().ItemCount(), 21) << "the table refreshed after the edit";
}

TEST_F(EditingTest, EnterOnTheCurrentCellStartsItsEditor) {
    ClickCell(4, SongModel::kNumber);
    // Enter on a cell that cannot be edited starts no editor.
    Key(Qt::Key_Return);
    EXPECT_EQ(table->GetActiveEditor(), nullptr) << "the number column is not editable";
    // Left moves the current cell from the number column to the artist column.
    Key(Qt::Key_Left);
    Key(Qt::Key_Return);
    ASSERT_EQ(table->GetActiveEditor(), editor.get());
    EXPECT_EQ(editor->column, SongModel::kArtist);
    ASSERT_GE(editor->offers.size(), 2u);
    // The second-last offer is the Enter press that opened the editor; the last is its release.
    const gbxtest::RecordingEditor::Offer& press = editor->offers[editor->offers.size() - 2];
    EXPECT_EQ(press.action, UL::CKeyInfo::kKeyDown);
    EXPECT_EQ(press.detail, platform::kKeyEnter);
    EXPECT_EQ(editor->offers.back().action, UL::CKeyInfo::kKeyUp) << "the release follows";
}

TEST_F(EditingTest, ScrollingCancelsTheEditAndTellsTheListenersOnce) {
    // The editor reports its own cancel from inside CancelEditing, so the table is told twice, yet
    // the listeners must hear one cancel.
    editor->reportCancelFromInside = true;
    ClickCell(2, SongModel::kTitle);
    ClickCell(2, SongModel::kTitle, Qt::NoModifier, Qt::RightButton);
    ASSERT_EQ(table->GetActiveEditor(), editor.get());
    auto* area = static_cast<QAbstractScrollArea*>(List().Widget());
    // One step of the vertical scroll bar is enough to cancel the edit.
    area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(table->GetActiveEditor(), nullptr);
    EXPECT_EQ(editor->calls.back(), "CancelEditing");
    EXPECT_EQ(listener.events, std::vector<std::string>({"started", "cancelled"}));
    // A cancelled edit writes nothing to the model.
    EXPECT_TRUE(model->writes.empty());
}

TEST_F(EditingTest, WhileEditingMouseInputGoesToTheActiveEditorFirst) {
    // Four rows, so that there is room below them (a model that loses rows under an open editor has
    // it cancelled: the rows go first).
    model->rows.resize(4);
    // Refresh makes the list show the four rows before the editor opens.
    table->Refresh();
    ClickCell(2, SongModel::kTitle);
    ClickCell(2, SongModel::kTitle, Qt::NoModifier, Qt::RightButton);
    ASSERT_EQ(table->GetActiveEditor(), editor.get());
    editor->offers.clear();
    // Below the rows: offered to the active editor with no cell.
    gbxtest::Click(List(), QPoint(10, 6 * List().ItemHeight()));
    // The press and the release are both offered, with row and column -1 because no cell lies
    // under the click.
    ASSERT_EQ(editor->offers.size(), 2u);
    EXPECT_EQ(editor->offers[0].row, -1);
    EXPECT_EQ(editor->offers[0].column, -1);
    EXPECT_EQ(editor->offers[1].action, UL::CMouseInfo::kButtonUp);
}

TEST_F(EditingTest, StoppedAndCancelledReportsWithoutAnActiveEditorAreIgnored) {
    // The editor is pointed at the table so that its Cancel can report to it, though no edit was
    // started.
    editor->table = table.get();
    editor->Cancel();
    // A stopped report for an editor that is not active is ignored as well, so the listener stays
    // empty.
    table->OnEditingStopped(UL::CCellEditorEvent(static_cast<UL::ITableCellEditor*>(editor.get())));
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(EditingTest, AStartReportFromSomethingElseThanAnEditorIsABadCast) {
    // The event's source is an int, so the cast to an editor throws bad_any_cast.
    EXPECT_THROW(table->OnEditingStarted(UL::CCellEditorEvent(42)), boost::bad_any_cast);
    // The listener is told of the start before the cast throws, and no editor becomes active.
    EXPECT_EQ(listener.events, std::vector<std::string>({"started"})) << "told before the cast";
    EXPECT_EQ(table->GetActiveEditor(), nullptr);
}

// A window that takes Enter as its OK command, as a dialog does.
class DialogWindow : public platform::Window {
public:
    DialogWindow() : platform::Window(platform::WindowKind::Dialog) {}
    // The ids the dialog received, in the order they arrived.
    std::vector<int> commands;

protected:
    void OnCommand(int id) override { commands.push_back(id); }
};

TEST(TableInADialog, EnterGoesToTheTableOnlyWhileACellCanBeEdited) {
    // The window system must be started before any window is made; the test uses the offscreen
    // toolkit unless one is already chosen.
    gbxtest::UseOffscreenToolkitUnlessSet();
    ASSERT_TRUE(platform::StartWindowSystem());
    DialogWindow dialog;
    dialog.SetClientSize(platform::Size{300, 200});
    auto model = boost::make_shared<SongModel>(gbxtest::MakeSongs(5));
    UL::CTableControl table;
    table.SetModel(model);
    ASSERT_TRUE(table.Create(dialog, 5, platform::Rect{0, 0, 300, 200}));
    table.Refresh();
    dialog.Show();
    dialog.Activate();
    table.SetFocus();
    // Keys go to the focused widget, so the test waits until the table holds the focus.
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return table.HasFocus(); }));
    gbxtest::SendKey(*table.GetList(), Qt::Key_Return);
    // While a cell can be edited, the table takes Enter and the dialog gets no command.
    EXPECT_TRUE(dialog.commands.empty());
    model->editable = {false, false, false, false};
    // With no editable column, Enter passes on to the dialog as its OK command.
    gbxtest::SendKey(*table.GetList(), Qt::Key_Return);
    EXPECT_EQ(dialog.commands, std::vector<int>({platform::kCommandOk}));
    gbxtest::SendKey(*table.GetList(), Qt::Key_Left);
    gbxtest::SendKey(*table.GetList(), Qt::Key_Escape);
    // Escape reaches the dialog as its cancel command, after the OK.
    EXPECT_EQ(dialog.commands, std::vector<int>({platform::kCommandOk, platform::kCommandCancel}));
}

}  // namespace
