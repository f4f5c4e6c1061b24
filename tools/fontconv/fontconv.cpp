// SPDX-License-Identifier: Apache-2.0
// fontconv: builds the firmware's 1-bit font tables from bitmap fonts (PCF/BDF through FreeType) and from
// glyphs drawn by hand in text files. A host build tool; its output is a C++ source with one GfxFont.
//
//   fontconv --config FONT.font --font-dir DIR --glyph-dir DIR --out FILE.cpp
//   fontconv --dump FONTFILE FIRST LAST       prints glyphs with their metrics (for choosing sources)
//
// The configuration, one directive per line ('#' starts a comment):
//   name lv_font_bf_5x7
//   line_height 11
//   base_line 2
//   fallback 0x3F                       code point drawn for missing ones (must be in the font), or 0
//   source ID FILE PACKAGE [OPTIONS]    a bitmap font (FILE relative to --font-dir) from a Debian package
//   glyphs ID FILE [OPTIONS]            a drawn glyph file (relative to --glyph-dir)
//   range FIRST LAST ID [ID...]         each code point from the first listed source that has it
// Options: proportional=N (crop each glyph to its ink, pen at its left edge, advance ink width + N; blank
// glyphs keep their advance), shift_y=N (moves glyphs up by N), space=N (advance of U+0020).
//
// A glyph file holds blocks like
//   glyph U+25B6 advance 6 offset 0 1   (offset: left edge from the pen, bottom edge above the base line)
//   #...
//   ##..
// with one text row per pixel row, top first, '#' set and '.' clear; a blank line ends a glyph and lines
// starting with ';' are comments.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "fontconv: %s\n", message.c_str());
    // _Exit: the process ends here on purpose, with FreeType objects still open.
    std::fflush(stderr);
    std::_Exit(1);
}

struct Glyph {
    int advance = 0;
    int ofs_x = 0; // left edge relative to the pen
    int ofs_y = 0; // bottom edge above the base line
    int width = 0;
    int height = 0;
    std::vector<std::vector<bool>> rows; // top row first
};

struct SourceOptions {
    int proportional = -1; // -1: keep the font's own advances
    int shift_y = 0;
    int space = -1;
};

// Crops blank rows and columns, keeping the pixels where they are on screen.
void crop(Glyph& glyph) {
    int top = 0, bottom = glyph.height - 1, left = 0, right = glyph.width - 1;
    auto row_blank = [&](int y) {
        for (int x = 0; x < glyph.width; x++) {
            if (glyph.rows[y][x]) {
                return false;
            }
        }
        return true;
    };
    auto column_blank = [&](int x) {
        for (int y = 0; y < glyph.height; y++) {
            if (glyph.rows[y][x]) {
                return false;
            }
        }
        return true;
    };
    while (top <= bottom && row_blank(top)) {
        top++;
    }
    if (top > bottom) {
        glyph.rows.clear();
        glyph.width = glyph.height = glyph.ofs_x = glyph.ofs_y = 0;
        return;
    }
    while (row_blank(bottom)) {
        bottom--;
    }
    while (column_blank(left)) {
        left++;
    }
    while (column_blank(right)) {
        right--;
    }
    std::vector<std::vector<bool>> rows;
    for (int y = top; y <= bottom; y++) {
        rows.emplace_back(glyph.rows[y].begin() + left, glyph.rows[y].begin() + right + 1);
    }
    glyph.ofs_x += left;
    glyph.ofs_y += glyph.height - 1 - bottom;
    glyph.width = right - left + 1;
    glyph.height = bottom - top + 1;
    glyph.rows = std::move(rows);
}

class Source {
  public:
    virtual ~Source() = default;
    virtual bool get(uint32_t code_point, Glyph& glyph) = 0;
    SourceOptions options;
};

