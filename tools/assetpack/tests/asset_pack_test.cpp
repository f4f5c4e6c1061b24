// SPDX-License-Identifier: Apache-2.0
// The built asset pack, read on a simulated device through the loaders that show and play it, and checked
// against the asset paths the firmware's sources name.
#include "anim_file.h"
#include "graphics/image_dsc.h"

#include "core/memmgr.h"
#include "driver_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every file of the pack, as a path below /ext.
std::vector<std::string> pack_files() {
    // Paths are relative to the pack folder, so they compare directly with the "apps_assets/..."
    // paths in the sources. Sorting keeps the order of checks stable.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(host_test::asset_pack_dir())) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), host_test::asset_pack_dir()).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Width and height from a name ending in _<W>x<H>.
bool size_from_name(const std::string& path, uint32_t* w, uint32_t* h) {
    // Only .bin and .anim names match. Any other name returns false, which the ASSERT in the
    // checks then reports.
    static const std::regex kSize(".*_([0-9]+)x([0-9]+)\\.(bin|anim)");
    std::smatch m;
    if (!std::regex_match(path, m, kSize)) {
        return false;
    }
    *w = static_cast<uint32_t>(std::stoul(m[1]));
    *h = static_cast<uint32_t>(std::stoul(m[2]));
    return true;
}

// The simulated card's factory content is the built pack, so its files appear under /ext.
storage_test::StorageOptions with_pack() {
    storage_test::StorageOptions options;
    options.card.factory_content = host_test::asset_pack_dir();
    return options;
}

// Reads up to `max` bytes of a card file through the storage service; *size gets the file's size.
std::string read_card_file(Storage* storage, const std::string& path, size_t max, uint64_t* size) {
    // If opening fails, the result is empty and *size is left as the caller set it. The file is
    // closed and freed either way, and the close result is ignored.
    File* file = storage_file_alloc(storage);
    std::string bytes;
    if (storage_file_open(file, path.c_str(), FSAM_READ, FSOM_OPEN_EXISTING)) {
        *size = storage_file_size(file);
        // Reads at most `max` bytes. The second resize trims the buffer to what the read returned,
        // so a short read shows up as a shorter string.
        bytes.resize(static_cast<size_t>(std::min<uint64_t>(*size, max)));
        bytes.resize(storage_file_read(file, bytes.data(), bytes.size()));
    }
    (void)storage_file_close(file);
    storage_file_free(file);
    return bytes;
}

void check_animation(Storage* storage, const std::string& path) {
    uint64_t size = 0;
    // Reads only the header, but passes the full file size to the validator so it can compare the
    // two.
    const std::string head = read_card_file(storage, path, ANIM_FILE_HEADER_SIZE, &size);
    ASSERT_EQ(head.size(), ANIM_FILE_HEADER_SIZE) << path;
    AnimFileHeader header;
    anim_file_header_decode(reinterpret_cast<const uint8_t*>(head.data()), &header);
    EXPECT_TRUE(anim_file_header_validate(&header, size)) << path << "\n" << host_test::device_log();
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(size_from_name(path, &w, &h)) << path;
    EXPECT_EQ(header.width, w) << path;
    EXPECT_EQ(header.height, h) << path;
    // The back display is grey; everything else plays on the colour front.
    const bool back = w == 160 && h == 80;
    EXPECT_EQ(header.bytes_per_pixel, back ? 1u : 3u) << path;
    EXPECT_GT(header.fps, 0u) << path;
}

void check_image(const std::string& path) {
    GfxImageDsc dsc = {};
    void* block = nullptr;
    // Goes through the device's .bin loader by its /ext path. A failing ASSERT returns early,
    // before `block` is freed.
    ASSERT_TRUE(gfx_bin_load(path.c_str(), &dsc, &block)) << path << "\n" << host_test::device_log();
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(size_from_name(path, &w, &h)) << path;
    EXPECT_EQ(dsc.w, w) << path;
    EXPECT_EQ(dsc.h, h) << path;
    // Passes as soon as one pixel has non-zero alpha; both loops stop at that pixel.
    bool visible = false;
    for (uint32_t y = 0; y < dsc.h && !visible; ++y) {
        for (uint32_t x = 0; x < dsc.w && !visible; ++x) {
            visible = gfx_image_dsc_get_pixel(&dsc, x, y).a > 0;
        }
    }
    EXPECT_TRUE(visible) << path << " is fully transparent";
    kivo_free(block);
}

void check_sound(Storage* storage, const std::string& path) {
    uint64_t size = 0;
    // Capped at 1 MiB. A larger file reads short and fails the next ASSERT.
    const std::string bytes = read_card_file(storage, path, 1u << 20, &size);
    ASSERT_EQ(bytes.size(), size) << path;
    ASSERT_EQ(size % 2, 0u) << path << ": not whole 16-bit samples";
    // Two bytes per sample at 44100 Hz, matching kSampleRate: 88200 bytes is 1.0 s.
    const double seconds = static_cast<double>(size / 2) / 44100.0;
    EXPECT_GE(seconds, 0.03) << path;
    EXPECT_LE(seconds, 3.0) << path;
    int peak = 0;
    // Rebuilds each signed 16-bit sample from its little-endian byte pair.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    EXPECT_GT(peak, 3000) << path << " is (nearly) silent";
    // encode_snd maps an input of 1.0 to 32767, so any sample at full scale fails here as
    // clipping.
    EXPECT_LT(peak, 32767) << path << " clips";
}

// Each file is checked by its extension, and any other extension is a failure. `kinds` counts
// files per extension so the test can require at least one of each.
TEST(AssetPack, EveryFileLoadsThroughTheDeviceLoaders) {
    const std::vector<std::string> files = pack_files();
    ASSERT_FALSE(files.empty());
    std::map<std::string, int> kinds;
    storage_test::run_with_storage(
        [&](Storage* storage) {
            // Initialised before any file is checked and deinitialised after the last one.
            lv_storage_driver_init();
            for (const std::string& relative : files) {
                const std::string path = "/ext/" + relative;
                const std::string ext = fs::path(relative).extension().string();
                ++kinds[ext];
                if (ext == ".anim") {
                    check_animation(storage, path);
                } else if (ext == ".bin") {
                    check_image(path);
                } else if (ext == ".snd") {
                    check_sound(storage, path);
                } else {
                    ADD_FAILURE() << path << ": not a kind of asset";
                }
            }
            lv_storage_driver_deinit();
        },
        with_pack());
    EXPECT_GT(kinds[".anim"], 0);
    EXPECT_GT(kinds[".bin"], 0);
    EXPECT_GT(kinds[".snd"], 0);
}

// The frame ranges that the players ask for must exist in the files (a range beyond the last frame is
// clamped silently on the device, so a short file would only show as a wrong picture).
TEST(AssetPack, AnimationsHoldTheFramesTheirPlayersUse) {
    // Each min_frames is the highest frame index its player uses plus one; for example, a loop
    // over 90..329 needs 330.
    struct Case {
        const char* path;
        uint32_t min_frames;
    };
    const Case cases[] = {
        {"apps_assets/vorn/animations/start_menu_31x16.anim", 260}, // 2 entries of 120 idle + 10 moving
        {"apps_assets/custom/animations/start_menu_31x16.anim", 260},
        {"apps_assets/power_on/animations/front_power_on_72x16.anim", 330}, // loops 90..329
        {"apps_assets/power_on/animations/back_power_on_160x80.anim", 330},
        {"apps_assets/vorn/animations/vorn_waiting_72x16.anim", 186}, // 0..179 waiting, 180..185 pressed
        {"apps_assets/vorn/animations/rest_waiting_72x16.anim", 186},
        {"apps_assets/vorn/animations/finish_waiting_72x16.anim", 186},
        {"apps_assets/vorn/animations/progress_bar_vorn_71x1.anim", 60}, // 0..59 on each move
        {"apps_assets/vorn/animations/progress_bar_rest_71x1.anim", 60},
        {"apps_assets/desktop/animations/hosizontal_mask_transition_72x16.anim", 20}, // down 0..9, up 10..19
        {"apps_assets/apps_menu/animations/apps_menu_front_13x13.anim", 68}, // enter 0..59, exit 60..67
        {"apps_assets/gui/animations/wave_invitation_72x16.anim", 31},       // bounce table up to 30
    };
    for (const Case& c : cases) {
        std::ifstream in(fs::path(host_test::asset_pack_dir()) / c.path, std::ios::binary);
        uint8_t head[ANIM_FILE_HEADER_SIZE] = {};
        // Reads the header straight from the host folder rather than through the simulated card.
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(head), sizeof head)) << c.path;
        AnimFileHeader header;
        anim_file_header_decode(head, &header);
        EXPECT_GE(header.frame_count, c.min_frames) << c.path;
    }
}

