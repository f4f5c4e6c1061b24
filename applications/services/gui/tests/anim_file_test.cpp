// SPDX-License-Identifier: Apache-2.0
// The ".anim" header: every check in order, with its log lines, against the file size.

#include "anim_file.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The header every validation case starts from: it passes all checks, and only the file size or
// one edited field decides each case.
constexpr AnimFileHeader kGood = {.magic = 105,
                                  .format_version = 0,
                                  .fps = 25,
                                  .bytes_per_pixel = 3,
                                  .width = 72,
                                  .height = 16,
                                  .frame_count = 4};
// A 28-byte header plus 4 frames of 72 × 16 pixels at 3 bytes each: 28 + 13824 = 13852 bytes, the
// only size accepted for kGood.
constexpr uint64_t kGoodSize = 28 + 4 * 72 * 16 * 3;

// The message parts of the lines logged while `body` ran (each after "[AnimImage] \033[0m").
std::vector<std::string> logged_messages(const std::function<void()>& body) {
    // The device log is read as a whole after the body has run, so lines from earlier runs can
    // also match the marker.
    host_test::run_device(body);
    const std::string log = host_test::device_log();
    const std::string marker = "[AnimImage] \033[0m";
    std::vector<std::string> lines;
    // Each pass starts looking from just after the previous marker, so no marker is counted twice.
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at)) {
        at += marker.size();
        // If no "\r\n" follows, end is npos and substr keeps the rest of the log.
        const size_t end = log.find("\r\n", at);
        lines.push_back(log.substr(at, end - at));
    }
    return lines;
}

TEST(AnimFileTest, Decode_LittleEndianFields) {
    uint8_t bytes[ANIM_FILE_HEADER_SIZE];
    // Bytes 1, 2, 3 and so on mean each 4-byte field reads back as a distinct value, and the
    // expected values show the first byte as the lowest. For example, magic comes from 01 02 03 04
    // and reads as 0x04030201.
    for (uint32_t i = 0; i < ANIM_FILE_HEADER_SIZE; i++) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    AnimFileHeader header;
    anim_file_header_decode(bytes, &header);
    EXPECT_EQ(header.magic, 0x04030201u);
    EXPECT_EQ(header.format_version, 0x08070605u);
    EXPECT_EQ(header.fps, 0x0C0B0A09u);
    EXPECT_EQ(header.bytes_per_pixel, 0x100F0E0Du);
    EXPECT_EQ(header.width, 0x14131211u);
    EXPECT_EQ(header.height, 0x18171615u);
    EXPECT_EQ(header.frame_count, 0x1C1B1A19u);
}