class FreeTypeSource : public Source {
  public:
    FreeTypeSource(FT_Library library, const std::string& path) {
        if (FT_New_Face(library, path.c_str(), 0, &m_face) != 0) {
            die("cannot read the font " + path);
        }
        if (m_face->num_fixed_sizes > 0 && FT_Select_Size(m_face, 0) != 0) {
            die("cannot select the bitmap size of " + path);
        }
        // Fonts without a Unicode map (a few old X fonts) are read through their own map, which agrees
        // with Unicode on ASCII; only ASCII is taken from them.
        if (FT_Select_Charmap(m_face, FT_ENCODING_UNICODE) != 0) {
            if (m_face->num_charmaps == 0 || FT_Set_Charmap(m_face, m_face->charmaps[0]) != 0) {
                die("the font " + path + " has no character map");
            }
            m_ascii_only = true;
        }
    }
    ~FreeTypeSource() override { FT_Done_Face(m_face); }
    FreeTypeSource(const FreeTypeSource&) = delete;
    FreeTypeSource& operator=(const FreeTypeSource&) = delete;

    bool get(uint32_t code_point, Glyph& glyph) override {
        if ((m_ascii_only && code_point > 0x7E) || FT_Get_Char_Index(m_face, code_point) == 0) {
            return false;
        }
        if (FT_Load_Char(m_face, code_point, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            return false;
        }
        const FT_GlyphSlot slot = m_face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows != 0) {
            die("not a 1-bit bitmap font");
        }
        glyph = Glyph{};
        glyph.advance = static_cast<int>(slot->advance.x >> 6);
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        glyph.ofs_x = slot->bitmap_left;
        glyph.ofs_y = slot->bitmap_top - glyph.height;
        for (int y = 0; y < glyph.height; y++) {
            const unsigned char* row = bitmap.buffer + y * bitmap.pitch;
            std::vector<bool> bits(glyph.width);
            for (int x = 0; x < glyph.width; x++) {
                bits[x] = (row[x / 8] & (0x80 >> (x % 8))) != 0;
            }
            glyph.rows.push_back(std::move(bits));
        }
        return true;
    }

    FT_Face face() const { return m_face; }

  private:
    FT_Face m_face = nullptr;
    bool m_ascii_only = false;
};

uint32_t parse_number(const std::string& text, const std::string& where) {
    std::string digits = text;
    int base = 10;
    if (digits.rfind("U+", 0) == 0 || digits.rfind("0x", 0) == 0) {
        digits = digits.substr(2);
        base = 16;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, base);
    if (digits.empty() || *end != '\0') {
        die(where + ": not a number: " + text);
    }
    return static_cast<uint32_t>(value);
}

int parse_int(const std::string& text, const std::string& where) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') {
        die(where + ": not a number: " + text);
    }
    return static_cast<int>(value);
}

class DrawnSource : public Source {
  public:
    explicit DrawnSource(const std::string& path) {
        std::ifstream in(path);
        if (!in) {
            die("cannot read the glyph file " + path);
        }
        std::string line;
        int line_number = 0;
        Glyph* current = nullptr;
        std::string where;
        while (std::getline(in, line)) {
            line_number++;
            where = path + ":" + std::to_string(line_number);
            if (line.empty() || line[0] == ';') {
                current = nullptr;
                continue;
            }
            if (line.rfind("glyph ", 0) == 0) {
                std::istringstream words(line);
                std::string keyword, code, advance_word, advance, offset_word, ofs_x, ofs_y;
                words >> keyword >> code >> advance_word >> advance >> offset_word >> ofs_x >> ofs_y;
                if (advance_word != "advance" || offset_word != "offset" || ofs_y.empty()) {
                    die(where + ": expected 'glyph U+XXXX advance N offset X Y'");
                }
                const uint32_t code_point = parse_number(code, where);
                if (m_glyphs.count(code_point) != 0) {
                    die(where + ": glyph " + code + " drawn twice");
                }
                current = &m_glyphs[code_point];
                current->advance = parse_int(advance, where);
                current->ofs_x = parse_int(ofs_x, where);
                current->ofs_y = parse_int(ofs_y, where);
                continue;
            }
            if (current == nullptr) {
                die(where + ": pixel row outside a glyph");
            }
            std::vector<bool> bits;
            for (char c : line) {
                if (c != '#' && c != '.') {
                    die(where + ": a pixel row holds only '#' and '.'");
                }
                bits.push_back(c == '#');
            }
            if (current->height > 0 && static_cast<int>(bits.size()) != current->width) {
                die(where + ": rows of one glyph must have the same length");
            }
            current->width = static_cast<int>(bits.size());
            current->height++;
            current->rows.push_back(std::move(bits));
        }
    }