// String literals of the sources that name a card asset: full /ext paths, and "/assets/..." paths of an
// application's own folder (the application is the folder the source lives in).
TEST(AssetPack, PathsNamedInTheSourcesAreInThePack) {
    // kExt captures the path after "/ext/". kOwn captures the "<kind>/<name>" part after
    // "/assets/".
    static const std::regex kExt("\"/ext/(apps_assets/[A-Za-z0-9_./-]+\\.(bin|anim|snd))\"");
    static const std::regex kOwn("\"/assets/((animations|images|sounds)/[A-Za-z0-9_./-]+)\"");
    // The application is the folder directly below applications/<group>/. Sources under lib never
    // match this pattern.
    static const std::regex kAppFolder("applications/(main|system|settings|debug)/([^/]+)/.*");
    const fs::path root = VORN_SOURCE_DIR;
    std::set<std::string> pack;
    for (const std::string& file : pack_files()) {
        pack.insert(file);
    }
    size_t named = 0;
    for (const char* top : {"applications", "lib"}) {
        for (auto it = fs::recursive_directory_iterator(root / top); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->is_directory() && it->path().filename() == "tests") {
                // Stops the iterator from descending into any folder named "tests".
                it.disable_recursion_pending(); // tests write their own fixture files
                continue;
            }
            const std::string ext = it->path().extension().string();
            // Only .cpp, .h and .c files are scanned.
            if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) {
                continue;
            }
            std::ifstream in(it->path());
            std::ostringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            // Made relative to the source root so it starts with "applications/" or "lib/", which
            // is the form kAppFolder expects.
            const std::string where = fs::relative(it->path(), root).string();
            for (std::sregex_iterator m(source.begin(), source.end(), kExt), end; m != end; ++m) {
                ++named;
                EXPECT_TRUE(pack.count((*m)[1])) << where << " names /ext/" << (*m)[1] << ", not in the pack";
            }
            for (std::sregex_iterator m(source.begin(), source.end(), kOwn), end; m != end; ++m) {
                ++named;
                std::smatch app;
                if (!std::regex_match(where, app, kAppFolder)) {
                    ADD_FAILURE() << where << " names /assets/" << (*m)[1]
                                  << " outside an application's folder";
                    continue;
                }
                // For example, applications/main/vorn/x.cpp naming "/assets/images/a_8x8.bin"
                // resolves to apps_assets/vorn/images/a_8x8.bin.
                const std::string path = "apps_assets/" + app[2].str() + "/" + (*m)[1].str();
                EXPECT_TRUE(pack.count(path))
                    << where << " names /assets/" << (*m)[1] << " (" << path << "), not in the pack";
            }
        }
    }
    // Fails if the scan matched nothing at all. Without this, broken regexes or a wrong root would
    // let the test pass with nothing checked.
    EXPECT_GT(named, 0u) << "the scan found no asset path at all";
}

} // namespace
