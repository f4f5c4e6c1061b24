// SPDX-License-Identifier: Apache-2.0
#include "screen_painter.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {
namespace {

using host::BackPicture;
using host::FrontPicture;

// A terminal that understands what the painter sends (cursor moves, save/restore, 24-bit colours, scroll
// region, clear, line feeds) and keeps what each cell shows. Anything else fails the test.
class VirtualTerminal {
  public:
    // A cell holds one UTF-8 glyph; an unset colour means the terminal's default, which is what a
    // cleared cell and an SGR 0 leave.
    struct Cell {
        std::string glyph = " ";
        std::optional<Rgb> foreground;
        std::optional<Rgb> background;
    };

    // The scroll region starts as the whole screen (rows 1 to rows), and every cell starts blank
    // with no colours.
    VirtualTerminal(int columns, int rows)
        : m_columns(columns), m_rows(rows), m_bottom(rows), m_cells(static_cast<size_t>(columns * rows)) {}

    // m_writes is zeroed on each call, so writes() counts only the cells that this one feed wrote.
    // Each byte is dispatched as an escape, a line feed, a carriage return or the start of a
    // glyph.
    void feed(const std::string& bytes) {
        m_writes = 0;
        size_t i = 0;
        while (i < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1b) {
                i = escape(bytes, i + 1);
            } else if (byte == '\n') {
                line_feed();
                ++i;
            } else if (byte == '\r') {
                m_column = 1;
                ++i;
            } else {
                // The glyph's length comes from its lead byte: 1 for ASCII, 3 from 0xE0 (the upper
                // half block "\xe2\x96\x80" is E2 96 80), and 2 otherwise.
                const size_t length = byte < 0x80 ? 1 : byte >= 0xe0 ? 3 : 2;
                put(bytes.substr(i, length));
                i += length;
            }
        }
    }

    // Rows and columns are 1-based, as in the cursor positions the painter sends.
    const Cell& at(int row, int column) const { return m_cells[index(row, column)]; }
    // The two pixels a picture cell shows (upper, lower), as a person would see them.
    std::pair<Rgb, Rgb> pixels(int row, int column) const {
        const Cell& cell = at(row, column);
        EXPECT_TRUE(cell.background.has_value()) << "row " << row << " column " << column;
        // A space shows only its background, so both halves of the cell have that colour.
        if (cell.glyph == " ") {
            return {cell.background.value_or(Rgb{}), cell.background.value_or(Rgb{})};
        }
        // Any other glyph must be the upper half block: the foreground is the upper pixel and the
        // background the lower.
        EXPECT_EQ(cell.glyph, "\xe2\x96\x80") << "row " << row << " column " << column;
        EXPECT_TRUE(cell.foreground.has_value()) << "row " << row << " column " << column;
        return {cell.foreground.value_or(Rgb{}), cell.background.value_or(Rgb{})};
    }
    // The glyphs of one row joined together; a multi-byte glyph makes the string longer than the
    // column count.
    std::string text(int row) const {
        std::string out;
        for (int column = 1; column <= m_columns; ++column) {
            out += at(row, column).glyph;
        }
        return out;
    }
    int row() const { return m_row; }
    int column() const { return m_column; }
    int region_top() const { return m_top; }
    int region_bottom() const { return m_bottom; }
    bool cursor_visible() const { return m_cursor_visible; }
    int writes() const { return m_writes; } // cells written by the last feed

  private:
    // A cell outside the terminal fails the test, but the indices are still clamped so that the
    // vector is never read or written out of range.
    size_t index(int row, int column) const {
        EXPECT_TRUE(row >= 1 && row <= m_rows && column >= 1 && column <= m_columns)
            << "cell " << row << ";" << column << " outside the terminal";
        row = std::clamp(row, 1, m_rows);
        column = std::clamp(column, 1, m_columns);
        return static_cast<size_t>((row - 1) * m_columns + column - 1);
    }

    // The column stops at the last one instead of wrapping, so a glyph written past the right edge
    // overwrites the last cell.
    void put(const std::string& glyph) {
        Cell& cell = m_cells[index(m_row, m_column)];
        cell = Cell{glyph, m_foreground, m_background};
        ++m_writes;
        m_column = std::min(m_column + 1, m_columns);
    }

