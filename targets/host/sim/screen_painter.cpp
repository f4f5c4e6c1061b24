// SPDX-License-Identifier: Apache-2.0
#include "screen_painter.h"

#include <array>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace sim {

namespace {

using host::kBackPanelHeight;
using host::kBackPanelWidth;
using host::kFrontPanelHeight;
using host::kFrontPanelWidth;

constexpr std::string_view kUpperHalf = "\xe2\x96\x80"; // ▀
constexpr std::string_view kRule = "\xe2\x94\x80";      // ─
constexpr int kGap = 2;                                 // columns between the panels side by side

// One way to draw the panels: how the front is styled, how the back is styled, and where they sit
// relative to each other.
struct Candidate {
    FrontStyle front;
    BackStyle back;
    Arrangement arrangement;
};

// Best first: the back in full before the front's gaps, a better front before the arrangement. Layouts
// that need the same room as one listed before them are left out.
constexpr std::array kCandidates = {
    Candidate{FrontStyle::Dots, BackStyle::Full, Arrangement::SideBySide},
    Candidate{FrontStyle::Dots, BackStyle::Full, Arrangement::Stacked},
    Candidate{FrontStyle::RowGaps, BackStyle::Full, Arrangement::SideBySide},
    Candidate{FrontStyle::Compact, BackStyle::Full, Arrangement::Stacked},
    Candidate{FrontStyle::Dots, BackStyle::Half, Arrangement::SideBySide},
    Candidate{FrontStyle::Dots, BackStyle::Half, Arrangement::Stacked},
    Candidate{FrontStyle::RowGaps, BackStyle::Half, Arrangement::SideBySide},
    Candidate{FrontStyle::RowGaps, BackStyle::Half, Arrangement::Stacked},
    Candidate{FrontStyle::Compact, BackStyle::Half, Arrangement::Stacked},
};

// The layout of a candidate at the top of the terminal; log_top is the row after the rule below it.
ScreenLayout place(const Candidate& candidate, TerminalSize* needed) {
    // Row 1 holds the labels, so the pictures start on row 2. Side by side, a 10x4 front and an
    // 8x6 back give back_column 13, 20 columns and picture_rows 7 (a label row plus the taller
    // picture). The rule then sits on row 8, log_top is 9, and the rows needed are 8 plus
    // kMinLogRows. Stacked, the same panels put the back label on row 6 and the back picture on
    // row 7, which gives picture_rows 12 and log_top 14.
    ScreenLayout layout;
    layout.front = candidate.front;
    layout.back = candidate.back;
    layout.arrangement = candidate.arrangement;
    const TerminalSize front = front_cells(candidate.front);
    const TerminalSize back = back_cells(candidate.back);
    int picture_rows = 0;
    // Each picture has a label row above it.
    if (candidate.arrangement == Arrangement::SideBySide) {
        layout.front_row = layout.back_row = 2;
        layout.front_column = 1;
        layout.back_column = front.columns + kGap + 1;
        needed->columns = front.columns + kGap + back.columns;
        picture_rows = 1 + std::max(front.rows, back.rows);
    } else {
        layout.front_row = 2;
        layout.back_row = front.rows + 3;
        layout.front_column = layout.back_column = 1;
        needed->columns = std::max(front.columns, back.columns);
        picture_rows = 2 + front.rows + back.rows;
    }
    layout.log_top = picture_rows + 2;
    needed->rows = picture_rows + 1 + kMinLogRows;
    return layout;
}

void cursor_to(std::string& out, int row, int column) {
    char text[24];
    // Uses ANSI cursor positioning, with 1-based row and column.
    std::snprintf(text, sizeof(text), "\x1b[%d;%dH", row, column);
    out += text;
}

// Text clipped to the columns left from `column` (ASCII only).
void label(std::string& out, int row, int column, int columns, std::string_view text) {
    // Only columns - column + 1 characters fit: with 80 columns, a label at column 75 keeps 6. The
    // text is drawn dim and the attributes are reset afterwards.
    if (column > columns) {
        return;
    }
    cursor_to(out, row, column);
    out += "\x1b[2m";
    out += text.substr(0, static_cast<size_t>(columns - column + 1));
    out += "\x1b[0m";
}

void colour(std::string& out, int ground, Rgb rgb) {
    char text[24];
    // Writes only the parameters of a 24-bit colour attribute (38 sets the foreground, 48 the
    // background); the caller wraps them in the escape and the final 'm'.
    std::snprintf(text, sizeof(text), "%d;2;%u;%u;%u", ground, rgb.r, rgb.g, rgb.b);
    out += text;
}

Rgb grey(uint8_t level) {
    return {level, level, level};
}

const uint8_t* front_pixel(const host::FrontPicture& picture, int x, int y) {
    // Pixels are three bytes each, stored row by row.
    return &picture[static_cast<size_t>(y * kFrontPanelWidth + x) * 3];
}

uint8_t back_pixel(const host::BackPicture& picture, int x, int y) {
    return picture[static_cast<size_t>(y * kBackPanelWidth + x)];
}

uint8_t back_average(const host::BackPicture& picture, int x, int y) {
    const int sum = back_pixel(picture, x, y) + back_pixel(picture, x + 1, y) +
                    back_pixel(picture, x, y + 1) + back_pixel(picture, x + 1, y + 1);
    // Averages a 2x2 block and rounds to nearest with +2: values 1, 2, 2, 2 sum to 7, and (7+2)/4
    // gives 2.
    return static_cast<uint8_t>((sum + 2) / 4);
}

} // namespace

