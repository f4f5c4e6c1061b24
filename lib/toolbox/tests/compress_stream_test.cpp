// SPDX-License-Identifier: Apache-2.0
#include "compress.h"
#include "heatshrink_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The encoder in SetUp and m_config must use the same pair, because the encoded stream is decoded
// with the configuration's parameters.
constexpr uint8_t kWindow = 10;
constexpr uint8_t kLookahead = 5;

// The compressed source behind the read callback: at most max_chunk bytes a call, optionally failing.
struct Source {
    Bytes data;
    size_t position = 0;
    // Each callback returns at most 5 bytes, which forces many reads.
    size_t max_chunk = 5;
    bool fail = false;
};

// Copies the smallest of the request, max_chunk and the bytes left. It returns 0 once the data is
// used up and -1 while fail is set.
int32_t read_source(void* context, uint8_t* buffer, size_t size) {
    auto* source = static_cast<Source*>(context);
    if (source->fail) {
        return -1;
    }
    const size_t n = std::min({size, source->max_chunk, source->data.size() - source->position});
    std::memcpy(buffer, source->data.data() + source->position, n);
    source->position += n;
    return static_cast<int32_t>(n);
}

// About 30000 bytes of short, highly repetitive lines, from seed 5.
Bytes plain_text() {
    std::mt19937 rng(5);
    std::string text;
    while (text.size() < 30000) {
        text += "entry " + std::to_string(rng() % 500) + (rng() % 3 == 0 ? " busy\n" : " free\n");
    }
    return Bytes(text.begin(), text.end());
}

class CompressStreamTest : public testing::Test {
  protected:
    void SetUp() override {
        m_plain = plain_text();
        Bytes encoded(heatshrink_encode_bound(m_plain.size()));
        size_t size = 0;
        // The whole text is encoded once. The decoder then pulls it back through read_source.
        ASSERT_TRUE(heatshrink_encode(kWindow, kLookahead, m_plain.data(), m_plain.size(), encoded.data(),
                                      encoded.size(), &size));
        encoded.resize(size);
        m_source.data = encoded;
        m_decoder = compress_stream_decoder_alloc(CompressTypeHeatshrink, &m_config, read_source, &m_source);
        ASSERT_NE(m_decoder, nullptr);
    }
    void TearDown() override {
        if (m_decoder != nullptr) {
            compress_stream_decoder_free(m_decoder);
        }
    }

    Bytes read(size_t size) {
        Bytes out(size);
        // A failed read is recorded, but the buffer is still returned.
        EXPECT_TRUE(compress_stream_decoder_read(m_decoder, out.data(), out.size()));
        return out;
    }
    Bytes plain_from(size_t start, size_t size) const {
        return Bytes(m_plain.begin() + static_cast<ptrdiff_t>(start),
                     m_plain.begin() + static_cast<ptrdiff_t>(start + size));
    }

    Bytes m_plain;
    Source m_source;
    // A 7-byte input buffer.
    CompressConfigHeatshrink m_config{kWindow, kLookahead, 7};
    CompressStreamDecoder* m_decoder = nullptr;
};