    // At the bottom of the scroll region, the region's rows move up one and its bottom row is
    // blanked, while rows outside the region stay. Elsewhere the cursor moves down, but never
    // below the last row.
    void line_feed() {
        if (m_row == m_bottom) {
            for (int row = m_top; row < m_bottom; ++row) {
                for (int column = 1; column <= m_columns; ++column) {
                    m_cells[index(row, column)] = m_cells[index(row + 1, column)];
                }
            }
            for (int column = 1; column <= m_columns; ++column) {
                m_cells[index(m_bottom, column)] = Cell{};
            }
        } else if (m_row < m_rows) {
            ++m_row;
        }
    }

    // ESC 7 and ESC 8 save and restore the cursor together with its colours. Anything else must be
    // a CSI sequence, ESC [.
    size_t escape(const std::string& bytes, size_t i) {
        if (bytes.at(i) == '7') {
            m_saved = {m_row, m_column, m_foreground, m_background};
            return i + 1;
        }
        if (bytes.at(i) == '8') {
            m_row = m_saved.row;
            m_column = m_saved.column;
            m_foreground = m_saved.foreground;
            m_background = m_saved.background;
            return i + 1;
        }
        EXPECT_EQ(bytes.at(i), '[');
        ++i;
        // A ? marks a private mode; the only one accepted is 25, the cursor's visibility.
        const bool private_mode = bytes.at(i) == '?';
        if (private_mode) {
            ++i;
        }
        std::vector<int> params;
        std::string number;
        // Parameters are separated by semicolons, and an empty one counts as 0, so "\x1b[;5H"
        // gives {0, 5}.
        while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
            if (bytes[i] == ';') {
                params.push_back(number.empty() ? 0 : std::stoi(number));
                number.clear();
            } else {
                number += bytes[i];
            }
            ++i;
        }
        if (!number.empty()) {
            params.push_back(std::stoi(number));
        }
        const char final = bytes.at(i);
        // A missing or zero parameter takes the fallback, so "\x1b[H" goes to row 1, column 1.
        auto param = [&](size_t n, int fallback) {
            return n < params.size() && params[n] != 0 ? params[n] : fallback;
        };
        if (private_mode) {
            EXPECT_TRUE(params == std::vector<int>{25} && (final == 'l' || final == 'h'));
            m_cursor_visible = final == 'h';
        } else if (final == 'H') {
            // The cursor position is clamped to the screen, unlike index(), which fails the test.
            m_row = std::clamp(param(0, 1), 1, m_rows);
            m_column = std::clamp(param(1, 1), 1, m_columns);
        } else if (final == 'r') {
            m_top = param(0, 1);
            m_bottom = param(1, m_rows);
            EXPECT_LT(m_top, m_bottom);
            m_row = m_column = 1;
        } else if (final == 'J') {
            // Only "clear the whole screen" is accepted; it blanks every cell and leaves the
            // cursor where it is.
            EXPECT_EQ(param(0, 0), 2);
            for (Cell& cell : m_cells) {
                cell = Cell{};
            }
        } else if (final == 'm') {
            sgr(params);
        } else {
            ADD_FAILURE() << "unexpected escape final '" << final << "'";
        }
        return i + 1;
    }

    // An SGR with no parameters resets both colours, as SGR 0 does.
    void sgr(const std::vector<int>& params) {
        if (params.empty()) {
            m_foreground.reset();
            m_background.reset();
        }
        for (size_t n = 0; n < params.size(); ++n) {
            if (params[n] == 0) {
                m_foreground.reset();
                m_background.reset();
            } else if ((params[n] == 38 || params[n] == 48) && n + 4 < params.size() && params[n + 1] == 2) {
                const Rgb rgb{static_cast<uint8_t>(params[n + 2]), static_cast<uint8_t>(params[n + 3]),
                              static_cast<uint8_t>(params[n + 4])};
                (params[n] == 38 ? m_foreground : m_background) = rgb;
                n += 4;
            } else {
                // The only other attribute accepted is 2, faint.
                EXPECT_EQ(params[n], 2) << "unexpected colour parameter"; // faint, for the labels
            }
        }
    }

    struct Saved {
        int row = 1, column = 1;
        std::optional<Rgb> foreground, background;
    };

    int m_columns, m_rows;
    // The scroll region, 1-based and inclusive; line_feed scrolls only within it.
    int m_top = 1, m_bottom;
    int m_row = 1, m_column = 1;
    bool m_cursor_visible = true;
    // Cells written by put() since the last feed began.
    int m_writes = 0;
    std::optional<Rgb> m_foreground, m_background;
    Saved m_saved;
    std::vector<Cell> m_cells;
};

