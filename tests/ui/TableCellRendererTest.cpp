// The cell renderers: texts by value type, widths, eliding by whole characters, colours.
#include "general_tools/CharacterCodeConverter.h"
#include "general_tools/Enumerations.h"
#include "platform/window/DrawContext.h"
#include "platform/window/Image.h"
#include "tests/ui/TableTestSupport.h"
#include "ui/TableCellRenderers.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

namespace {

using UL::CCellValue;

// An enumeration whose string table names two values, 0 as "Low" and 5 as "High"; the text test
// renders a CLevel of 5 and expects its name.
class CLevel : public GT::CEnumeration<CLevel> {
public:
    using GT::CEnumeration<CLevel>::CEnumeration;
    // The table is a function-local static, so it is built on the first call and the same object
    // is returned to every later caller.
    static const GT::CStringTable& GetStringTable() {
        static const GT::CStringTable table({{0, "Low"}, {5, "High"}}, {-1, ""});
        return table;
    }
};

// Each case pairs a freshly made renderer with one value and the text it must produce. The first
// constructor argument picks the number form in these cases: 0 gives decimal, 1 hex and 2 signed
// hex.
TEST(CellRenderers, TextByValueType) {
    const std::vector<std::string> names = {"zero", "one", "two"};
    const std::vector<std::string> none;
    const CLevel high(5);
    struct Case {
        const char* name;
        std::shared_ptr<UL::CDefaultTableCellRenderer> renderer;
        CCellValue value;
        const char* text;
    };
    // A list of names turns a number into an index that is clamped to the list: -4 gives "zero", 3
    // gives "two", and 1.9 gives "one" because the fraction is dropped. A value of the wrong type,
    // such as a number in a string renderer or a text in an enumeration renderer, gives an empty
    // text.
    const Case cases[] = {
        {"string", std::make_shared<UL::CStringTableCellRenderer>(0), CCellValue("Song & Dance"), "Song & Dance"},
        {"wide string", std::make_shared<UL::CStringTableCellRendererW>(1), CCellValue("\xE6\x9B\xB2"), "\xE6\x9B\xB2"},
        {"string of a number", std::make_shared<UL::CStringTableCellRenderer>(0), CCellValue(12), ""},
        {"boolean on", std::make_shared<UL::CBooleanTableCellRenderer>(0, "Off", "On"), CCellValue(true), "On"},
        {"boolean off", std::make_shared<UL::CBooleanTableCellRenderer>(0, "Off", "On"), CCellValue(false), "Off"},
        {"int", std::make_shared<UL::CNumberTableCellRenderer<int>>(0, nullptr, 2), CCellValue(-1234), "-1234"},
        {"int hex", std::make_shared<UL::CNumberTableCellRenderer<int>>(1, nullptr, 2), CCellValue(255), "0xFF"},
        {"int signed hex", std::make_shared<UL::CNumberTableCellRenderer<int>>(2, nullptr, 2), CCellValue(-255),
         "-0xFF"},
        {"long", std::make_shared<UL::CNumberTableCellRenderer<long>>(0, nullptr, 2), CCellValue(2147483647L),
         "2147483647"},
        {"double", std::make_shared<UL::CNumberTableCellRenderer<double>>(0, nullptr, 2), CCellValue(1.5),
         "1.500000000000000"},
        {"int in list", std::make_shared<UL::CNumberTableCellRenderer<int>>(0, &names, 0), CCellValue(1), "one"},
        {"int below list", std::make_shared<UL::CNumberTableCellRenderer<int>>(0, &names, 0), CCellValue(-4), "zero"},
        {"int past list", std::make_shared<UL::CNumberTableCellRenderer<int>>(0, &names, 0), CCellValue(3), "two"},
        {"double in list", std::make_shared<UL::CNumberTableCellRenderer<double>>(0, &names, 0), CCellValue(1.9),
         "one"},
        {"empty list", std::make_shared<UL::CNumberTableCellRenderer<int>>(0, &none, 0), CCellValue(1), ""},
        {"enumeration", std::make_shared<UL::CEnumerationTableCellRenderer>(0), CCellValue(high), "High"},
        {"enumeration of a text", std::make_shared<UL::CEnumerationTableCellRenderer>(0), CCellValue("High"), ""},
    };
    for (const Case& c : cases) {
        // GetText reports the value set last, so SetValue has to come first.
        c.renderer->SetValue(c.value);
        EXPECT_EQ(c.renderer->GetText(), c.text) << c.name;
    }
    // The wide string renderer keeps its constructor argument as a separate wide format, so built
    // with 2 it reports 2 there and 0 as its plain format.
    EXPECT_EQ(UL::CStringTableCellRendererW(2).GetFormat(), 0) << "the wide renderer keeps its own format";
    EXPECT_EQ(UL::CStringTableCellRendererW(2).GetWideFormat(), 2);
}

// Ten pixels a character (a UTF-8 sequence or a UTF-16 unit pair), whatever the character.
int Utf8Width(const std::string& text) {
    int characters = 0;
    // A byte whose top two bits are 10 continues a UTF-8 sequence, so only ASCII and lead bytes
    // are counted; "\xC3\xA9" has one lead byte and measures 10.
    for (unsigned char byte : text) characters += (byte & 0xC0) != 0x80 ? 1 : 0;
    return characters * 10;
}

int Utf16Width(const std::u16string& text) {
    int characters = 0;
    // Units from 0xDC00 to 0xDFFF end a surrogate pair and are not counted, so a pair measures 10
    // like any single unit.
    for (char16_t unit : text) characters += (unit < 0xDC00 || unit > 0xDFFF) ? 1 : 0;
    return characters * 10;
}

TEST(CellRenderers, ElidingKeepsWholeWordsStartsAndDots) {
    const struct {
        const char* text;
        int width;
        int height;
        const char* shown;
    } cases[] = {
        {"abcdef", 80, 20, "abcdef"},                      // 60 + 20 margins fit exactly
        {"abcdef", 79, 20, "ab..."},                       // 20 + 20 + 30 < 79; with "abc" 80 is not
        {"abcdefgh", 99, 20, "abcd..."},                   // 20 + 40 + 30 < 99
        {"abcdef", 81, 21, "abcdef"},                      // an odd height gives even margins
        {"abcdef", 50, 20, "..."},                         // no character fits before the dots
        {"abcdef", 5, 20, "..."},        {"", 5, 20, ""},  // an empty text is never elided
    };
    // The width function passed in stands in for the font, so the expected cuts can be worked out
    // by hand: at height 20 the margins take 20 and the dots take 30.
    for (const auto& c : cases) {
        EXPECT_EQ(UL::ElideUtf8(c.text, c.width, c.height, Utf8Width), c.shown)
            << c.text << " in " << c.width << " x " << c.height;
    }
}

// Every beginning the eliding leaves ends on a character boundary, for every cell width.
TEST(CellRenderers, ElidingDropsWholeCharactersNeverPartsOfThem) {
    // The text mixes sequences of one, two, three and four bytes: seven characters, 70 pixels by
    // Utf8Width, 90 with the margins of height 20.
    const std::string utf8 = "a\xC3\xA9\xE6\x9B\xB2\xF0\x9F\x8E\xB5z\xE6\x9B\xB2\xF0\x9F\x8E\xB8";  // aé曲🎵z曲🎸
    const GT::ICharacterCodeConverter& converter = GT::GetCharacterCodeConverter();
    const std::u16string utf16 = converter.FromUtf8(utf8);
    // Nine units for seven characters means the converter produced both surrogate pairs, which the
    // UTF-16 half of the loop needs.
    ASSERT_EQ(utf16.size(), 9u) << "two pairs of surrogates";
    for (int width = 0; width <= 140; ++width) {
        const std::string shown = UL::ElideUtf8(utf8, width, 20, Utf8Width);
        // Even at width 0 the dots are returned, so any result is either the whole text or ends in
        // three bytes of dots.
        ASSERT_GE(shown.size(), 3u);
        // Unless the whole text fit, the trailing dots are dropped to leave the part of the
        // original that was kept.
        const std::string kept = shown == utf8 ? shown : shown.substr(0, shown.size() - 3);
        // What is kept must be a prefix of the original, never a rearranged or altered text.
        EXPECT_EQ(utf8.compare(0, kept.size(), kept), 0) << width;
        // A prefix of whole characters comes back unchanged from the round trip through UTF-16.
        EXPECT_EQ(converter.ToUtf8(converter.FromUtf8(kept)), kept) << "a cut sequence at width " << width;

        const std::u16string wide = UL::ElideUtf16(utf16, width, 20, Utf16Width);
        const std::u16string wideKept = wide == utf16 ? wide : wide.substr(0, wide.size() - 3);
        // Kept units can never outnumber the source's nine units.
        ASSERT_FALSE(wideKept.size() > utf16.size());
        if (!wideKept.empty()) {
            const char16_t last = wideKept.back();
            // A high surrogate at the end would mean the pair was split between its two units.
            EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << "a lone high surrogate at width " << width;
        }
        // Both measures count ten per character and use the same margins, so at every width the
        // two forms must keep the same characters.
        EXPECT_EQ(converter.ToUtf8(wideKept), kept) << "both forms keep the same characters at width " << width;
    }
}

TEST(CellRenderers, StrayContinuationBytesCountAsCharactersOfTheirOwn) {
    // Two letters followed by six bytes that continue no sequence.
    const std::string text = "ab\x80\x80\x80\x80\x80\x80";
    auto bytes = [](const std::string& t) { return int(t.size()) * 10; };
    // The measure here counts bytes, and height 0 leaves no margins: "ab\x80..." is 60 and fits in
    // 69, while one more byte would make 70, so each stray byte counts as a character of its own.
    EXPECT_EQ(UL::ElideUtf8(text, 69, 0, bytes), "ab\x80...");
}

TEST(CellRenderers, ColourPairs) {
    // Two worked examples of the light highlight: black maps to a grey of 230 in each channel.
    EXPECT_EQ(UL::LightHighlight(platform::Colour{51, 153, 255}), (platform::Colour{235, 245, 255}));
    EXPECT_EQ(UL::LightHighlight(platform::Colour{0, 0, 0}), (platform::Colour{230, 230, 230}));
    // The pair index follows from the cases: 0 when disabled or unselected; for a selected row
    // with focus, 3 for an editable lead cell and 1 otherwise; without focus, 4 and 2.
    const struct {
        bool enabled, selected, focus, leadEditable;
        int pair;
    } cases[] = {
        {true, false, true, true, 0},  {false, true, true, true, 0}, {true, true, true, false, 1},
        {true, true, false, false, 2}, {true, true, true, true, 3},  {true, true, false, true, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UL::ChooseCellColours(c.enabled, c.selected, c.focus, c.leadEditable), c.pair)
            << c.enabled << c.selected << c.focus << c.leadEditable;
    }
}

// Renderers drawing in a real table.
class RendererDrawing : public gbxtest::TableFixture<> {
protected:
    // The colour in the left margin of a view cell, where no text is drawn.
    QColor MarginColour(int viewRow, int viewColumn) {
        // The item area is grabbed as drawn, so the test reads the colours a user would see.
        const QImage image = List().ItemArea()->grab().toImage();
        const platform::Rect cell = table->GetCellRect(viewRow, viewColumn);
        // Three pixels from the cell's left edge at mid-height lies inside the side margin, so the
        // sample is the background and never text.
        return QColor(image.pixel(cell.left + 3, (cell.top + cell.bottom) / 2));
    }
    static QColor Pair(int pair) {
        // Only the background of the colour pair is compared, converted to a QColor to match the
        // sampled pixel.
        const platform::Colour c = UL::GetCellColourTable()[size_t(pair)].background;
        return QColor(c.red, c.green, c.blue);
    }
};

TEST_F(RendererDrawing, CurrentCellOfASelectedRowShowsWhetherItCanBeEdited) {
    // A click selects row 2, makes the title its current cell and leaves the focus on the table.
    ClickCell(2, gbxtest::SongModel::kTitle);
    EXPECT_EQ(MarginColour(2, gbxtest::SongModel::kTitle), Pair(3)) << "editable current cell, focus";
    EXPECT_EQ(MarginColour(2, gbxtest::SongModel::kArtist), Pair(1)) << "rest of the row";
    EXPECT_EQ(MarginColour(3, gbxtest::SongModel::kTitle), Pair(0)) << "a row not selected";
    // The number column is not editable, so its current cell takes the same pair as the rest of
    // the selected row.
    ClickCell(2, gbxtest::SongModel::kNumber);
    EXPECT_EQ(MarginColour(2, gbxtest::SongModel::kNumber), Pair(1)) << "the current cell cannot be edited";

    ClickCell(2, gbxtest::SongModel::kTitle);
    window->SetFocus();
    // The focus change arrives through the event loop, so the colours are read only once the table
    // reports it has lost focus.
    ASSERT_TRUE(gbxtest::PumpUntil([&] { return !table->HasFocus(); }));
    EXPECT_EQ(MarginColour(2, gbxtest::SongModel::kTitle), Pair(4));
    EXPECT_EQ(MarginColour(2, gbxtest::SongModel::kArtist), Pair(2));

    // Disabling the list drops even the selected row back to pair 0.
    List().Enable(false);
    EXPECT_EQ(MarginColour(2, gbxtest::SongModel::kArtist), Pair(0)) << "a disabled table";
}

// Where a renderer puts its text in a cell drawn on a picture: the leftmost and rightmost columns
// that differ from the background.
struct InkSpan {
    // Both edges stay -1 when no pixel differs from the background.
    int left = -1;
    int right = -1;
};

InkSpan DrawAndFindInk(UL::ITableCellRenderer& renderer, UL::CTableControl& table, const CCellValue& value,
                       platform::Rect cell) {
    // The image reaches 10 pixels past the cell's right and bottom edges.
    platform::Image image(cell.right + 10, cell.bottom + 10, false);
    {
        // The context lives in its own block, so it is destroyed before the image's rows are read.
        platform::DrawContext dc(image);
        // The whole image is filled with one colour and the text colour set to another, so the
        // check after Draw can tell whether the renderer put the context's text colour back.
        dc.FillRect(platform::Rect{0, 0, image.Width(), image.Height()}, platform::Colour{1, 2, 3});
        dc.SetTextColour(platform::Colour{9, 9, 9});
        renderer.Draw(&table, value, false, false, 0, 0, dc, cell);
        EXPECT_EQ(dc.TextColour(), (platform::Colour{9, 9, 9})) << "the context's colours come back";
    }
    // The background is sampled at the cell's left edge one row down, a spot the margin keeps
    // free, so whatever fill the renderer drew counts as background.
    const uint32_t background = image.Row(cell.top + 1)[cell.left];
    InkSpan span;
    for (int y = cell.top; y < cell.bottom; ++y) {
        for (int x = cell.left; x < cell.right; ++x) {
            if (image.Row(y)[x] == background) continue;
            if (span.left < 0 || x < span.left) span.left = x;
            span.right = std::max(span.right, x);
        }
    }
    return span;
}

TEST_F(RendererDrawing, TextKeepsHalfTheCellHeightFreeAtEachSide) {
    UL::CStringTableCellRenderer left(UL::kCellLeft);
    const InkSpan leftSpan = DrawAndFindInk(left, *table, CCellValue("Wide text"), platform::Rect{0, 0, 200, 20});
    // Height 20 gives margins of 10, so left-aligned ink starts at 10 at the earliest; the bound
    // of 14 allows room for the glyph's own side bearing.
    EXPECT_GE(leftSpan.left, 10);
    EXPECT_LT(leftSpan.left, 14);

    UL::CNumberTableCellRenderer<double> number(0, nullptr, UL::kCellRight);
    const InkSpan rightSpan = DrawAndFindInk(number, *table, CCellValue(1.5), platform::Rect{0, 0, 300, 20});
    // Right-aligned in a 300-wide cell, the ink must end before the right margin starts at 290 and
    // within 10 pixels of it.
    EXPECT_LT(rightSpan.right, 290);
    EXPECT_GT(rightSpan.right, 280) << "right-aligned";

    UL::CStringTableCellRendererW wide(UL::kCellCentre);
    const InkSpan centred = DrawAndFindInk(wide, *table, CCellValue("\xE6\x9B\xB2"), platform::Rect{0, 0, 200, 20});
    // The midpoint of the ink span must be within 6 pixels of the cell's centre at 100.
    EXPECT_NEAR((centred.left + centred.right) / 2, 100, 6);
}

// The preferred width shows the text whole: the text and the cell's side margins (its height, made
// even), which are wider than the two spaces the width once held.
TEST_F(RendererDrawing, PreferredWidthIsTheTextAndTheCellsMargins) {
    UL::CStringTableCellRenderer renderer(0);
    // A width of 55 given by the caller is returned as it is, yet the call still sets the
    // renderer's text from the value.
    EXPECT_EQ(renderer.GetPreferredWidth(table.get(), CCellValue("Some title"), 55), 55);
    EXPECT_EQ(renderer.GetText(), "Some title");
    const int height = table->GetList()->ItemHeight();
    // Masking off the lowest bit makes an odd item height even; the margins this gives must be
    // wider than two spaces.
    ASSERT_GT(height & ~1, table->GetStringWidth("  "));
    EXPECT_EQ(renderer.GetPreferredWidth(table.get(), CCellValue("Some title"), -1),
              table->GetStringWidth("Some title") + (height & ~1));
}

}  // namespace
