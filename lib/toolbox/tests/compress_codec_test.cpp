// SPDX-License-Identifier: Apache-2.0
#include "heatshrink_decoder.h"
#include "heatshrink_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Base-2 logarithms of the window and lookahead sizes: window_sz2 4 is a 16-byte window.
struct Params {
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
};

// Sizes the output by heatshrink_encode_bound, then trims it to the bytes actually written. A
// failure is recorded, but a buffer is still returned.
Bytes encode(const Bytes& input, Params p) {
    Bytes out(heatshrink_encode_bound(input.size()));
    size_t size = 0;
    EXPECT_TRUE(heatshrink_encode(p.window_sz2, p.lookahead_sz2, input.data(), input.size(), out.data(),
                                  out.size(), &size));
    out.resize(size);
    return out;
}

struct Decoded {
    Bytes bytes;
    bool error = false; // a poll or finish reported corrupt data
};

// Sinks `input` sink_chunk bytes at a time and polls poll_chunk bytes at a time, then finishes.
Decoded decode(const Bytes& input, Params p, size_t sink_chunk = 5, size_t poll_chunk = 13) {
    // The 11-byte input buffer is small, so a sink call can take fewer bytes than it is offered.
    HeatshrinkDecoder* d = heatshrink_decoder_alloc(p.window_sz2, p.lookahead_sz2, 11);
    EXPECT_NE(d, nullptr);
    Decoded result;
    Bytes chunk(poll_chunk);
    // Polls until the decoder stops asking for more room. Bytes produced before an error are kept.
    auto drain = [&]() {
        for (;;) {
            size_t produced = 0;
            const HeatshrinkPollResult r = heatshrink_decoder_poll(d, chunk.data(), chunk.size(), &produced);
            result.bytes.insert(result.bytes.end(), chunk.begin(), chunk.begin() + produced);
            if (r == HeatshrinkPollErrorData) {
                result.error = true;
            }
            if (r != HeatshrinkPollMore) {
                return;
            }
        }
    };
    size_t pos = 0;
    while (pos < input.size() && !result.error) {
        const size_t n = std::min(sink_chunk, input.size() - pos);
        // sink returns how many bytes it accepted, so pos moves by that amount. The rest is
        // offered again after draining has made room.
        pos += heatshrink_decoder_sink(d, input.data() + pos, n);
        drain();
    }
    if (!result.error) {
        HeatshrinkFinishResult f;
        // finish is repeated while it reports more output. HeatshrinkFinishErrorData means the
        // stream ended inside a token.
        while ((f = heatshrink_decoder_finish(d)) == HeatshrinkFinishMore) {
            drain();
        }
        result.error = f == HeatshrinkFinishErrorData;
    }
    heatshrink_decoder_free(d);
    return result;
}

// A seeded generator keeps the data the same on every run. Each byte is the low 8 bits of a draw.
Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<uint8_t>(rng());
    }
    return out;
}

// Seed 7 picks words from the fixed list until the text reaches 20000 characters.
Bytes text_with_repeats() {
    static const char* const kWords[] = {"status ", "busy ", "focus ",         "break ",
                                         "timer ",  "\r\n",  "do not disturb "};
    std::mt19937 rng(7);
    std::string text;
    while (text.size() < 20000) {
        text += kWords[rng() % std::size(kWords)];
    }
    return Bytes(text.begin(), text.end());
}

struct InputCase {
    const char* name;
    Bytes data;
};

// The instantiation below addresses these cases by position (Range 0 to 7), so their order and
// count must match it.
std::vector<InputCase> input_cases() {
    Bytes long_repeat;
    for (int i = 0; i < 3000; i++) {
        // A 5-byte pattern repeated 3000 times makes 15000 bytes.
        long_repeat.insert(long_repeat.end(), {'a', 'b', 'c', 'd', 'e'}); // runs far past any lookahead
    }
    // 40000 random bytes twice: the second copy lies further back than the largest window.
    Bytes beyond_window = random_bytes(40000, 3);
    beyond_window.insert(beyond_window.end(), beyond_window.begin(), beyond_window.end());
    return {
        {"Empty", {}},
        {"OneByte", {0x5A}},
        {"Zeros100KiB", Bytes(100 * 1024, 0)},
        {"Random64KiB", random_bytes(64 * 1024, 1)},
        {"TextWithRepeats", text_with_repeats()},
        {"RepeatLongerThanLookahead", long_repeat},
        {"SpansMoreThanAWindow", beyond_window},
    };
}

