// SPDX-License-Identifier: Apache-2.0
#pragma once

// Helpers shared by the KivoString tests.

#include "core/kivo_string.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kivo_string_test {

// Builds a string byte by byte, so that texts with zero bytes inside keep them.
inline KivoString* make(std::string_view text) {
    KivoString* s = kivo_string_alloc();
    for (char c : text) {
        kivo_string_push_back(s, c);
    }
    return s;
}

// The text as the string reports it, checked to be zero-terminated at its size.
inline std::string text_of(const KivoString* s) {
    const char* cstr = kivo_string_get_cstr(s);
    const size_t size = kivo_string_size(s);
    EXPECT_EQ(cstr[size], '\0') << "missing terminator at " << size;
    return std::string(cstr, size);
}

// Owns the string under test and frees it after each case.
class StringTest : public testing::Test {
  protected:
    void TearDown() override {
        if (m_string != nullptr) {
            kivo_string_free(m_string);
        }
    }
    KivoString* given(std::string_view text) {
        if (m_string != nullptr) {
            kivo_string_free(m_string);
        }
        m_string = make(text);
        return m_string;
    }

    KivoString* m_string = nullptr;
};

} // namespace kivo_string_test
