// SPDX-License-Identifier: Apache-2.0
// Laying the factory content on a card: missing files are copied, files on the card are never replaced.
#include "host_card.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so a nested pack or card path can be written in one call; the
// stream is a temporary, closed and flushed at the end of the statement, before any later read.
void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Returns the whole file; a missing or unreadable file gives an empty string, which the
// expectations then report as a mismatch.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CardFactoryContent : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing Xs in place, so the pattern must be a writable array, and
        // each case gets its own folder.
        char pattern[] = "/tmp/card_factory_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_tmp = pattern;
        write(m_tmp / "pack/apps_assets/a/images/one_1x1.bin", "pack one");
        write(m_tmp / "pack/apps_assets/b/sounds/two.snd", "pack two");
    }
    void TearDown() override { fs::remove_all(m_tmp); }

    // Without the pack, factory_content keeps its default, and card_configure then lays nothing.
    host::CardSettings settings(bool with_pack) const {
        host::CardSettings s;
        s.state_dir = (m_tmp / "state").string();
        if (with_pack) {
            s.factory_content = (m_tmp / "pack").string();
        }
        return s;
    }
    fs::path ext() const { return m_tmp / "state/card/ext"; }

    fs::path m_tmp;
};

TEST_F(CardFactoryContent, MissingFilesAreCopiedAndTheOwnersFilesKept) {
    // GIVEN a card on which the owner replaced one of the pack's files
    write(ext() / "apps_assets/a/images/one_1x1.bin", "mine");
    host::card_configure(settings(true));
    EXPECT_EQ(read(ext() / "apps_assets/a/images/one_1x1.bin"), "mine");
    EXPECT_EQ(read(ext() / "apps_assets/b/sounds/two.snd"), "pack two");

    // A second boot finds everything in place and copies nothing.
    std::string error;
    // With every pack file already on the card the call returns 0; the last case shows -1 for a
    // failure.
    EXPECT_EQ(host::card_lay_factory_content((m_tmp / "pack").string(), ext().string(), &error), 0);
}

TEST_F(CardFactoryContent, NothingIsLaidUnlessAsked) {
    host::card_configure(settings(false));
    EXPECT_TRUE(fs::is_directory(ext()));
    EXPECT_TRUE(fs::is_empty(ext()));
}

TEST_F(CardFactoryContent, AMissingPackIsReportedAndLaysNothing) {
    std::string error;
    EXPECT_EQ(host::card_lay_factory_content((m_tmp / "nowhere").string(), ext().string(), &error), -1);
    EXPECT_NE(error.find("nowhere is not a folder"), std::string::npos) << error;
    // The folder check comes first: a missing pack leaves no card folder behind at all.
    EXPECT_FALSE(fs::exists(ext()));
}

} // namespace