constexpr Rgb kBlack{0, 0, 0};
// The grey of an LED whose value in the front picture is 0; the tests below expect it where no LED
// was set.
constexpr Rgb kUnlit{kUnlitLedLevel, kUnlitLedLevel, kUnlitLedLevel};

// The front picture holds 3 bytes (R, G, B) per LED, row-major, kFrontPanelWidth LEDs a row; LED
// (3, 3) starts at byte (3 × width + 3) × 3.
void set_led(FrontPicture& picture, int x, int y, Rgb rgb) {
    uint8_t* pixel = &picture[static_cast<size_t>(y * host::kFrontPanelWidth + x) * 3];
    pixel[0] = rgb.r;
    pixel[1] = rgb.g;
    pixel[2] = rgb.b;
}

// The back picture holds one grey byte per pixel, row-major, kBackPanelWidth pixels a row.
void set_pixel(BackPicture& picture, int x, int y, uint8_t level) {
    picture[static_cast<size_t>(y * host::kBackPanelWidth + x)] = level;
}

Rgb grey(uint8_t level) {
    return {level, level, level};
}

// Each case names the expected layout for one terminal size. One column or one row less than a
// layout needs drops to the next smaller one: 305×47 loses the dots, and 306×46 halves the back. A
// layout that does not fit puts the log at row 1.
TEST(ScreenLayout, PicksTheLargestLayoutThatLeavesRoomForTheLog) {
    struct Case {
        TerminalSize terminal;
        bool fits;
        FrontStyle front;
        BackStyle back;
        Arrangement arrangement;
        int log_top;
    };
    const Case cases[] = {
        {{306, 47}, true, FrontStyle::Dots, BackStyle::Full, Arrangement::SideBySide, 43},
        {{305, 47}, true, FrontStyle::RowGaps, BackStyle::Full, Arrangement::SideBySide, 43},
        {{306, 46}, true, FrontStyle::Dots, BackStyle::Half, Arrangement::SideBySide, 23},
        {{160, 64}, true, FrontStyle::Dots, BackStyle::Full, Arrangement::Stacked, 60},
        {{213, 60}, true, FrontStyle::Compact, BackStyle::Full, Arrangement::Stacked, 52},
        {{160, 56}, true, FrontStyle::Compact, BackStyle::Full, Arrangement::Stacked, 52},
        {{159, 200}, true, FrontStyle::Dots, BackStyle::Half, Arrangement::Stacked, 40},
        {{226, 27}, true, FrontStyle::Dots, BackStyle::Half, Arrangement::SideBySide, 23},
        {{154, 27}, true, FrontStyle::RowGaps, BackStyle::Half, Arrangement::SideBySide, 23},
        {{143, 44}, true, FrontStyle::RowGaps, BackStyle::Half, Arrangement::Stacked, 40},
        {{80, 36}, true, FrontStyle::Compact, BackStyle::Half, Arrangement::Stacked, 32},
        {{79, 100}, false, {}, {}, {}, 1},
        {{300, 26}, false, {}, {}, {}, 1},
        {{80, 24}, false, {}, {}, {}, 1},
        {{0, 0}, false, {}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.terminal.columns << "x" << c.terminal.rows);
        const ScreenLayout layout = choose_layout(c.terminal);
        ASSERT_EQ(layout.fits, c.fits);
        EXPECT_EQ(layout.log_top, c.log_top);
        if (c.fits) {
            EXPECT_EQ(layout.front, c.front);
            EXPECT_EQ(layout.back, c.back);
            EXPECT_EQ(layout.arrangement, c.arrangement);
            // Both pictures and the log inside the terminal, nothing overlapping.
            const TerminalSize front = front_cells(layout.front);
            const TerminalSize back = back_cells(layout.back);
            EXPECT_LE(layout.back_column + back.columns - 1, c.terminal.columns);
            EXPECT_LE(layout.front_column + front.columns - 1, c.terminal.columns);
            // The lower of the two pictures must end above the log's first row.
            EXPECT_LT(std::max(layout.front_row + front.rows, layout.back_row + back.rows), layout.log_top);
            if (layout.arrangement == Arrangement::SideBySide) {
                EXPECT_LT(layout.front_column + front.columns, layout.back_column);
            } else {
                EXPECT_LT(layout.front_row + front.rows, layout.back_row);
            }
            // The log keeps at least kMinLogRows rows; for example, 47 rows with the log at row 43
            // leaves 5.
            EXPECT_GE(c.terminal.rows - layout.log_top + 1, kMinLogRows);
        }
    }
}