// What the terminal's colours are set to while a frame is written; unknown at its start.
struct ScreenPainter::Pen {
    // nullopt means the colour is unknown, so the first cell of a frame always sets it.
    std::optional<Rgb> foreground;
    std::optional<Rgb> background;
};

TerminalSize front_cells(FrontStyle style) {
    switch (style) {
    case FrontStyle::Dots:
        // Dots uses two columns per LED; Compact reaches the final return and puts two LED rows
        // into each cell.
        return {kFrontPanelWidth * 2, kFrontPanelHeight};
    case FrontStyle::RowGaps:
        return {kFrontPanelWidth, kFrontPanelHeight};
    case FrontStyle::Compact:
        break;
    }
    return {kFrontPanelWidth, kFrontPanelHeight / 2};
}

TerminalSize back_cells(BackStyle style) {
    if (style == BackStyle::Full) {
        // Full puts two pixels one above the other in each cell. Half also averages 2x2 blocks,
        // which halves the columns and quarters the rows.
        return {kBackPanelWidth, kBackPanelHeight / 2};
    }
    return {kBackPanelWidth / 2, kBackPanelHeight / 4};
}

ScreenLayout choose_layout(TerminalSize terminal) {
    // Takes the first candidate in list order that fits. If none fits, it returns a default
    // layout, and callers go by its fits flag.
    for (const Candidate& candidate : kCandidates) {
        TerminalSize needed;
        ScreenLayout layout = place(candidate, &needed);
        if (needed.columns <= terminal.columns && needed.rows <= terminal.rows) {
            layout.fits = true;
            return layout;
        }
    }
    return {};
}

std::string ScreenPainter::begin(TerminalSize size, Start start) {
    m_layout = choose_layout(size);
    // Setting m_full makes the next frame repaint every cell, since the screen is cleared below.
    m_full = true;
    std::string out;
    if (start == Start::Fresh) {
        // Scrolling the earlier content off the screen keeps it in the terminal's history; clearing would
        // not.
        out.append(static_cast<size_t>(std::max(size.rows, 0)), '\n');
    }
    // Resets attributes and the scroll region, hides the cursor, then homes the cursor and clears
    // the screen.
    out += "\x1b[0m\x1b[r\x1b[?25l\x1b[H\x1b[2J";
    if (!m_layout.fits) {
        TerminalSize needed;
        (void)place(kCandidates.back(), &needed);
        char text[160];
        std::snprintf(text, sizeof(text), "Panels need %dx%d (terminal is %dx%d); log only.", needed.columns,
                      needed.rows, size.columns, size.rows);
        label(out, 1, 1, size.columns, text);
        // A scroll region needs two rows; a terminal with fewer simply scrolls the notice away.
        if (size.rows >= 3) {
            char region[32];
            std::snprintf(region, sizeof(region), "\x1b[2;%dr", size.rows);
            out += region;
        }
        // Gives row 2, or row 1 when the terminal has fewer than two rows (or reports zero).
        cursor_to(out, std::min(2, std::max(size.rows, 1)), 1);
        return out;
    }

    const bool half = m_layout.back == BackStyle::Half;
    label(out, m_layout.front_row - 1, m_layout.front_column, size.columns, "front: 72x16 LEDs");
    label(out, m_layout.back_row - 1, m_layout.back_column, size.columns,
          half ? "back: 160x80 OLED, at half size (a larger terminal shows every pixel)"
               : "back: 160x80 OLED");
    cursor_to(out, m_layout.log_top - 1, 1);
    out += "\x1b[2m";
    const std::string_view caption = " log (p: screenshot, Ctrl+C: quit) ";
    // The caption starts at column 3; columns 1 and 2 and every column after the caption get the
    // rule glyph. A caption wider than the terminal is cut at the last column.
    for (int column = 1; column <= size.columns; ++column) {
        const int in_caption = column - 3;
        if (in_caption >= 0 && in_caption < static_cast<int>(caption.size())) {
            out += caption[static_cast<size_t>(in_caption)];
        } else {
            out += kRule;
        }
    }
    out += "\x1b[0m";
    char region[32];
    // Limiting scrolling to log_top and below keeps log output from moving the panels.
    std::snprintf(region, sizeof(region), "\x1b[%d;%dr", m_layout.log_top, size.rows);
    out += region;
    cursor_to(out, m_layout.log_top, 1);

    // The remembered cells are only sized here; their contents do not matter, because m_full
    // forces a full repaint.
    m_front = Shown{{}, front_cells(m_layout.front), m_layout.front_row, m_layout.front_column};
    m_back = Shown{{}, back_cells(m_layout.back), m_layout.back_row, m_layout.back_column};
    m_front.cells.resize(static_cast<size_t>(m_front.size.columns * m_front.size.rows));
    m_back.cells.resize(static_cast<size_t>(m_back.size.columns * m_back.size.rows));
    return out;
}

