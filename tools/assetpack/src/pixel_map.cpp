// SPDX-License-Identifier: Apache-2.0
// Pixel map sources: rows of palette letters, with a shared default palette that a file may extend.
#include "pack.h"

#include <cctype>
#include <map>
#include <sstream>

namespace assetpack {

namespace {

// Built once, on the first call. '.' maps to transparent black. parse_pixel_map copies this table,
// so a file's palette lines can add or replace letters without touching other files.
const std::map<char, Rgba>& default_palette() {
    static const std::map<char, Rgba> p = {
        {'.', Rgba{}},        {'#', kWhite},        {'k', kBlack},        {'r', kWorkDeep},
        {'R', kWorkRed},      {'t', kWorkTrough},   {'g', kRestDeep},     {'G', kRestGreen},
        {'u', kRestTrough},   {'s', kSlate},        {'1', rgb(0x1A1A1A)}, {'2', rgb(0x333333)},
        {'3', rgb(0x4D4D4D)}, {'4', rgb(0x666666)}, {'5', rgb(0x808080)}, {'6', rgb(0x999999)},
        {'7', rgb(0xB3B3B3)}, {'8', rgb(0xCCCCCC)}, {'9', rgb(0xE6E6E6)}, {'y', rgb(0xFFC400)},
        {'b', rgb(0x2E8BFF)}, {'c', rgb(0x40E0FF)}, {'o', rgb(0xFF7A00)},
    };
    return p;
}

// Accepts '#' followed by 6 or 8 characters. Every character is checked as a hex digit before
// stoul runs, so stoul never sees bad input. The first six digits give RGB; the last two, when
// present, give alpha, which otherwise defaults to 255.
bool parse_colour(const std::string& hex, Rgba* out) {
    if ((hex.size() != 7 && hex.size() != 9) || hex[0] != '#') {
        return false;
    }
    for (size_t i = 1; i < hex.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(hex[i]))) {
            return false;
        }
    }
    const uint32_t v = static_cast<uint32_t>(std::stoul(hex.substr(1, 6), nullptr, 16));
    const uint8_t a = hex.size() == 9 ? static_cast<uint8_t>(std::stoul(hex.substr(7, 2), nullptr, 16)) : 255;
    *out = rgb(v, a);
    return true;
}

} // namespace

// Lines are handled in order, so a palette line only affects the rows after it. The picture starts
// transparent, and *out is written only on success.
bool parse_pixel_map(const std::string& text, int w, int h, Picture* out, std::string* error) {
    std::map<char, Rgba> palette = default_palette();
    Picture p(w, h);
    std::istringstream in(text);
    std::string line;
    int row = 0;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        // Blank lines and "//" comments are not counted as rows, but they still advance line_no,
        // so error messages point at the real line.
        if (line.empty() || line.rfind("//", 0) == 0) {
            continue;
        }
        // The letter must be exactly one character and may redefine a default letter. For example,
        // ": r #FF0000" changes 'r' for the rows that follow.
        if (line[0] == ':') { // ": X #RRGGBB[AA]"
            std::istringstream fields(line.substr(1));
            std::string letter, colour;
            Rgba c;
            if (!(fields >> letter >> colour) || letter.size() != 1 || !parse_colour(colour, &c)) {
                *error = "line " + std::to_string(line_no) +
                         ": a palette line reads ': X #RRGGBB' or ': X #RRGGBBAA'";
                return false;
            }
            palette[letter[0]] = c;
            continue;
        }
        // Checked before the width, so a surplus row is reported as surplus whatever its length.
        if (row >= h) {
            *error = "line " + std::to_string(line_no) + ": more than " + std::to_string(h) + " rows";
            return false;
        }
        // The row length must equal W from the file name: a file named x_8x4 needs exactly 8
        // characters per row.
        if (static_cast<int>(line.size()) != w) {
            *error = "line " + std::to_string(line_no) + ": row of " + std::to_string(line.size()) +
                     " pixels, the name says " + std::to_string(w);
            return false;
        }
        for (int x = 0; x < w; ++x) {
            const auto it = palette.find(line[static_cast<size_t>(x)]);
            if (it == palette.end()) {
                *error = "line " + std::to_string(line_no) + ": '" + line[static_cast<size_t>(x)] +
                         "' is not in the palette";
                return false;
            }
            // The row index is counted only over pixel rows. In an 8-wide map, the fourth pixel
            // row, third letter lands at px[3 × 8 + 2].
            p.px[static_cast<size_t>(row * w + x)] = it->second;
        }
        ++row;
    }
    // Too few rows is caught here, after reading everything; for example, 15 rows in a _16x16 file
    // fails.
    if (row != h) {
        *error = std::to_string(row) + " rows, the name says " + std::to_string(h);
        return false;
    }
    *out = std::move(p);
    return true;
}

} // namespace assetpack
