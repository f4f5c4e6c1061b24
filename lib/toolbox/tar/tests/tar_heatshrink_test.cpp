// SPDX-License-Identifier: Apache-2.0
#include "heatshrink_encoder.h"
#include "tar_archive.h"
#include "tar_test_support.h"

#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tar_test;

// GNU tar's archive of the sample tree.
std::string sample_tar() {
    // The tree goes into a fresh host directory and is archived from inside it (-C, then "."), so
    // entry names are relative to that directory.
    const std::string source = make_temp_dir();
    write_host_tree(source, sample_tree());
    const std::string tar = make_temp_dir() + "/in.tar";
    EXPECT_EQ(run("tar --format=ustar -cf " + quote(tar) + " -C " + quote(source) + " ."), 0);
    return read_file(tar);
}

// A compressed tar file made with our encoder: the header, then the stream.
std::string compress(const std::string& tar, uint8_t window_sz2, uint8_t lookahead_sz2) {
    // The buffer is sized by heatshrink_encode_bound for the whole input; `size` receives the
    // bytes actually produced, and only that prefix is appended below.
    std::vector<uint8_t> encoded(heatshrink_encode_bound(tar.size()));
    size_t size = 0;
    EXPECT_TRUE(heatshrink_encode(window_sz2, lookahead_sz2, reinterpret_cast<const uint8_t*>(tar.data()),
                                  tar.size(), encoded.data(), encoded.size(), &size));
    std::string file = "HSDS";
    // Braces select the initializer-list constructor, so this appends three bytes (1, window,
    // lookahead), not one repeated character. With the four magic bytes the header is seven bytes
    // long.
    file += std::string{1, static_cast<char>(window_sz2), static_cast<char>(lookahead_sz2)};
    file.append(reinterpret_cast<const char*>(encoded.data()), size);
    return file;
}

// Installs heatshrink-ts into the build tree once; concurrent test processes wait on the lock.
bool install_heatshrink_ts() {
    const std::string prefix = TAR_TEST_NPM_DIR;
    // `test -f` skips npm when the package is already present. flock holds the lock for the whole
    // check-and-install, so a second process waits and then finds the package installed.
    const std::string install = "test -f " + quote(prefix + "/node_modules/heatshrink-ts/package.json") +
                                " || npm install --prefix " + quote(prefix) +
                                " --no-audit --no-fund --loglevel=error heatshrink-ts";
    return run("mkdir -p " + quote(prefix) + " && flock " + quote(prefix + "/.lock") + " sh -c " +
               quote(install)) == 0;
}

struct Parameters {
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
};

// googletest calls this to name the parameter in failure output.
void PrintTo(const Parameters& p, std::ostream* out) {
    *out << "window " << int{p.window_sz2} << ", lookahead " << int{p.lookahead_sz2};
}

class TarHeatshrinkTest : public testing::TestWithParam<Parameters> {};

TEST_P(TarHeatshrinkTest, CompressedTar_UnpacksAndDecodesWithHeatshrinkTs) {
    const std::string tar = sample_tar();
    const std::string compressed = compress(tar, GetParam().window_sz2, GetParam().lookahead_sz2);
    // The stream must come out shorter than the tar, or the rest of the test stops here.
    ASSERT_LT(compressed.size(), tar.size());

    // The ".ths" name leads tar_archive_get_mode_for_path to pick TarOpenModeReadHeatshrink.
    const Unpacked result = unpack_archive(compressed, "in.ths");
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.unpacked);
    EXPECT_EQ(list_host_tree(storage_test::volume_dir("ext") + "/out"), list_tree(sample_tree()));

    // heatshrink-ts under node decodes the same stream with a second decoder. Output that only our
    // own decoder accepts would fail here.
    ASSERT_TRUE(install_heatshrink_ts()) << "npm install of heatshrink-ts failed";
    const std::string dir = make_temp_dir();
    write_file(dir + "/in.ths", compressed);
    ASSERT_EQ(run("node " + quote(TAR_TEST_SOURCE_DIR "/heatshrink_ts_decode.js") + " " +
                  quote(TAR_TEST_NPM_DIR) + " " + quote(dir + "/in.ths") + " " + quote(dir + "/out.tar")),
              0);
    const std::string decoded = read_file(dir + "/out.tar");
    EXPECT_EQ(decoded.size(), tar.size());
    // EXPECT_TRUE keeps a mismatch from printing both large strings; the size check above already
    // reports the lengths.
    EXPECT_TRUE(decoded == tar);
}

INSTANTIATE_TEST_SUITE_P(Parameters, TarHeatshrinkTest,
                         testing::Values(Parameters{13, 6}, Parameters{8, 4}, Parameters{4, 3}),
                         [](const auto& test) {
                             // Each test is named after its exponents, e.g. W13L6.
                             return "W" + std::to_string(test.param.window_sz2) + "L" +
                                    std::to_string(test.param.lookahead_sz2);
                         });

TEST(TarHeatshrinkReadTest, CutStream_FailsUnpacking) {
    const std::string compressed = compress(sample_tar(), 13, 6);
    // Half the stream keeps the seven-byte header whole, so opening succeeds. The failure appears
    // only while unpacking, when the input ends inside the archive.
    const Unpacked result = unpack_archive(compressed.substr(0, compressed.size() / 2), "in.ths");
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.unpacked);
}

TEST(TarHeatshrinkReadTest, CompressedArchive_CanOnlyBeRead) {
    storage_test::StorageOptions options;
    const std::string compressed = compress(sample_tar(), 13, 6);
    options.prepare = [&](const std::string& state_dir) {
        write_file(state_dir + "/card/ext/in.ths", compressed);
    };
    storage_test::run_with_storage(
        [](Storage* storage) {
            storage_simply_mkdir(storage, "/ext/out");
            TarArchive* archive = tar_archive_alloc(storage);
            ASSERT_TRUE(tar_archive_open(archive, "/ext/in.ths", TarOpenModeReadHeatshrink));
            // Every adding call is refused because the archive was opened for compressed reading.
            EXPECT_FALSE(tar_archive_dir_add_element(archive, "d"));
            EXPECT_FALSE(tar_archive_file_add_header(archive, "f", 1));
            EXPECT_FALSE(tar_archive_add_dir(archive, "/ext/out", ""));
            EXPECT_FALSE(tar_archive_finalize(archive));
            // The refused calls leave the archive readable, so unpacking still succeeds.
            EXPECT_TRUE(tar_archive_unpack_to(archive, "/ext/out", nullptr));
            tar_archive_free(archive);
        },
        options);
    // The card file must still hold exactly the bytes placed there, so none of the refused calls
    // changed it.
    EXPECT_EQ(tar_test::read_file(storage_test::volume_dir("ext") + "/in.ths"), compressed);
}

} // namespace
