// Column widths kept in the settings, and the work a table does when it or its window goes.
#include "general_tools/Profile.h"
#include "platform/system/IniProfileStore.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/TableTestSupport.h"
#include "ui/ListCtrlA.h"
#include "ui/Popup.h"

#include <gtest/gtest.h>

#include <QHeaderView>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using gbxtest::SongModel;

// Settings in a temporary folder for each test.
class SettingsScope {
public:
    // m_dir is declared before m_config because members are built in declaration order and
    // m_config reads m_dir's path. XDG_CONFIG_HOME points at the temporary folder, and the
    // profile's old path is kept for the destructor.
    SettingsScope() : m_config("XDG_CONFIG_HOME", m_dir.Path()), m_oldPath(platform::GetAppProfile().GetPath()) {
        // Every profile read and write in a test goes to an ini file inside the temporary folder.
        platform::GetAppProfile().SetPath(m_dir.File("Corvane/Gigbox Setlister.ini"));
    }
    // This body runs before the members, the temporary folder among them, are destroyed, so the
    // profile is pointed back first.
    ~SettingsScope() { platform::GetAppProfile().SetPath(m_oldPath); }

private:
    gbxtest::TempDir m_dir;
    gbxtest::ScopedEnvironment m_config;
    std::string m_oldPath;
};

class ListCtrlATest : public ::testing::Test {
protected:
    void SetUp() override {
        gbxtest::UseOffscreenToolkitUnlessSet();
        ASSERT_TRUE(platform::StartWindowSystem());
        window = std::make_unique<platform::Window>();
        window->SetClientSize(platform::Size{600, 300});
        model = boost::make_shared<SongModel>(gbxtest::MakeSongs(12));
        // Gives the artist column one long cell, so its contents fit comes from row 4.
        model->rows[4].artist = "An artist whose name is long";
        table = std::make_unique<CListCtrlA>();
        table->SetModel(model);
        ASSERT_TRUE(table->Create(*window, 4295, platform::Rect{0, 0, 600, 300}));
        window->Show();
    }

    // What each automatic width gives for a column of this table.
    int HeaderFit(int column) {
        // The header's size hint is the width its section text asks for; a kHeader width is
        // expected to equal it.
        auto* header = static_cast<QHeaderView*>(table->GetList()->HeaderWidget());
        return header->sectionSizeHint(column);
    }
    int ContentsFit(int column) {
        int widest = 0;
        for (const gbxtest::SongRow& row : model->rows) {
            // Any column other than artist, title and number shows the protect flag as "true" or
            // "false".
            const std::string text = column == SongModel::kArtist   ? row.artist
                                     : column == SongModel::kTitle  ? row.title
                                     : column == SongModel::kNumber ? std::to_string(row.number)
                                                                    : (row.protect ? "true" : "false");
            // Whole, with the cell's side margins (its height, made even).
            widest = std::max(widest, table->GetStringWidth(text) + (table->GetList()->ItemHeight() & ~1));
        }
        // For example, a text 100 pixels wide with an item height of 21 gives 100 + 20 = 120,
        // since & ~1 clears the low bit.
        return widest;
    }
    // The columns' own widths (the last one may be shown wider, filling the table).
    std::vector<int> Widths() {
        std::vector<int> widths;
        // The given width, not the shown one, so a stretched last column compares as what it was
        // set to.
        for (int c = 0; c < table->GetColumnCount(); ++c) widths.push_back(table->GetColumnGivenWidth(c));
        return widths;
    }

    // Declared first, so it is built before the table and destroyed after it, and anything the
    // table writes as it goes still lands in the temporary profile.
    SettingsScope settings;
    std::unique_ptr<platform::Window> window;
    boost::shared_ptr<SongModel> model;
    std::unique_ptr<CListCtrlA> table;
};

// These automatic widths are passed as defaults or to SetColumnWidth and resolve to HeaderFit and
// ContentsFit respectively.
constexpr int kHeader = -2;
constexpr int kContents = -1;