    bool get(uint32_t code_point, Glyph& glyph) override {
        auto it = m_glyphs.find(code_point);
        if (it == m_glyphs.end()) {
            return false;
        }
        glyph = it->second;
        return true;
    }

  private:
    std::map<uint32_t, Glyph> m_glyphs;
};

SourceOptions parse_options(const std::vector<std::string>& words, size_t first, const std::string& where) {
    SourceOptions options;
    for (size_t i = first; i < words.size(); i++) {
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos) {
            die(where + ": expected OPTION=VALUE: " + words[i]);
        }
        const std::string key = words[i].substr(0, equals);
        const int value = parse_int(words[i].substr(equals + 1), where);
        if (key == "proportional") {
            options.proportional = value;
        } else if (key == "shift_y") {
            options.shift_y = value;
        } else if (key == "space") {
            options.space = value;
        } else {
            die(where + ": unknown option " + key);
        }
    }
    return options;
}

void apply_options(const SourceOptions& options, uint32_t code_point, Glyph& glyph) {
    crop(glyph);
    glyph.ofs_y += options.shift_y;
    if (options.proportional >= 0 && glyph.width > 0) {
        glyph.ofs_x = 0;
        glyph.advance = glyph.width + options.proportional;
    }
    if (code_point == 0x20 && options.space >= 0) {
        glyph.advance = options.space;
    }
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "U+%04X", value);
    return text;
}

void check_range(int value, int low, int high, const std::string& what) {
    if (value < low || value > high) {
        die(what + " out of range: " + std::to_string(value));
    }
}

