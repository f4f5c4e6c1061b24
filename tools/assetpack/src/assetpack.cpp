// SPDX-License-Identifier: Apache-2.0
// assetpack: builds the device's asset pack (images, animations and sounds) from the sources in this
// folder, laid out as the card's /ext volume. A host build tool; see README.md for the source formats.
//
//   assetpack --images DIR --out DIR
//
// DIR of --images holds pixel maps as <app>/<name>_<W>x<H>.txt; animations, sounds and the images drawn
// with text are code in content/. A file whose bytes did not change is not written again.

#include "pack.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace assetpack;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "assetpack: %s\n", message.c_str());
    std::exit(1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    if (fs::exists(path, error) && fs::file_size(path, error) == bytes.size() && read_file(path) == bytes) {
        return;
    }
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        fail("cannot write " + path.string());
    }
}

// "<name>_<W>x<H>" gives the size; false when the name carries none.
bool size_from_name(const std::string& stem, int* w, int* h) {
    static const std::regex kSize(".*_([0-9]+)x([0-9]+)");
    std::smatch m;
    if (!std::regex_match(stem, m, kSize)) {
        return false;
    }
    *w = std::stoi(m[1]);
    *h = std::stoi(m[2]);
    return *w > 0 && *h > 0;
}

} // namespace

int main(int argc, char** argv) {
    fs::path images_dir, out_dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--images") {
            images_dir = argv[i + 1];
        } else if (arg == "--out") {
            out_dir = argv[i + 1];
        } else {
            fail("unknown option " + arg);
        }
    }
    if (images_dir.empty() || out_dir.empty()) {
        fail("usage: assetpack --images DIR --out DIR");
    }

    std::set<std::string> written;
    auto claim = [&](const std::string& path) {
        if (!written.insert(path).second) {
            fail(path + " has two sources");
        }
    };

    std::vector<fs::path> maps;
    for (const auto& entry : fs::recursive_directory_iterator(images_dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".txt") {
            maps.push_back(entry.path());
        }
    }
    for (const fs::path& source : maps) {
        const fs::path relative = fs::relative(source, images_dir);
        const std::string app = relative.parent_path().string();
        const std::string stem = source.stem().string();
        int w = 0, h = 0;
        if (app.empty() || app.find('/') != std::string::npos || !size_from_name(stem, &w, &h)) {
            fail(relative.string() + ": a pixel map is <app>/<name>_<W>x<H>.txt");
        }
        Picture picture;
        std::string error;
        if (!parse_pixel_map(read_file(source), w, h, &picture, &error)) {
            fail(relative.string() + ": " + error);
        }
        const std::string path = "apps_assets/" + app + "/images/" + stem + ".bin";
        claim(path);
        write_file(out_dir / path, encode_bin(picture));
    }

    std::vector<ImageSpec> images;
    add_drawn_images(images);
    for (const ImageSpec& spec : images) {
        claim(spec.path);
        Picture picture(spec.w, spec.h);
        spec.draw(picture);
        write_file(out_dir / spec.path, encode_bin(picture));
    }

    std::vector<AnimationSpec> animations;
    add_animations(animations);
    for (const AnimationSpec& spec : animations) {
        claim(spec.path);
        std::string bytes = encode_anim_header(spec);
        for (int frame = 0; frame < spec.frames; ++frame) {
            Picture picture(spec.w, spec.h, kBlack);
            spec.draw(frame, picture);
            bytes += encode_anim_frame(picture, spec.panel);
        }
        write_file(out_dir / spec.path, bytes);
    }

    std::vector<SoundSpec> sounds;
    add_sounds(sounds);
    for (const SoundSpec& spec : sounds) {
        claim(spec.path);
        write_file(out_dir / spec.path, encode_snd(spec.synth()));
    }

    // Files of earlier builds whose source is gone leave the pack.
    std::vector<fs::path> stale;
    for (const auto& entry : fs::recursive_directory_iterator(out_dir)) {
        if (entry.is_regular_file() && !written.count(fs::relative(entry.path(), out_dir).string())) {
            stale.push_back(entry.path());
        }
    }
    for (const fs::path& path : stale) {
        fs::remove(path);
    }
    return 0;
}