// From a 16-byte window with lookahead 3 up to window 15 with lookahead 14. The lookahead is
// always below the window.
const Params kParams[] = {{4, 3}, {8, 4}, {10, 5}, {11, 4}, {15, 14}};

class CodecRoundTrip : public testing::TestWithParam<std::tuple<size_t, Params>> {};

TEST_P(CodecRoundTrip, DecodesToTheInput_WhenEncodedByOurEncoder) {
    const auto [index, p] = GetParam();
    // input_cases() is rebuilt for each test, and one case is copied by index.
    const InputCase input = input_cases()[index];
    SCOPED_TRACE(input.name);

    const Bytes encoded = encode(input.data, p);
    // The bound must hold for every input, including random data that does not compress.
    EXPECT_LE(encoded.size(), heatshrink_encode_bound(input.data.size()));
    const Decoded decoded = decode(encoded, p);

    EXPECT_FALSE(decoded.error);
    EXPECT_TRUE(decoded.bytes == input.data)
        << "decoded " << decoded.bytes.size() << " of " << input.data.size() << " bytes";
}

// Combine gives 7 inputs times 5 parameter pairs, 35 tests in all.
INSTANTIATE_TEST_SUITE_P(InputsByParams, CodecRoundTrip,
                         testing::Combine(testing::Range<size_t>(0, 7), testing::ValuesIn(kParams)));

TEST(CodecEncode, ShrinksRepetitiveInput_ForEveryParameterPair) {
    const Bytes zeros(100 * 1024, 0);
    const Bytes text = text_with_repeats();
    for (const Params p : kParams) {
        SCOPED_TRACE(testing::Message()
                     << "window " << int{p.window_sz2} << " lookahead " << int{p.lookahead_sz2});
        // For example, 102400 zero bytes must encode to fewer than 17066.
        EXPECT_LT(encode(zeros, p).size(), zeros.size() / 6);
        // A 16-byte window rarely holds an earlier copy of a word; larger ones at least halve the text.
        EXPECT_LT(encode(text, p).size(), p.window_sz2 >= 8 ? text.size() / 2 : text.size() * 9 / 10);
    }
}

TEST(CodecEncode, Fails_WhenTheOutputDoesNotFit) {
    const Bytes data = random_bytes(1000, 9);
    Bytes out(500);
    // Starts at 123, so the check proves a failed encode writes 0.
    size_t size = 123;
    // 1000 random bytes cannot fit in 500 bytes of output.
    EXPECT_FALSE(heatshrink_encode(8, 4, data.data(), data.size(), out.data(), out.size(), &size));
    EXPECT_EQ(size, 0u);
}

// Streams written bit by bit from the format, independent of our encoder.
struct VectorCase {
    const char* name;
    Params params;
    Bytes stream;
    Bytes expected;
};

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Bits are read most significant first. For the first stream, 0xA0 0x80 is 1 01000001 0000000: the
// tag 1 marks a literal, the next 8 bits are 0x41 ('A'), and the trailing zeros are padding. In
// the second stream, count-1 = 2 copies 3 bytes from offset 1, each copy reading a byte just
// written: "A" becomes "AAAA".
TEST(CodecDecode, GivesTheExactBytes_ForHandBuiltStreams) {
    const VectorCase cases[] = {
        // 1 01000001, padded
        {"Literal", {8, 4}, {0xA0, 0x80}, text("A")},
        // literal A; 0, offset-1 = 00000000, count-1 = 0010
        {"LiteralThenOverlappingCopy", {8, 4}, {0xA0, 0x80, 0x08}, text("AAAA")},
        // literals A B; 0, offset-1 = 0001, count-1 = 100
        {"TwoLiteralsThenCopy", {4, 3}, {0xA0, 0xD0, 0x83, 0x00}, text("ABABABA")},
        // 16 literals a..p; 0, offset-1 = 1111 (the whole window), count-1 = 111
        {"CopyFromTheWholeWindow",
         {4, 3},
         {0xB0, 0xD8, 0xAC, 0x76, 0x4B, 0x2D, 0x9A, 0xCF, 0x68, 0xB4, 0xDA, 0xAD, 0x76, 0xCB, 0x6D, 0xBA,
          0xDF, 0x70, 0x7F},
         text("abcdefghijklmnopabcdefgh")},
        // literal x; 0, offset-1 = 15 zero bits, count-1 = 14 one bits (16384)
        {"LongestCopy", {15, 14}, {0xBC, 0x00, 0x00, 0x7F, 0xFE}, Bytes(16385, 'x')},
    };
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Feeding one byte at a time and polling 3 bytes at a time forces the decoder to carry
        // half-read tokens across calls. The result must equal a 64-byte feed.
        for (size_t sink_chunk : {size_t{1}, size_t{64}}) {
            const Decoded decoded = decode(c.stream, c.params, sink_chunk, 3);
            EXPECT_FALSE(decoded.error);
            EXPECT_TRUE(decoded.bytes == c.expected) << "got " << decoded.bytes.size() << " bytes";
        }
    }
}