int convert(const std::string& config_path, const std::string& font_dir, const std::string& glyph_dir,
            const std::string& out_path) {
    std::ifstream in(config_path);
    if (!in) {
        die("cannot read " + config_path);
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        die("cannot start FreeType");
    }
    std::string name;
    int line_height = -1;
    int base_line = 0;
    uint32_t fallback = 0;
    std::map<std::string, std::unique_ptr<Source>> sources;
    std::vector<std::string> source_notes;
    std::map<uint32_t, Glyph> glyphs;

    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        line_number++;
        const std::string where = config_path + ":" + std::to_string(line_number);
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        std::istringstream stream(line);
        std::vector<std::string> words;
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
        if (words.empty()) {
            continue;
        }
        const std::string& keyword = words[0];
        if (keyword == "name" && words.size() == 2) {
            name = words[1];
        } else if (keyword == "line_height" && words.size() == 2) {
            line_height = parse_int(words[1], where);
        } else if (keyword == "base_line" && words.size() == 2) {
            base_line = parse_int(words[1], where);
        } else if (keyword == "fallback" && words.size() == 2) {
            fallback = parse_number(words[1], where);
        } else if (keyword == "source" && words.size() >= 4) {
            const std::string path = words[2][0] == '/' ? words[2] : font_dir + "/" + words[2];
            if (!std::ifstream(path)) {
                die("the source font " + path + " of " + name + " is missing: install the Debian package " +
                    words[3] + " (listed in tools/debian-packages.txt; ./vorn setup installs it)");
            }
            auto source = std::make_unique<FreeTypeSource>(library, path);
            source->options = parse_options(words, 4, where);
            sources[words[1]] = std::move(source);
            source_notes.push_back(words[1] + ": " + words[2] + " (" + words[3] + ")");
        } else if (keyword == "glyphs" && words.size() >= 3) {
            auto source = std::make_unique<DrawnSource>(glyph_dir + "/" + words[2]);
            source->options = parse_options(words, 3, where);
            sources[words[1]] = std::move(source);
            source_notes.push_back(words[1] + ": glyphs/" + words[2] + " (drawn)");
        } else if (keyword == "range" && words.size() >= 4) {
            const uint32_t first = parse_number(words[1], where);
            const uint32_t last = parse_number(words[2], where);
            if (last < first) {
                die(where + ": range ends before it starts");
            }
            for (uint32_t code_point = first; code_point <= last; code_point++) {
                bool found = false;
                for (size_t i = 3; i < words.size() && !found; i++) {
                    auto it = sources.find(words[i]);
                    if (it == sources.end()) {
                        die(where + ": unknown source " + words[i]);
                    }
                    Glyph glyph;
                    if (it->second->get(code_point, glyph)) {
                        apply_options(it->second->options, code_point, glyph);
                        glyphs[code_point] = std::move(glyph);
                        found = true;
                    }
                }
                if (!found) {
                    die(where + ": no source of " + name + " has " + hex(code_point) +
                        "; draw it in a glyph file");
                }
            }
        } else {
            die(where + ": cannot read: " + line);
        }
    }
    sources.clear();
    FT_Done_FreeType(library);

    if (name.empty() || line_height < 0 || glyphs.empty()) {
        die(config_path + ": name, line_height and at least one range are needed");
    }
    check_range(line_height, 1, 255, "line_height");
    check_range(base_line, -128, 127, "base_line");
    if (fallback != 0 && glyphs.count(fallback) == 0) {
        die(config_path + ": the fallback " + hex(fallback) + " is not in the font");
    }

    // Bitmap, glyph and range tables in code point order.
    std::vector<uint8_t> bitmap;
    std::ostringstream glyph_table, range_table;
    size_t range_count = 0;
    uint32_t range_first = 0, previous = 0;
    size_t range_glyph_index = 0, glyph_index = 0;
    auto close_range = [&](size_t end_index) {
        range_table << "    {0x" << std::hex << range_first << std::dec << ", "
                    << (end_index - range_glyph_index) << ", " << range_glyph_index << "},\n";
        range_count++;
    };
    for (const auto& [code_point, glyph] : glyphs) {
        if (glyph_index == 0 || code_point != previous + 1) {
            if (glyph_index != 0) {
                close_range(glyph_index);
            }
            range_first = code_point;
            range_glyph_index = glyph_index;
        }
        check_range(glyph.advance, 0, 255, hex(code_point) + " advance");
        check_range(glyph.width, 0, 255, hex(code_point) + " width");
        check_range(glyph.height, 0, 255, hex(code_point) + " height");
        check_range(glyph.ofs_x, -128, 127, hex(code_point) + " x offset");
        check_range(glyph.ofs_y, -128, 127, hex(code_point) + " y offset");
        glyph_table << "    {" << bitmap.size() << ", " << glyph.advance << ", " << glyph.width << ", "
                    << glyph.height << ", " << glyph.ofs_x << ", " << glyph.ofs_y << "}, // "
                    << hex(code_point) << "\n";
        for (const auto& row : glyph.rows) {
            for (int x = 0; x < glyph.width; x += 8) {
                uint8_t byte = 0;
                for (int bit = 0; bit < 8 && x + bit < glyph.width; bit++) {
                    if (row[x + bit]) {
                        byte |= static_cast<uint8_t>(0x80 >> bit);
                    }
                }
                bitmap.push_back(byte);
            }
        }
        previous = code_point;
        glyph_index++;
    }
    close_range(glyph_index);
    if (range_count > UINT16_MAX || glyph_index > UINT16_MAX) {
        die(config_path + ": too many glyphs");
    }

    std::ostringstream out;
    const size_t slash = config_path.rfind('/');
    const std::string config_name = slash == std::string::npos ? config_path : config_path.substr(slash + 1);
    out << "// Generated by tools/fontconv from " << config_name << "; do not edit.\n";
    for (const auto& note : source_notes) {
        out << "//   " << note << "\n";
    }
    out << "#include \"lvgl_addons/fonts.h\"\n\nnamespace {\n\nconst uint8_t kBitmap[] = {";
    for (size_t i = 0; i < bitmap.size(); i++) {
        out << (i % 16 == 0 ? "\n    " : " ") << "0x" << std::hex << static_cast<int>(bitmap[i]) << std::dec
            << ",";
    }
    if (bitmap.empty()) {
        out << "0";
    }
    out << "\n};\n\nconst GfxGlyph kGlyphs[] = {\n"
        << glyph_table.str() << "};\n\nconst GfxFontRange kRanges[] = {\n"
        << range_table.str() << "};\n\n} // namespace\n\n";
    out << "const GfxFont " << name << " = {\"" << name << "\", " << line_height << ", " << base_line
        << ", kBitmap, kGlyphs, kRanges, " << range_count << ", 0x" << std::hex << fallback << std::dec
        << "};\n";

    const std::string temporary = out_path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << out.str();
        if (!file) {
            die("cannot write " + temporary);
        }
    }
    if (std::rename(temporary.c_str(), out_path.c_str()) != 0) {
        die("cannot write " + out_path);
    }
    return 0;
}