TEST_F(CompressStreamTest, Read_GivesThePlainBytes_WhateverTheChunkSizes) {
    const size_t chunk_sizes[] = {1, 7, 13, 1000, 4093};
    for (size_t chunk : chunk_sizes) {
        SCOPED_TRACE(chunk);
        // The callback has no way to seek, so the source position is reset by hand alongside the
        // decoder's rewind. Both are needed for a fresh start.
        m_source.position = 0;
        compress_stream_decoder_rewind(m_decoder);
        Bytes all;
        while (all.size() < m_plain.size()) {
            // The last chunk is trimmed so the loop never asks for more than the plain text holds.
            const Bytes part = read(std::min(chunk, m_plain.size() - all.size()));
            all.insert(all.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(all == m_plain);
        // tell counts plain bytes delivered, not compressed bytes read.
        EXPECT_EQ(compress_stream_decoder_tell(m_decoder), m_plain.size());
    }
}

TEST_F(CompressStreamTest, Read_Fails_WhenItAsksPastTheEnd) {
    Bytes out(m_plain.size() + 1);
    EXPECT_FALSE(compress_stream_decoder_read(m_decoder, out.data(), out.size()));
    // The read fails, yet every existing byte was consumed, so tell stands at the end.
    EXPECT_EQ(compress_stream_decoder_tell(m_decoder), m_plain.size());

    compress_stream_decoder_rewind(m_decoder);
    m_source.position = 0;
    (void)read(m_plain.size());
    uint8_t one = 0;
    // After exactly all the bytes have been read, even one more byte fails.
    EXPECT_FALSE(compress_stream_decoder_read(m_decoder, &one, 1));
}

TEST_F(CompressStreamTest, Read_Fails_WhenTheSourceIsTruncatedFailsOrCorrupt) {
    Bytes out(m_plain.size());

    // Halving the data makes the source return 0 partway through.
    m_source.data.resize(m_source.data.size() / 2);
    EXPECT_FALSE(compress_stream_decoder_read(m_decoder, out.data(), out.size()));

    compress_stream_decoder_rewind(m_decoder);
    m_source.position = 0;
    // The callback now returns -1.
    m_source.fail = true;
    EXPECT_FALSE(compress_stream_decoder_read(m_decoder, out.data(), out.size()));

    // A reference as the very first token: nothing to copy from.
    compress_stream_decoder_rewind(m_decoder);
    // Resets the position to 0 and clears fail. With window 10 and lookahead 5, the two zero bytes
    // form a whole reference: a tag 0, ten offset bits and five count bits.
    m_source = Source{{0x00, 0x00, 0xA0, 0x80}};
    EXPECT_FALSE(compress_stream_decoder_read(m_decoder, out.data(), 1));
}

TEST_F(CompressStreamTest, Seek_MovesForward_AndReadContinuesFromThere) {
    // Moves forward by decoding and discarding up to byte 1234.
    ASSERT_TRUE(compress_stream_decoder_seek(m_decoder, 1234));
    EXPECT_EQ(compress_stream_decoder_tell(m_decoder), 1234u);
    EXPECT_TRUE(read(100) == plain_from(1234, 100));

    ASSERT_TRUE(compress_stream_decoder_seek(m_decoder, 20000));
    EXPECT_TRUE(read(50) == plain_from(20000, 50));

    // Seeking to the current position succeeds. Seeking past the end fails.
    EXPECT_TRUE(compress_stream_decoder_seek(m_decoder, 20050)); // where it already is
    EXPECT_FALSE(compress_stream_decoder_seek(m_decoder, m_plain.size() + 1));
}

TEST_F(CompressStreamTest, Seek_Fails_WhenThePositionIsBehind) {
    (void)read(500);
    // Only forward seeks are possible. A backward seek fails and leaves the position and the next
    // bytes unchanged.
    EXPECT_FALSE(compress_stream_decoder_seek(m_decoder, 499));
    EXPECT_EQ(compress_stream_decoder_tell(m_decoder), 500u);
    EXPECT_TRUE(read(10) == plain_from(500, 10));
}

TEST_F(CompressStreamTest, Rewind_RestartsFromTheFirstByte) {
    (void)read(777);
    // The source is reset before the rewind, as the decoder cannot move it back.
    m_source.position = 0;
    compress_stream_decoder_rewind(m_decoder);
    EXPECT_EQ(compress_stream_decoder_tell(m_decoder), 0u);
    EXPECT_TRUE(read(m_plain.size()) == m_plain);
}

TEST(CompressStreamAlloc, RefusesOutOfRangeConfigs) {
    const CompressConfigHeatshrink refused[] = {
        {3, 3, 16}, {16, 4, 16}, {8, 2, 16}, {8, 8, 16}, {8, 4, 0},
    };
    Source source;
    for (const CompressConfigHeatshrink& config : refused) {
        SCOPED_TRACE(testing::Message() << int{config.window_sz2} << "/" << int{config.lookahead_sz2} << "/"
                                        << config.input_buffer_sz);
        EXPECT_EQ(compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, read_source, &source),
                  nullptr);
    }
    const CompressConfigHeatshrink good{8, 4, 16};
    // A valid configuration is still refused with the type value 1.
    EXPECT_EQ(compress_stream_decoder_alloc(static_cast<CompressType>(1), &good, read_source, &source),
              nullptr);
}

TEST(HeatshrinkStreamHeaderParse, ReadsTheFields_WhenValid) {
    // 7 bytes: 4 magic bytes, version, window, lookahead.
    const uint8_t bytes[] = {'H', 'S', 'D', 'S', 0x07, 13, 4};
    HeatshrinkStreamHeader header{};
    ASSERT_TRUE(heatshrink_stream_header_parse(bytes, sizeof(bytes), &header));
    EXPECT_EQ(header.magic, HEATSHRINK_STREAM_MAGIC);
    // The version is stored as given. This case does not check it.
    EXPECT_EQ(header.version, 0x07);
    EXPECT_EQ(header.window_sz2, 13);
    EXPECT_EQ(header.lookahead_sz2, 4);
}

TEST(HeatshrinkStreamHeaderParse, Refuses_WhenMagicSizeOrParametersAreWrong) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The cases: magic bytes altered or reordered, one byte short, and parameters outside the
    // ranges the codec refuses.
    const Case cases[] = {
        {"WrongMagic", {'H', 'S', 'D', 'T', 0, 13, 4}},
        {"MagicByteSwapped", {'S', 'D', 'S', 'H', 0, 13, 4}},
        {"TooShort", {'H', 'S', 'D', 'S', 0, 13}},
        {"WindowTooLarge", {'H', 'S', 'D', 'S', 0, 16, 4}},
        {"WindowTooSmall", {'H', 'S', 'D', 'S', 0, 3, 3}},
        {"LookaheadNotBelowWindow", {'H', 'S', 'D', 'S', 0, 8, 8}},
        {"LookaheadTooSmall", {'H', 'S', 'D', 'S', 0, 8, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeatshrinkStreamHeader header{};
        EXPECT_FALSE(heatshrink_stream_header_parse(c.bytes.data(), c.bytes.size(), &header));
    }
}

} // namespace