TEST(CodecDecode, ReportsCorruptData_WhenAReferenceReachesBeforeTheStart) {
    const VectorCase cases[] = {
        // 0, offset-1 = 0, count-1 = 0: a copy with no output yet
        {"ReferenceFirst", {8, 4}, {0x00, 0x00}, {}},
        // literal A; 0, offset-1 = 00000001 (offset 2), count-1 = 0000
        {"OffsetPastTheOutput", {8, 4}, {0xA0, 0x80, 0x40}, text("A")},
    };
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decode(c.stream, c.params);
        EXPECT_TRUE(decoded.error);
        // Output from before the bad reference is kept, such as the "A" of the second case.
        EXPECT_TRUE(decoded.bytes == c.expected);
    }
}

TEST(CodecDecode, ReportsCorruptData_WhenTheStreamStopsInsideAToken) {
    // literal A, then 15 of the 16 bits of a reference: more than a byte of padding could be
    const Decoded decoded = decode({0xA0, 0x80, 0x00}, {10, 5});
    // decode sets error whether poll or finish reports the corrupt data.
    EXPECT_TRUE(decoded.error);
}

// Random streams may be valid or corrupt. Either way, a 64-byte feed with a large poll and a
// 1-byte feed with a 7-byte poll must agree on both the error flag and the bytes. ASSERT stops at
// the first differing case.
TEST(CodecDecode, GivesTheSameResultForAnySplit_WhenFedRandomGarbage) {
    std::mt19937 rng(42);
    for (int i = 0; i < 3000; i++) {
        const uint8_t window = static_cast<uint8_t>(4 + rng() % 12);
        // For window 4, the lookahead can only be 3. For window 15, it ranges from 3 to 14.
        const Params p{window, static_cast<uint8_t>(3 + rng() % (window - 3))};
        const Bytes garbage = random_bytes(rng() % 48, static_cast<uint32_t>(i));
        const Decoded whole = decode(garbage, p, 64, 4096);
        const Decoded split = decode(garbage, p, 1, 7);
        ASSERT_EQ(whole.error, split.error) << "case " << i;
        ASSERT_TRUE(whole.bytes == split.bytes) << "case " << i;
    }
}

TEST(CodecParams, AreRefused_WhenOutOfRange) {
    // Refused: windows below 4 or above 15, lookaheads below 3 or not below the window, and
    // extreme values.
    const Params refused[] = {{3, 3}, {16, 4}, {8, 2}, {8, 8}, {8, 9}, {4, 4}, {0, 0}, {255, 3}};
    for (const Params p : refused) {
        SCOPED_TRACE(testing::Message() << int{p.window_sz2} << "/" << int{p.lookahead_sz2});
        EXPECT_FALSE(heatshrink_params_valid(p.window_sz2, p.lookahead_sz2));
        EXPECT_EQ(heatshrink_decoder_alloc(p.window_sz2, p.lookahead_sz2, 16), nullptr);
        uint8_t out[8];
        size_t size = 0;
        // The one input byte is the output buffer itself. The call must fail on the parameters.
        EXPECT_FALSE(heatshrink_encode(p.window_sz2, p.lookahead_sz2, out, 1, out, sizeof(out), &size));
    }
    // A zero-byte input buffer is refused even with valid parameters.
    EXPECT_EQ(heatshrink_decoder_alloc(8, 4, 0), nullptr);
    // The smallest and largest valid pairs must both allocate.
    for (const Params p : {Params{4, 3}, Params{15, 14}}) {
        HeatshrinkDecoder* d = heatshrink_decoder_alloc(p.window_sz2, p.lookahead_sz2, 16);
        EXPECT_NE(d, nullptr);
        heatshrink_decoder_free(d);
    }
}

} // namespace