// Returns an empty string when the panels do not fit or nothing changed. A fresh Pen is used for
// every frame and shared by both panels, so colours carry over from the front to the back.
std::string ScreenPainter::frame(const host::FrontPicture& front, const host::BackPicture& back) {
    if (!m_layout.fits) {
        return {};
    }
    std::vector<Cell> front_now(m_front.cells.size());
    std::vector<Cell> back_now(m_back.cells.size());
    fill_front(front, front_now);
    fill_back(back, back_now);
    std::string body;
    Pen pen;
    emit(body, front_now, m_front, m_full, pen);
    emit(body, back_now, m_back, m_full, pen);
    m_full = false;
    if (body.empty()) {
        return {};
    }
    // Save and restore the cursor (and its colours) around the drawing: it belongs to the log region.
    return "\x1b"
           "7" +
           body +
           "\x1b[0m\x1b"
           "8";
}

// In Dots, even column x shows LED x/2 (x=4 shows LED 2) and odd columns are black. In Compact,
// cell row y shows LED rows 2y and 2y+1.
void ScreenPainter::fill_front(const host::FrontPicture& picture, std::vector<Cell>& cells) const {
    const int columns = front_cells(m_layout.front).columns;
    const Rgb black;
    for (size_t i = 0; i < cells.size(); ++i) {
        const int x = static_cast<int>(i) % columns;
        const int y = static_cast<int>(i) / columns;
        switch (m_layout.front) {
        case FrontStyle::Dots:
            // The LED in the left cell's upper half; the lower half and the right cell are the gaps.
            cells[i] =
                x % 2 == 0 ? Cell{led_look(front_pixel(picture, x / 2, y)), black} : Cell{black, black};
            break;
        case FrontStyle::RowGaps:
            cells[i] = Cell{led_look(front_pixel(picture, x, y)), black};
            break;
        case FrontStyle::Compact:
            cells[i] =
                Cell{led_look(front_pixel(picture, x, 2 * y)), led_look(front_pixel(picture, x, 2 * y + 1))};
            break;
        }
    }
}

void ScreenPainter::fill_back(const host::BackPicture& picture, std::vector<Cell>& cells) const {
    const int columns = back_cells(m_layout.back).columns;
    for (size_t i = 0; i < cells.size(); ++i) {
        const int x = static_cast<int>(i) % columns;
        const int y = static_cast<int>(i) / columns;
        if (m_layout.back == BackStyle::Full) {
            // Each cell takes pixel rows 2y and 2y+1 in Full. In Half, its top is the 2x2 average
            // starting at row 4y and its bottom the one starting at row 4y+2.
            cells[i] = Cell{grey(back_pixel(picture, x, 2 * y)), grey(back_pixel(picture, x, 2 * y + 1))};
        } else {
            cells[i] = Cell{grey(back_average(picture, 2 * x, 4 * y)),
                            grey(back_average(picture, 2 * x, 4 * y + 2))};
        }
    }
}

// Unchanged cells are skipped unless `full` is set. Consecutive changed cells in a row need only
// one cursor move, since the terminal advances after each character. `shown` is updated to what
// was written.
void ScreenPainter::emit(std::string& out, const std::vector<Cell>& now, Shown& shown, bool full, Pen& pen) {
    const int columns = shown.size.columns;
    for (int y = 0; y < shown.size.rows; ++y) {
        bool in_run = false;
        for (int x = 0; x < columns; ++x) {
            const size_t i = static_cast<size_t>(y * columns + x);
            const Cell& cell = now[i];
            if (!full && cell == shown.cells[i]) {
                in_run = false;
                continue;
            }
            if (!in_run) {
                cursor_to(out, shown.row + y, shown.column + x);
                in_run = true;
            }
            // When top and bottom match, a space in the background colour is enough, and the
            // foreground is left alone. Otherwise an upper-half block draws the top in the
            // foreground and the bottom in the background, both in one escape joined by ';'.
            const bool solid = cell.top == cell.bottom;
            const bool set_foreground = !solid && pen.foreground != cell.top;
            const bool set_background = pen.background != cell.bottom;
            if (set_foreground || set_background) {
                out += "\x1b[";
                if (set_foreground) {
                    colour(out, 38, cell.top);
                    pen.foreground = cell.top;
                }
                if (set_background) {
                    if (set_foreground) {
                        out += ';';
                    }
                    colour(out, 48, cell.bottom);
                    pen.background = cell.bottom;
                }
                out += 'm';
            }
            if (solid) {
                out += ' ';
            } else {
                out += kUpperHalf;
            }
            shown.cells[i] = cell;
        }
    }
}

std::string_view screen_restore_sequence() {
    // Resets attributes and the scroll region, shows the cursor again, and moves it to the start
    // of a fresh line near the bottom.
    return "\x1b[0m\x1b[r\x1b[?25h\x1b[999;1H\r\n";
}

} // namespace sim