int dump(const std::string& path, uint32_t first, uint32_t last) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        die("cannot start FreeType");
    }
    {
        FreeTypeSource source(library, path);
        const FT_Face face = source.face();
        std::printf("%s: %s %s, %ld glyphs, size %d px, ascender %d descender %d\n", path.c_str(),
                    face->family_name ? face->family_name : "?", face->style_name ? face->style_name : "?",
                    face->num_glyphs, face->num_fixed_sizes > 0 ? face->available_sizes[0].height : 0,
                    static_cast<int>(face->size->metrics.ascender >> 6),
                    static_cast<int>(face->size->metrics.descender >> 6));
        for (uint32_t code_point = first; code_point <= last; code_point++) {
            Glyph glyph;
            if (!source.get(code_point, glyph)) {
                std::printf("%s missing\n", hex(code_point).c_str());
                continue;
            }
            crop(glyph);
            std::printf("%s advance %d offset %d %d box %dx%d\n", hex(code_point).c_str(), glyph.advance,
                        glyph.ofs_x, glyph.ofs_y, glyph.width, glyph.height);
            for (const auto& row : glyph.rows) {
                std::string text;
                for (bool bit : row) {
                    text += bit ? '#' : '.';
                }
                std::printf("  %s\n", text.c_str());
            }
        }
    }
    FT_Done_FreeType(library);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--dump") {
        return dump(args[1], parse_number(args[2], "first"), parse_number(args[3], "last"));
    }
    std::string config, font_dir = "/usr/share/fonts/X11/misc", glyph_dir = ".", out;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--config") {
            config = args[i + 1];
        } else if (args[i] == "--font-dir") {
            font_dir = args[i + 1];
        } else if (args[i] == "--glyph-dir") {
            glyph_dir = args[i + 1];
        } else if (args[i] == "--out") {
            out = args[i + 1];
        } else {
            die("unknown argument " + args[i]);
        }
    }
    if (config.empty() || out.empty() || args.size() % 2 != 0) {
        std::fprintf(stderr,
                     "usage: fontconv --config FONT.font [--font-dir DIR] [--glyph-dir DIR] --out FILE.cpp\n"
                     "       fontconv --dump FONTFILE FIRST LAST\n");
        return 2;
    }
    return convert(config, font_dir, glyph_dir, out);
}