// Each case edits a copy of kGood and offers kGoodSize + size_delta as the file size; an empty
// expect means the header is accepted and nothing is logged, otherwise only the lines of the first
// failing check appear.
TEST(AnimFileTest, Validate_FirstFailureLogged) {
    struct Case {
        const char* name;
        void (*edit)(AnimFileHeader& h);
        int64_t size_delta;
        std::vector<std::string> expect; // empty: accepted
    };
    const Case cases[] = {
        {"good", [](AnimFileHeader&) {}, 0, {}},
        {"fps 100 and L8",
         [](AnimFileHeader& h) {
             // With 1 byte per pixel the frames take 4 × 72 × 16 = 4608 bytes instead of 13824,
             // hence the delta of −2 × 4 × 72 × 16; fps 100 is accepted here while 101 is refused
             // below.
             h.fps = 100;
             h.bytes_per_pixel = 1;
         },
         -2 * 4 * 72 * 16,
         {}},
        {"fps 0", [](AnimFileHeader& h) { h.fps = 0; }, 0, {}},
        {"magic", [](AnimFileHeader& h) { h.magic = 106; }, 0, {"Invalid magic num: 106"}},
        {"magic before version",
         [](AnimFileHeader& h) {
             // The magic is printed as a signed number, so 0xFFFFFFFF shows as −1, and the bad
             // version is never reported because magic is checked first.
             h.magic = 0xFFFFFFFF;
             h.format_version = 1;
         },
         0,
         {"Invalid magic num: -1"}},
        {"version", [](AnimFileHeader& h) { h.format_version = 1; }, 0, {"Invalid  format version: 1"}},
        {"fps 101",
         [](AnimFileHeader& h) { h.fps = 101; },
         0,
         {"Unsupported fps: 101. Must be less than 100"}},
        {"bpp 4",
         [](AnimFileHeader& h) { h.bytes_per_pixel = 4; },
         0,
         {"Unsupported bytes per pixel: 4. Must be 3 (RGB888) or 1 (L8)"}},
        {"one byte long",
         [](AnimFileHeader&) {},
         1,
         {"Frames: 4, BPP: 3, Width: 72, Height: 16", "Incorrect file size: 13853. Expected size: 13852"}},
        {"one byte short",
         [](AnimFileHeader&) {},
         -1,
         {"Frames: 4, BPP: 3, Width: 72, Height: 16", "Incorrect file size: 13851. Expected size: 13852"}},
        {"no frames",
         [](AnimFileHeader& h) { h.frame_count = 0; },
         -4 * 72 * 16 * 3,
         {"Unsupported dimensions: 72x16, 0 frames"}},
        {"zero width", [](AnimFileHeader& h) { h.width = 0; }, 0, {"Unsupported dimensions: 0x16, 4 frames"}},
        {"zero height",
         [](AnimFileHeader& h) { h.height = 0; },
         0,
         {"Unsupported dimensions: 72x0, 4 frames"}},
        // Sizes that wrap in 32 bits: 65536 × 65536 × 1 × 1 frame is 2^32, i.e. 0 + 28 there.
        {"wraps in 32 bits",
         [](AnimFileHeader& h) {
             // The 65536 × 65536 × 1 × 1 frame is 2^32 bytes, so a 32-bit product would expect
             // exactly the offered 28-byte file; the dimension check must refuse it first.
             h.width = 65536;
             h.height = 65536;
             h.bytes_per_pixel = 1;
             h.frame_count = 1;
         },
         28 - static_cast<int64_t>(kGoodSize),
         {"Unsupported dimensions: 65536x65536, 1 frames"}},
        {"frame too large",
         [](AnimFileHeader& h) {
             // A 1024 × 1024 frame is refused as too large by the dimension check, before any size
             // comparison.
             h.width = 1024;
             h.height = 1024;
         },
         0,
         {"Unsupported dimensions: 1024x1024, 4 frames"}},
        // 28 + 33554436 × 3456 is 13852 modulo 2^32: a 32-bit sum would accept this file.
        {"frame count wraps 32 bits",
         [](AnimFileHeader& h) { h.frame_count = 4 + (1u << 25); },
         0,
         {"Frames: 33554436, BPP: 3, Width: 72, Height: 16",
          "Incorrect file size: 13852. Expected size: 115964130844"}},
    };
    // Each case gets a fresh copy of kGood, so edits never carry over, and the case name tags
    // every failure.
    for (const Case& c : cases) {
        AnimFileHeader header = kGood;
        c.edit(header);
        bool accepted = false;
        const auto lines = logged_messages([&] {
            // The size is widened to 64 bits before the header is checked, so the expected size of
            // 115964130844 in the last case can be told apart from 13852.
            accepted = anim_file_header_validate(&header, static_cast<uint64_t>(kGoodSize + c.size_delta));
        });
        EXPECT_EQ(accepted, c.expect.empty()) << c.name;
        EXPECT_EQ(lines, c.expect) << c.name;
    }
}

// The offset is 28 plus index × frame size: frame 2 of 3456-byte frames starts at 28 + 6912, and
// 65536 × 0x10000 = 2^32 shows the product is kept in 64 bits.
TEST(AnimFileTest, FrameOffset_64Bit) {
    EXPECT_EQ(anim_file_frame_offset(3456, 0), 28u);
    EXPECT_EQ(anim_file_frame_offset(3456, 2), 28u + 2 * 3456);
    EXPECT_EQ(anim_file_frame_offset(65536, 0x10000), 28u + (uint64_t{1} << 32));
}

} // namespace
