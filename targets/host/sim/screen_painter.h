// SPDX-License-Identifier: Apache-2.0
#pragma once

// The bytes that show both panel pictures on a 24-bit colour terminal. Each character cell shows two
// pixel rows: the upper half block "▀" in the foreground colour over the background colour (a space when
// both are the same). The pictures sit at the top of the terminal; the rows below them are a scroll region
// for the log, so log lines scroll without touching the pictures. A frame saves the cursor (which stays in
// the log region), draws only the cells that changed and puts the cursor back, so a log line written
// before or after it lands where it would have without the pictures.
//
// The layout is the largest that leaves the log at least kMinLogRows rows, in this order of preference:
// the back panel pixel for pixel (160 × 40 cells) before the back halved (80 × 20, each cell averaging
// 2 × 2 pixels of a half); for the front, each LED a dot with dark gaps on both sides (144 × 16), then with
// gaps between rows only (72 × 16), then two LED rows a cell without gaps (72 × 8); the panels side by side
// before one above the other. A terminal too small for any layout gets a notice on its top row and the log
// below it.
//
// Pure: no terminal is touched here; the simulator's screen thread writes what this returns.

#include "panel_view.h"
#include "panel_look.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr int kMinLogRows = 5;

struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

enum class FrontStyle : uint8_t { Dots, RowGaps, Compact };
enum class BackStyle : uint8_t { Full, Half };
enum class Arrangement : uint8_t { SideBySide, Stacked };

struct ScreenLayout {
    bool fits = false; // false: no layout fits; only the notice and the log
    FrontStyle front = FrontStyle::Dots;
    BackStyle back = BackStyle::Full;
    Arrangement arrangement = Arrangement::SideBySide;
    // Top-left cell of each picture, 1-based as the terminal counts.
    int front_row = 0, front_column = 0;
    int back_row = 0, back_column = 0;
    int log_top = 1; // first row of the log region, which runs to the last row
};

// Picture sizes in cells.
TerminalSize front_cells(FrontStyle style);
TerminalSize back_cells(BackStyle style);

ScreenLayout choose_layout(TerminalSize terminal);

class ScreenPainter {
  public:
    enum class Start : uint8_t { Fresh, Resized };

    // The bytes that prepare a terminal of `size` (Fresh: the earlier content scrolled away first, so it
    // stays in the terminal's history; Resized: the screen cleared): cursor hidden, labels, scroll region,
    // cursor at the top of the log region. The next frame draws every cell.
    std::string begin(TerminalSize size, Start start);
    // The bytes that bring the terminal's pictures up to these; empty when no cell changed (or no layout
    // fits).
    std::string frame(const host::FrontPicture& front, const host::BackPicture& back);
    const ScreenLayout& layout() const { return m_layout; }

  private:
    struct Cell {
        Rgb top;
        Rgb bottom;
        bool operator==(const Cell&) const = default;
    };
    struct Shown {
        std::vector<Cell> cells;
        TerminalSize size;
        int row = 0, column = 0;
    };

    struct Pen;

    void fill_front(const host::FrontPicture& picture, std::vector<Cell>& cells) const;
    void fill_back(const host::BackPicture& picture, std::vector<Cell>& cells) const;
    static void emit(std::string& out, const std::vector<Cell>& now, Shown& shown, bool full, Pen& pen);

    ScreenLayout m_layout;
    Shown m_front;
    Shown m_back;
    bool m_full = true;
};

// What gives the terminal back its ordinary state: colours reset, scroll region the whole screen, cursor
// shown, on the last row after a line break (the pictures and the log stay on the screen above it).
std::string_view screen_restore_sequence();

} // namespace sim