// begin() is called with Resized, and its setup bytes are fed to the terminal before any test
// frame.
struct PainterFixture {
    explicit PainterFixture(TerminalSize size) : terminal(size.columns, size.rows) {
        terminal.feed(painter.begin(size, ScreenPainter::Start::Resized));
    }
    ScreenPainter painter;
    VirtualTerminal terminal;
};

TEST(ScreenPainter, BeginHidesTheCursorAndLeavesItInTheLogRegionBelowThePictures) {
    PainterFixture f({160, 64});
    EXPECT_FALSE(f.terminal.cursor_visible());
    EXPECT_EQ(f.terminal.region_top(), f.painter.layout().log_top);
    EXPECT_EQ(f.terminal.region_bottom(), 64);
    EXPECT_EQ(f.terminal.row(), f.painter.layout().log_top);
    EXPECT_EQ(f.terminal.column(), 1);
    EXPECT_NE(f.terminal.text(1).find("front"), std::string::npos);
    EXPECT_NE(f.terminal.text(f.painter.layout().back_row - 1).find("back"), std::string::npos);

    // A frame draws and puts the cursor (and the log's colours) back where the log left them.
    f.terminal.feed("log line\r\n\x1b[38;2;1;1;1m");
    FrontPicture front{};
    set_led(front, 3, 3, {1, 2, 3});
    f.terminal.feed(f.painter.frame(front, BackPicture{}));
    EXPECT_GT(f.terminal.writes(), 0);
    // The log line's line feed moved the cursor down one row, and the frame returns it there by
    // saving and restoring it.
    EXPECT_EQ(f.terminal.row(), f.painter.layout().log_top + 1);
    EXPECT_EQ(f.terminal.column(), 1);
    f.terminal.feed("x");
    EXPECT_EQ(f.terminal.at(f.terminal.row(), 1).foreground, (Rgb{1, 1, 1})) << "the log's colour is lost";
    EXPECT_FALSE(f.terminal.at(f.terminal.row(), 1).background.has_value()) << "the frame's colours leak";
}