// Each case writes a stored string, gives defaults, and checks the widths the four columns get
// when they are made.
TEST_F(ListCtrlATest, StoredWidthsOverTheDefaultsAndAutomaticWidthsWhenTheColumnsAreMade) {
    // An empty field is dropped, so "100,,50" puts 50 on column 1. A field that is not a number
    // holds its place and keeps the default, so "abc,70" gives column 1 the 70. Stored widths past
    // the fourth are ignored. Defaults missing for a column fall back to kContents.
    const struct {
        const char* stored;
        std::vector<int> defaults;
        std::vector<int> expected;  // pixels, or kHeader / kContents for what those give
    } cases[] = {
        {"", {kHeader, kHeader, kHeader, kHeader}, {kHeader, kHeader, kHeader, kHeader}},
        {"120,80", {kHeader, kHeader, kHeader, kHeader}, {120, 80, kHeader, kHeader}},
        {"100,,50", {kHeader, kHeader, kHeader, kHeader}, {100, 50, kHeader, kHeader}},
        {"abc,70", {kHeader, 30, 30, 30}, {kHeader, 70, 30, 30}},
        // Widths that are not positive are no widths: the defaults stay.
        {"-5,-1,-2,0", {40, 40, 40, 40}, {40, 40, 40, 40}},
        {"-1,-1,-1,-1,-1", {kHeader, kHeader, kHeader, kHeader}, {kHeader, kHeader, kHeader, kHeader}},
        {"30,40,50,60,70", {}, {30, 40, 50, 60}},
        {"55", {}, {55, kContents, kContents, kContents}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(GT::WriteAppProfileString("SongTableControl", "ColumnWidth", c.stored));
        // As the main view does it: settings first, then the table reads its model.
        model->columns = 0;
        table->Refresh();
        model->columns = 4;
        // Set while the model already has four columns but before the Refresh that makes them.
        table->SetColumnWidthSettings("SongTableControl", "ColumnWidth", c.defaults);
        table->Refresh();
        std::vector<int> expected;
        for (int column = 0; column < 4; ++column) {
            const int e = c.expected[size_t(column)];
            // Sentinels are turned into the pixels they give, so cases can be written without
            // knowing font sizes.
            expected.push_back(e == kHeader ? HeaderFit(column) : e == kContents ? ContentsFit(column) : e);
        }
        EXPECT_EQ(Widths(), expected);
    }
}

// The columns exist before the settings are given, so the stored widths are applied at once.
TEST_F(ListCtrlATest, LoadingAppliesToTheColumnsThereAre) {
    table->Refresh();
    ASSERT_TRUE(GT::WriteAppProfileString("RhythmTableControl", "ColumnWidth", "90,91,92,93"));
    // Only three defaults for four columns, yet the fourth stored width still lands on column 3.
    table->SetColumnWidthSettings("RhythmTableControl", "ColumnWidth", {kHeader, kHeader, kHeader});
    EXPECT_EQ(Widths(), std::vector<int>({90, 91, 92, 93}));
}

TEST_F(ListCtrlATest, SavingWritesThePixelWidths) {
    table->SetColumnWidthSettings("SongTableControl", "ColumnWidth", {kHeader, kHeader, kHeader, kHeader});
    table->Refresh();
    const std::vector<int> widths = {120, 80, 64, 33};
    // Widths are set straight on the list to check that saving reads what the list shows.
    for (int c = 0; c < 4; ++c) table->GetList()->SetColumnWidth(c, widths[size_t(c)]);
    // The widths are written as one comma-separated string of pixels under the given section and
    // key.
    table->SaveColumnWidths();
    EXPECT_EQ(platform::GetProfileString("SongTableControl", "ColumnWidth", "<none>"), "120,80,64,33");

    // The automatic widths go through the table and are resolved, not stored as -1 or -2.
    table->SetColumnWidth(1, kContents);
    table->SetColumnWidth(2, kHeader);
    table->SaveColumnWidths();
    EXPECT_EQ(platform::GetProfileString("SongTableControl", "ColumnWidth", "<none>"),
              GT::FormatString("120,%d,%d,33", ContentsFit(1), HeaderFit(2)))
        << "automatic widths are saved as the pixels they gave";
}

TEST_F(ListCtrlATest, TheLastColumnFillsTheTableAfterItGrowsAndIsStoredAtItsOwnWidth) {
    table->SetColumnWidthSettings("SongTableControl", "ColumnWidth", {kHeader, kHeader, kHeader, kHeader});
    table->Refresh();
    // The last column fills when its right edge meets the list's client width.
    const auto fills = [&] {
        return table->GetList()->ColumnLeft(3) + table->GetColumnWidth(3) == table->GetList()->ClientSize().width;
    };
    EXPECT_TRUE(fills());
    window->SetClientSize(platform::Size{900, 300});
    // The list is resized along with the window; the header follows only once events are
    // processed, hence the pump.
    table->GetList()->SetRect(platform::Rect{0, 0, 900, 300});
    EXPECT_TRUE(gbxtest::PumpUntil(fills)) << "the header spans the grown table";
    // Each column was made at its header fit, so the saved row is four header fits even though
    // column 3 is drawn wider.
    table->SaveColumnWidths();
    EXPECT_EQ(platform::GetProfileString("SongTableControl", "ColumnWidth", "<none>"),
              GT::FormatString("%d,%d,%d,%d", HeaderFit(0), HeaderFit(1), HeaderFit(2), HeaderFit(3)))
        << "not the width the last column takes to fill the table";
}

// SetUp never refreshes, so this table has no columns.
TEST_F(ListCtrlATest, ATableWithoutColumnsLeavesTheStoredWidthsAlone) {
    ASSERT_TRUE(GT::WriteAppProfileString("QueryTableControl", "ColumnWidth", "200"));
    table->SetColumnWidthSettings("QueryTableControl", "ColumnWidth", {kHeader});
    // Destroying the table is when widths are saved, as the teardown tests show; with no columns
    // the stored "200" must survive.
    table.reset();
    EXPECT_EQ(platform::GetProfileString("QueryTableControl", "ColumnWidth", "<none>"), "200");
}

// ---- what happens when the table goes ----

// A dialog-like owner that listens to its table's editors and logs what it hears, with its own state
// read in the callback so that a dead owner would show.
struct OwnerLog {
    // Kept outside the owner so the log can still be read after the owner is destroyed.
    std::vector<std::string> lines;
};

class Owner : public UL::ICellEditorEventListener {
public:
    explicit Owner(OwnerLog& log) : m_log(log) {}
    // Clearing the name makes a callback into a destroyed owner log " cancelled" without "owner".
    ~Owner() override { m_name.clear(); }
    void OnEditingStarted(const UL::CCellEditorEvent&) override { m_log.lines.push_back(m_name + " started"); }
    void OnEditingStopped(const UL::CCellEditorEvent&) override { m_log.lines.push_back(m_name + " stopped"); }
    void OnEditingCancelled(const UL::CCellEditorEvent& e) override {
        // any_cast throws unless the source holds a UL::CTableControl*; a null model is read as a
        // table already torn down.
        const bool tableAlive = boost::any_cast<UL::CTableControl*>(e.GetSource())->GetModel() != nullptr;
        m_log.lines.push_back(m_name + " cancelled" + (tableAlive ? "" : " by a dead table"));
    }

protected:
    // The log must outlive the owner.
    OwnerLog& m_log;
    std::string m_name = "owner";
};

// Members in the orders a dialog may hold them: its window declared before its table (the table goes
// first) or after it (the window goes first).
template <bool TableGoesFirst>
class DialogOwner : public Owner {
public:
    // With the library's own editors, or with a recording one for texts.
    explicit DialogOwner(OwnerLog& log, bool libraryEditors = false) : Owner(log) {
        (TableGoesFirst ? m_windowBefore : m_windowAfter) = std::make_unique<platform::Window>();
        // Only one of the two window members is set, chosen at compile time by where the table
        // should fall in destruction order.
        platform::Window& window = TableGoesFirst ? *m_windowBefore : *m_windowAfter;
        model = boost::make_shared<SongModel>(gbxtest::MakeSongs(5));
        editor = boost::make_shared<gbxtest::RecordingEditor>();
        m_table.SetModel(model);
        // String cells get the recording editor unless the library's editors are wanted.
        if (!libraryEditors) m_table.SetDefaultEditor(typeid(std::string), editor);
        // The table keeps this owner as a listener, so its callbacks during teardown reach a live
        // owner only if the table goes first.
        m_table.AddCellEditorEventListener(this);
        m_table.SetColumnWidthSettings("TrackTableControl", "ColumnWidth", {70, 71, 72, 73});
        m_table.Create(window, 4311, platform::Rect{0, 0, 400, 200});
        // Makes the columns, so the widths and selection below have something to act on.
        m_table.Refresh();
        m_table.GetSelection()->SetSelected({1});
        m_table.GetColumnSelection()->SetLead(0);
        m_table.GetList()->SetColumnWidth(0, 99);
    }
    // Opens the editor on row 1.
    void StartEditing() {
        m_table.GetSelection()->SetLead(1);
        // Enter pressed on row 1, column 0, opens that cell's editor.
        m_table.GetEditor(1, 0)->StartByKey(&m_table, 1, 0,
                                            UL::CKeyInfo{UL::CKeyInfo::kKeyDown, platform::kKeyEnter, 0});
    }
    void DestroyWindow() {
        m_windowBefore.reset();
        // Resets both, since only one of them holds the window.
        m_windowAfter.reset();
    }

    boost::shared_ptr<SongModel> model;
    boost::shared_ptr<gbxtest::RecordingEditor> editor;

private:
    std::unique_ptr<platform::Window> m_windowBefore;
    // Members are destroyed in reverse: m_windowAfter, then the table, then m_windowBefore. The
    // Owner base is destroyed after all three, so m_name is still "owner" while the table tears
    // down.
    CListCtrlA m_table;
    std::unique_ptr<platform::Window> m_windowAfter;
};

class TeardownTest : public ::testing::Test {
protected:
    void SetUp() override {
        gbxtest::UseOffscreenToolkitUnlessSet();
        ASSERT_TRUE(platform::StartWindowSystem());
    }
    static std::string Stored() { return platform::GetProfileString("TrackTableControl", "ColumnWidth", "<none>"); }
    // Built before the log and destroyed after it.
    SettingsScope settings;
    OwnerLog log;
};

TEST_F(TeardownTest, TheWindowGoingFirstSavesTheWidthsAndCancelsTheEditWhileTheOwnerListens) {
    DialogOwner<false> owner(log);
    owner.StartEditing();
    // The window goes while the table and owner still exist; the widths must be saved and the edit
    // cancelled by then.
    owner.DestroyWindow();
    EXPECT_EQ(Stored(), "99,71,72,73");
    EXPECT_EQ(log.lines, std::vector<std::string>({"owner started", "owner cancelled"}));
    // The recording editor's last call shows the cancel reached the editor itself.
    EXPECT_EQ(owner.editor->calls.back(), "CancelEditing");
}

// With TableGoesFirst false, leaving the scope destroys the window member before the table.
TEST_F(TeardownTest, AnOwnerWhoseWindowMemberGoesBeforeItsTable) {
    {
        DialogOwner<false> owner(log);
        owner.StartEditing();
    }
    EXPECT_EQ(Stored(), "99,71,72,73");
    EXPECT_EQ(log.lines, std::vector<std::string>({"owner started", "owner cancelled"}));
}

TEST_F(TeardownTest, AnOwnerWhoseTableMemberGoesBeforeItsWindow) {
    boost::shared_ptr<gbxtest::RecordingEditor> editor;
    {
        DialogOwner<true> owner(log);
        owner.StartEditing();
        // Holding the editor keeps it alive past the owner, so its calls can be checked.
        editor = owner.editor;
    }
    EXPECT_EQ(Stored(), "99,71,72,73");
    EXPECT_EQ(log.lines, std::vector<std::string>({"owner started", "owner cancelled"}));
    EXPECT_EQ(editor->calls.back(), "CancelEditing");
}

// The library's text editor open over a cell: its popup goes, and the owner hears of the cancel, whichever
// of window and table goes first; nothing is written.
TEST_F(TeardownTest, AnOpenEditorOfTheLibraryIsCancelledWhileTheTableAndItsOwnerExist) {
    boost::shared_ptr<SongModel> model;
    {
        DialogOwner<false> owner(log, true);
        owner.StartEditing();
        // The installed mouse hook is the sign that the library editor's popup is open.
        ASSERT_TRUE(UL::CMouseHookManager::GetInstance().IsHookInstalled()) << "the popup is open";
        // Holding the model lets its writes be checked once all owners are gone.
        model = owner.model;
    }
    {
        DialogOwner<true> owner(log, true);
        owner.StartEditing();
        ASSERT_TRUE(UL::CMouseHookManager::GetInstance().IsHookInstalled());
    }
    {
        DialogOwner<false> owner(log, true);
        owner.StartEditing();
        owner.DestroyWindow();
        // Destroying only the window must already remove the popup's hook.
        EXPECT_FALSE(UL::CMouseHookManager::GetInstance().IsHookInstalled());
    }
    EXPECT_EQ(log.lines, std::vector<std::string>({"owner started", "owner cancelled", "owner started",
                                                   "owner cancelled", "owner started", "owner cancelled"}));
    EXPECT_FALSE(UL::CMouseHookManager::GetInstance().IsHookInstalled());
    // A cancelled edit writes nothing to the model.
    EXPECT_TRUE(model->writes.empty());
    // Runs pending events a few times before the fixture and its settings scope go.
    for (int i = 0; i < 5; ++i) platform::ProcessEvents();
}

}  // namespace