// The four LEDs at the top left, the last LED (71, 15), a 4×2 block of back pixels and the last
// back pixel (159, 79) let each layout be checked at its corners.
TEST(ScreenPainter, DrawsEachLayoutInHalfBlocksOfTheRightColours) {
    FrontPicture front{};
    set_led(front, 0, 0, {255, 0, 0});
    set_led(front, 0, 1, {0, 0, 255});
    set_led(front, 1, 0, {0, 255, 0});
    set_led(front, 1, 1, {0, 255, 0});
    set_led(front, 71, 15, {9, 8, 7});
    BackPicture back{};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            set_pixel(back, x, y, 200);
        }
    }
    set_pixel(back, 2, 0, 100);
    set_pixel(back, 3, 0, 101);
    set_pixel(back, 2, 1, 102);
    set_pixel(back, 3, 1, 103);
    set_pixel(back, 159, 79, 255);

    {
        SCOPED_TRACE("dots, back full size, side by side");
        PainterFixture f({306, 47});
        f.terminal.feed(f.painter.frame(front, back));
        const ScreenLayout& l = f.painter.layout();
        const int r = l.front_row;
        const int c = l.front_column;
        using Pixels = std::pair<Rgb, Rgb>;
        // Each LED a dot in the upper half of its left cell; the rest of the two cells is the gap.
        EXPECT_EQ(f.terminal.pixels(r, c), (Pixels{{255, 0, 0}, kBlack}));
        EXPECT_EQ(f.terminal.pixels(r, c + 1), (Pixels{kBlack, kBlack}));
        EXPECT_EQ(f.terminal.pixels(r + 1, c), (Pixels{{0, 0, 255}, kBlack}));
        EXPECT_EQ(f.terminal.pixels(r, c + 2), (Pixels{{0, 255, 0}, kBlack}));
        EXPECT_EQ(f.terminal.pixels(r, c + 4), (Pixels{kUnlit, kBlack}));
        EXPECT_EQ(f.terminal.pixels(r + 15, c + 142), (Pixels{{9, 8, 7}, kBlack}));
        EXPECT_EQ(f.terminal.pixels(r + 15, c + 143), (Pixels{kBlack, kBlack}));
        // The back pixel for pixel, two rows a cell.
        EXPECT_EQ(f.terminal.pixels(l.back_row, l.back_column), (Pixels{grey(200), grey(200)}));
        EXPECT_EQ(f.terminal.pixels(l.back_row, l.back_column + 2), (Pixels{grey(100), grey(102)}));
        EXPECT_EQ(f.terminal.pixels(l.back_row, l.back_column + 3), (Pixels{grey(101), grey(103)}));
        EXPECT_EQ(f.terminal.pixels(l.back_row + 1, l.back_column), (Pixels{kBlack, kBlack}));
        // Cell row 39, column 159 holds pixels (159, 78) and (159, 79); only the lower one was
        // set.
        EXPECT_EQ(f.terminal.pixels(l.back_row + 39, l.back_column + 159), (Pixels{kBlack, grey(255)}));
    }
    {
        SCOPED_TRACE("compact, back at half size, stacked");
        PainterFixture f({80, 36});
        f.terminal.feed(f.painter.frame(front, back));
        const ScreenLayout& l = f.painter.layout();
        using Pixels = std::pair<Rgb, Rgb>;
        // Two LED rows a cell, no gaps.
        EXPECT_EQ(f.terminal.pixels(l.front_row, 1), (Pixels{{255, 0, 0}, {0, 0, 255}}));
        EXPECT_EQ(f.terminal.pixels(l.front_row, 2), (Pixels{{0, 255, 0}, {0, 255, 0}}));
        EXPECT_EQ(f.terminal.pixels(l.front_row, 3), (Pixels{kUnlit, kUnlit}));
        // Cell row 7 holds LED rows 14 and 15, so column 72 shows LED (71, 14), which is unlit,
        // over (71, 15).
        EXPECT_EQ(f.terminal.pixels(l.front_row + 7, 72), (Pixels{kUnlit, {9, 8, 7}}));
        // Each half of a cell the rounded mean of 2 × 2 pixels.
        EXPECT_EQ(f.terminal.pixels(l.back_row, 1), (Pixels{grey(200), kBlack}));
        EXPECT_EQ(f.terminal.pixels(l.back_row, 2), (Pixels{grey(102), kBlack}));
        // The last cell's lower half averages pixels x 158–159, y 78–79, in which only one pixel
        // is 255: 255 / 4 = 63.75, which rounds to 64.
        EXPECT_EQ(f.terminal.pixels(l.back_row + 19, 80), (Pixels{kBlack, grey(64)}));
    }
}

TEST(ScreenPainter, RedrawsOnlyOnChangeAndOnlyTheCellsThatChanged) {
    PainterFixture f({154, 27});
    FrontPicture front{};
    BackPicture back{};
    f.terminal.feed(f.painter.frame(front, back));
    const TerminalSize fc = front_cells(f.painter.layout().front);
    const TerminalSize bc = back_cells(f.painter.layout().back);
    // The first frame after begin() writes every picture cell, since nothing has been drawn yet.
    EXPECT_EQ(f.terminal.writes(), fc.columns * fc.rows + bc.columns * bc.rows)
        << "the first frame draws all";

    // Pictures equal to the last frame's produce no bytes at all.
    EXPECT_EQ(f.painter.frame(front, back), "") << "nothing changed";

    set_led(front, 10, 5, {40, 50, 60});
    f.terminal.feed(f.painter.frame(front, back));
    // One changed LED rewrites exactly one cell.
    EXPECT_EQ(f.terminal.writes(), 1);
    EXPECT_EQ(f.terminal.pixels(f.painter.layout().front_row + 5, 11).first, (Rgb{40, 50, 60}));

    // A back pixel changing below the rounding of the halved picture changes no cell.
    set_pixel(back, 0, 0, 1);
    EXPECT_EQ(f.painter.frame(front, back), "");
    set_pixel(back, 0, 0, 255);
    f.terminal.feed(f.painter.frame(front, back));
    EXPECT_EQ(f.terminal.writes(), 1);

    // Resizing draws everything again.
    f.terminal.feed(f.painter.begin({154, 27}, ScreenPainter::Start::Resized));
    f.terminal.feed(f.painter.frame(front, back));
    EXPECT_EQ(f.terminal.writes(), fc.columns * fc.rows + bc.columns * bc.rows);
}

// The colours a person sees in the picture cells of the terminal.
std::vector<std::pair<Rgb, Rgb>> picture_pixels(const VirtualTerminal& terminal, const ScreenLayout& layout) {
    std::vector<std::pair<Rgb, Rgb>> out;
    const TerminalSize front = front_cells(layout.front);
    const TerminalSize back = back_cells(layout.back);
    for (int y = 0; y < front.rows; ++y) {
        for (int x = 0; x < front.columns; ++x) {
            out.push_back(terminal.pixels(layout.front_row + y, layout.front_column + x));
        }
    }
    for (int y = 0; y < back.rows; ++y) {
        for (int x = 0; x < back.columns; ++x) {
            out.push_back(terminal.pixels(layout.back_row + y, layout.back_column + x));
        }
    }
    return out;
}

// The fixed seed makes the run repeat exactly. The palette lists 0 three times in five, so most
// changes turn a pixel dark, and neighbouring cells often share a colour.
TEST(ScreenPainter, ChangeByChangeFramesLeaveTheSameScreenAsOneFullDraw) {
    // GIVEN pictures that change a few random pixels at a time, from a palette small enough that cells
    // often keep a colour of the cell before (where the painter leaves the terminal's colours as they are)
    std::mt19937 random(7);
    const uint8_t palette[] = {0, 0, 0, 90, 255};
    for (const TerminalSize size : {TerminalSize{306, 47}, TerminalSize{213, 60}, TerminalSize{80, 36}}) {
        SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows);
        PainterFixture incremental(size);
        FrontPicture front{};
        BackPicture back{};
        // 30 frames, each after 40 random changes to each picture, for each of the three sizes.
        for (int step = 0; step < 30; ++step) {
            for (int n = 0; n < 40; ++n) {
                front[random() % front.size()] = palette[random() % 5];
                back[random() % back.size()] = palette[random() % 5];
            }
            incremental.terminal.feed(incremental.painter.frame(front, back));
        }
        // THEN the screen is what a fresh painter draws of the last pictures
        PainterFixture fresh(size);
        fresh.terminal.feed(fresh.painter.frame(front, back));
        EXPECT_EQ(picture_pixels(incremental.terminal, incremental.painter.layout()),
                  picture_pixels(fresh.terminal, fresh.painter.layout()));
    }
}

// 60×20 is below the smallest layout, so row 1 carries the notice and the log region starts at row
// 2.
TEST(ScreenPainter, TooSmallATerminalGetsANoticeAndTheLogBelowIt) {
    PainterFixture f({60, 20});
    EXPECT_FALSE(f.painter.layout().fits);
    EXPECT_NE(f.terminal.text(1).find("Panels need 80x36 (terminal is 60x20); log only."), std::string::npos)
        << f.terminal.text(1);
    EXPECT_EQ(f.terminal.region_top(), 2);
    EXPECT_EQ(f.terminal.region_bottom(), 20);
    EXPECT_EQ(f.terminal.row(), 2);
    FrontPicture front{};
    set_led(front, 0, 0, {255, 255, 255});
    // While the pictures do not fit, every frame is empty, whatever the pictures hold.
    EXPECT_EQ(f.painter.frame(front, BackPicture{}), "");

    // Growing the terminal brings the pictures.
    f.terminal = VirtualTerminal(80, 36);
    f.terminal.feed(f.painter.begin({80, 36}, ScreenPainter::Start::Resized));
    f.terminal.feed(f.painter.frame(front, BackPicture{}));
    EXPECT_EQ(f.terminal.pixels(f.painter.layout().front_row, 1).first, (Rgb{255, 255, 255}));
}

TEST(ScreenPainter, RestoreGivesTheWholeScreenBackWithTheCursorShown) {
    PainterFixture f({80, 36});
    // After the restore the region is the whole screen again, and the cursor is shown on the last
    // row, column 1.
    f.terminal.feed(std::string(screen_restore_sequence()));
    EXPECT_TRUE(f.terminal.cursor_visible());
    EXPECT_EQ(f.terminal.region_top(), 1);
    EXPECT_EQ(f.terminal.region_bottom(), 36);
    EXPECT_EQ(f.terminal.row(), 36);
    EXPECT_EQ(f.terminal.column(), 1);
}

} // namespace
} // namespace sim
