// SPDX-License-Identifier: Apache-2.0
// The "storage" command typed into a real shell, beside a live storage service over fresh card folders.

#include "storage_test_fixture.h"

#include "applications_entries.h"
#include "cli_registry.h"

#include "core/kernel.h"
#include "core/thread.h"

#include <cli_shell_fixture.h>
#include <host/board.h>
#include <intercom_wires.h>
#include <kivo_hal_nvm.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace {

using cli_test::ShellSession;
using storage_test::read_host_file;
using storage_test::volume_dir;
using storage_test::write_host_file;

// The text the shell prints once a command has ended; strip_prompt expects every finished
// command's output to end with it and cuts it off.
const std::string kShellPrompt = "\r\n>: ";

// The command prints this exact usage text whenever a command line lacks a part or has a bad
// argument, and it is compared byte for byte.
const std::string kUsage = "Usage:\r\n"
                           "storage <cmd> <path> <args>\r\n"
                           "The path must start with /bkp or /ext\r\n"
                           "Cmd list:\r\n"
                           "\twrite_chunk\t - read data from cli and append it to file, <args> should "
                           "contain how many bytes you want to "
                           "write\r\n"
                           "\tread_chunks\t - read data from file and print file size and content to cli, "
                           "<args> should contain how many "
                           "bytes you want to read in block\r\n"
                           "\tlist\t\t - list files and dirs\r\n"
                           "\tmd5\t\t - md5 hash of the file\r\n"
                           "\tstat\t\t - info about file or dir\r\n"
                           "\tinfo\t\t - get FS info\r\n"
                           "\ttree\t\t - list files and dirs, recursive\r\n"
                           "\tread\t\t - read text from file and print file size and content to cli\r\n"
                           "\twrite\t\t - read text from cli and append it to file, stops by ctrl+c\r\n"
                           "\tcopy\t\t - copy file to new file, <args> must contain new path\r\n"
                           "\tremove\t\t - delete the file or directory\r\n"
                           "\trename\t\t - move file to new file, <args> must contain new path\r\n"
                           "\tmkdir\t\t - creates a new directory\r\n"
                           "\ttimestamp\t - last modification timestamp\r\n"
                           "\textract\t\t - extract tar archive to destination\r\n"
                           "\tformat\t\t - format filesystem on specified partition\r\n"
                           "\tmkfs\t\t - create filesystem, path must be \"/\"\r\n";

bool ends_with(const std::string& text, const std::string& tail) {
    // The size check comes first so that text.size() - tail.size() cannot wrap around. For
    // example, "ab" against the five-byte prompt returns false before compare runs.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Types a command line and returns what it printed after the echo of the line (the prompt included, if the
// command has ended).
std::string start(ShellSession& session, const std::string& line, uint32_t settle = 20) {
    // The carriage return acts as Enter. The shell echoes the typed line followed by "\r\n", so
    // every real output starts with that echo.
    const std::string output = session.exchange(line + "\r", settle);
    const std::string echo = line + "\r\n";
    // rfind(echo, 0) is 0 only when the output begins with the echo. On a mismatch the failure is
    // recorded but the whole output is returned, so the caller's comparison still shows what came
    // back.
    EXPECT_EQ(output.rfind(echo, 0), 0U) << output;
    return output.rfind(echo, 0) == 0 ? output.substr(echo.size()) : output;
}

// What a finished command printed, without the prompt that follows it.
std::string strip_prompt(const std::string& output) {
    EXPECT_TRUE(ends_with(output, kShellPrompt)) << output;
    // The same pattern applies here: if the prompt is missing, the failure is recorded and the
    // output is handed back untouched.
    return ends_with(output, kShellPrompt) ? output.substr(0, output.size() - kShellPrompt.size()) : output;
}

// Runs one whole command line.
std::string run(ShellSession& session, const std::string& line) {
    // This suits only commands that finish within the default settle of 20. Interactive commands
    // use start and exchange instead, so they can keep typing before the prompt appears.
    return strip_prompt(start(session, line));
}

// Each call gets a fresh storage service, a registry holding only the "storage" command, and one
// shell session. The body may drive the session and call the storage API directly.
void run_with_shell(const std::function<void(Storage* storage, ShellSession& session)>& body,
                    const storage_test::StorageOptions& options = {}) {
    storage_test::run_with_storage(
        [&](Storage* storage) {
            // The heap is measured after the storage starts, so only the registry, the shell and
            // the commands they ran are held to giving every byte back.
            const size_t free_before = memmgr_get_free_heap();
            CliRegistry* registry = cli_registry_alloc();
            cli_registry_add_command_ex(registry, "storage", CliCommandFlagDefault, storage_command, nullptr,
                                        2048);
            {
                // The inner braces end the session before cli_registry_free runs, because the
                // session was built on the registry.
                ShellSession session(registry);
                body(storage, session);
            }
            cli_registry_free(registry);
            // A command thread or buffer left alive by any test body fails here. The hang-up test
            // relies on this check.
            EXPECT_EQ(memmgr_get_free_heap(), free_before) << "heap not given back";
        },
        options);
}

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // Each byte is i*7 + i/256, truncated to a char. For example, i=1 gives 7, i=37 gives 259,
        // stored as 3, and i=256 gives 1793, stored as 1. The i/256 term makes each 256-byte run
        // differ from the one before, so a block placed at a shifted offset would not compare
        // equal.
        bytes[i] = static_cast<char>(i * 7 + i / 256);
    }
    return bytes;
}

std::string letters(size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // The alphabet repeats, so letters(28) is "abcdefghijklmnopqrstuvwxyzab".
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

TEST(StorageCliTest, Usage_ForMissingOrUnknownParts) {
    run_with_shell([](Storage*, ShellSession& session) {
        // Each line either lacks the path, the size or the second path, or has a bad size. The bad
        // sizes are a negative number, 4294967296 (one past the largest 32-bit value), and a
        // number with a trailing letter. All of these must produce the usage text.
        for (const char* line : {"storage", "storage list", "storage nope /ext", "storage read_chunks /ext/a",
                                 "storage read_chunks /ext/a -1", "storage write_chunk /ext/a 4294967296",
                                 "storage write_chunk /ext/a 12x", "storage copy /ext/a",
                                 "storage rename /ext/a", "storage extract /ext/a.tar"}) {
            // Tags any failure with the command line that caused it.
            SCOPED_TRACE(line);
            EXPECT_EQ(run(session, line), kUsage);
        }
    });
}

TEST(StorageCliTest, RootListsTheVolumesWithoutTheCard) {
    storage_test::StorageOptions options;
    // With no card, root still lists both volumes, root stat still answers, and only a look inside
    // /ext fails.
    options.card.card_present = false;
    run_with_shell(
        [](Storage*, ShellSession& session) {
            EXPECT_EQ(run(session, "storage list /"), "\t[D] bkp\r\n\t[D] ext\r\n");
            EXPECT_EQ(run(session, "storage stat /"), "Storage\r\n");
            EXPECT_EQ(run(session, "storage list /ext"), "Storage error: filesystem not ready\r\n");
        },
        options);
}

TEST(StorageCliTest, ListStatAndTree) {
    storage_test::StorageOptions options;
    // prepare writes host files into the folder backing the ext volume before the test body runs.
    options.prepare = [](const std::string&) {
        write_host_file(volume_dir("ext") + "/a.txt", "hello");
        write_host_file(volume_dir("ext") + "/d/inner.bin", std::string(70000, 'x'));
        std::filesystem::create_directories(volume_dir("ext") + "/empty");
    };
    run_with_shell(
        [](Storage*, ShellSession& session) {
            const std::string listing = run(session, "storage list /ext");
            // find is used rather than equality because the listing order of entries is not fixed
            // by this test.
            EXPECT_NE(listing.find("\t[F] a.txt 5b\r\n"), std::string::npos) << listing;
            EXPECT_NE(listing.find("\t[D] d\r\n"), std::string::npos) << listing;
            EXPECT_NE(listing.find("\t[D] empty\r\n"), std::string::npos) << listing;
            EXPECT_EQ(run(session, "storage list /ext/empty"), "\tEmpty\r\n");
            EXPECT_EQ(run(session, "storage list /ext/none"), "Storage error: file/dir not exist\r\n");

            // tree prints full paths, unlike list. A directory with no entries prints "\tEmpty".
            EXPECT_EQ(run(session, "storage tree /ext/d"), "\t[F] /ext/d/inner.bin 70000b\r\n");
            EXPECT_EQ(run(session, "storage tree /ext/empty"), "\tEmpty\r\n");
            const std::string tree = run(session, "storage tree /");
            // tree of "/" starts with bkp, which holds no entries here, and then goes on to ext.
            EXPECT_EQ(tree.rfind("\t[D] bkp\r\n\tEmpty\r\n\t[D] ext\r\n", 0), 0U) << tree;
            EXPECT_NE(tree.find("\t[D] /ext/d\r\n\t[F] /ext/d/inner.bin 70000b\r\n"), std::string::npos)
                << tree;

            EXPECT_EQ(run(session, "storage stat /ext/a.txt"), "File, size: 5b\r\n");
            EXPECT_EQ(run(session, "storage stat /ext/d"), "Directory\r\n");
            EXPECT_EQ(run(session, "storage stat /ext/none"), "Storage error: file/dir not exist\r\n");
            // The "read-only" part is optional because bkp may report it. The check at 267
            // requires that ext does not.
            const std::regex volume(R"(Storage(, read-only)?, \d+KiB total, \d+KiB free\r\n)");
            const std::string ext = run(session, "storage stat /ext");
            EXPECT_TRUE(std::regex_match(ext, volume)) << ext;
            EXPECT_EQ(ext.find("read-only"), std::string::npos);
            const std::string bkp = run(session, "storage stat /bkp");
            EXPECT_TRUE(std::regex_match(bkp, volume)) << bkp;

            const std::string info = run(session, "storage info /ext");
            // The regex groups are: 1 the type, 2 the total, 3 the free space, and 4 the used
            // space. The next line checks that used equals total minus free, for example 1000 -
            // 400 = 600.
            const std::regex info_lines(
                R"(Label: [^\r]*\r\nType: (FAT32|EXFAT)\r\nTotal: (\d+)KiB\r\nFree: (\d+)KiB\r\n)"
                R"(Used: (\d+)KiB\r\nID: [0-9a-f]{2}.* v\d+\.\d+\r\nSN: [0-9a-f]{4,} \d{2}/\d+\r\n)");
            std::smatch match;
            ASSERT_TRUE(std::regex_match(info, match, info_lines)) << info;
            EXPECT_EQ(std::stoul(match[2]) - std::stoul(match[3]), std::stoul(match[4]));
        },
        options);
}

TEST(StorageCliTest, QuotedPathsAndPathOperations) {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string&) { write_host_file(volume_dir("ext") + "/a.txt", "hello"); };
    run_with_shell(
        [](Storage*, ShellSession& session) {
            // A successful mkdir, copy, rename or remove prints nothing.
            EXPECT_EQ(run(session, "storage mkdir \"/ext/my dir\""), "");
            EXPECT_EQ(run(session, "storage stat \"/ext/my dir\""), "Directory\r\n");
            // Double quotes keep a path with spaces as one argument, both for the first path and
            // for the second.
            EXPECT_EQ(run(session, "storage copy /ext/a.txt \"/ext/my dir/b c.txt\""), "");
            EXPECT_EQ(run(session, "storage rename \"/ext/my dir/b c.txt\" /ext/moved.txt"), "");
            EXPECT_EQ(run(session, "storage read /ext/moved.txt"), "Size: 5\r\nhello\r\n");
            EXPECT_EQ(run(session, "storage remove /ext/a.txt"), "");
            EXPECT_EQ(run(session, "storage remove /ext/a.txt"), "Storage error: file/dir not exist\r\n");
            // mkdir on a name that already exists as a file reports "already exist", not a type
            // error.
            EXPECT_EQ(run(session, "storage mkdir /ext/moved.txt"),
                      "Storage error: file/dir already exist\r\n");
            EXPECT_EQ(run(session, "storage copy /ext/none /ext/x"), "Storage error: file/dir not exist\r\n");
            EXPECT_EQ(run(session, "storage read /ext/none"), "Storage error: file/dir not exist\r\n");
            // This is the well-known MD5 of the five bytes "hello", printed in lowercase hex.
            EXPECT_EQ(run(session, "storage md5 /ext/moved.txt"), "5d41402abc4b2a76b9719d911017c592\r\n");
            EXPECT_EQ(run(session, "storage md5 /ext/none"), "Storage error: file/dir not exist\r\n");
        },
        options);
    // After run_with_shell returns, the host folder still holds what the commands did, so the
    // results are checked there directly.
    EXPECT_TRUE(std::filesystem::is_directory(volume_dir("ext") + "/my dir"));
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/moved.txt"), "hello");
    EXPECT_FALSE(std::filesystem::exists(volume_dir("ext") + "/a.txt"));
}

TEST(StorageCliTest, Write_AppendsTypedTextUntilCtrlC) {
    const std::string intro = "Just write your text data. New line by Ctrl+Enter, exit by Ctrl+C.\r\n";
    storage_test::StorageOptions options;
    options.prepare = [](const std::string&) { write_host_file(volume_dir("ext") + "/a.txt", "old"); };
    run_with_shell(
        [&](Storage* storage, ShellSession& session) {
            // Ctrl+C at once: nothing changes, a missing file is created empty.
            EXPECT_EQ(start(session, "storage write /ext/a.txt"), intro);
            // "\x03" is the Ctrl+C byte. The command answers with "\r\n" and the prompt follows.
            EXPECT_EQ(strip_prompt(session.exchange("\x03")), "\r\n");
            EXPECT_EQ(start(session, "storage write /ext/new.txt"), intro);
            EXPECT_EQ(strip_prompt(session.exchange("\x03")), "\r\n");

            // 600 characters: 512 are written when the block fills, the other 88 at Ctrl+C.
            const std::string typed = letters(600);
            EXPECT_EQ(start(session, "storage write /ext/a.txt"), intro);
            // Each typed character is echoed back, and nothing else is printed.
            EXPECT_EQ(session.exchange(typed), typed);
            FileInfo info = {};
            // Statting mid-command through the storage API shows the 3 old bytes plus one full
            // 512-byte block. The other 88 of the 600 typed characters are still buffered at this
            // point.
            ASSERT_EQ(storage_common_stat(storage, "/ext/a.txt", &info), FSE_OK);
            EXPECT_EQ(info.size, 3U + 512U);
            EXPECT_EQ(strip_prompt(session.exchange("\x03")), "\r\n");

            // A connection that goes away ends the input quietly; what it typed stays written, the last
            // part of a block too.
            EXPECT_EQ(start(session, "storage write /ext/b.txt"), intro);
            session.type(std::string(520, 'z'));
            session.hang_up();
        },
        options);
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/a.txt"), "old" + letters(600));
    EXPECT_TRUE(std::filesystem::exists(volume_dir("ext") + "/new.txt"));
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/new.txt"), "");
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/b.txt"), std::string(520, 'z'));
}

// A handle the test thread holds on a path while a command wants it (as another shell's "storage write"
// would).
class HeldPath {
  public:
    // The handle is allocated in the initializer list, so release can free it even when the open
    // failed.
    HeldPath(Storage* storage, const char* path, bool directory) : m_file(storage_file_alloc(storage)) {
        const bool opened = directory ? storage_dir_open(m_file, path)
                                      : storage_file_open(m_file, path, FSAM_WRITE, FSOM_OPEN_APPEND);
        EXPECT_TRUE(opened) << path;
    }
    ~HeldPath() { release(); }
    HeldPath(const HeldPath&) = delete;
    HeldPath& operator=(const HeldPath&) = delete;
    // Clearing m_file makes a second call a no-op, so an explicit release followed by the
    // destructor frees the handle only once.
    void release() {
        if (m_file != nullptr) {
            // Freeing the handle lets a command waiting on the path go on, as the write_chunk test
            // below shows.
            storage_file_free(m_file);
            m_file = nullptr;
        }
    }

  private:
    File* m_file;
};

TEST(StorageCliTest, PathOpenElsewhere_IsWaitedFor_UntilCtrlCOrTheEndOfTheInput) {
    // GIVEN a file and a directory held open by another handle
    // WHEN a command needs one of them THEN it waits, printing nothing; Ctrl+C, or the input ending, gives
    //      up with the storage error, and the shell is back
    storage_test::StorageOptions options;
    options.prepare = [](const std::string&) {
        write_host_file(volume_dir("ext") + "/held.txt", "held");
        write_host_file(volume_dir("ext") + "/dir/f.txt", "f");
    };
    const std::string gave_up = "Storage error: file is already open\r\n";
    // Each case names one command line and whether that command needs the directory or the file
    // held.
    const struct {
        const char* line;
        bool directory;
    } cases[] = {
        {"storage read /ext/held.txt", false},
        {"storage read_chunks /ext/held.txt 2", false},
        {"storage write /ext/held.txt", false},
        {"storage write_chunk /ext/held.txt 4", false},
        {"storage md5 /ext/held.txt", false},
        {"storage copy /ext/held.txt /ext/copy.txt", false},
        {"storage rename /ext/held.txt /ext/r.txt", false},
        {"storage copy /ext/dir/f.txt /ext/held.txt", false},
        {"storage list /ext/dir", true},
        {"storage tree /ext/dir", true},
        {"storage extract /ext/held.txt /ext/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case gets its own storage service and shell. The shell ends within the case, so the
        // next case needs a new one.
        run_with_shell(
            [&](Storage* storage, ShellSession& session) {
                HeldPath held(storage, c.directory ? "/ext/dir" : "/ext/held.txt", c.directory);
                // A settle of 500 gives the command time to reach its wait. The empty result means
                // it printed nothing while waiting.
                EXPECT_EQ(start(session, c.line, 500), "");
                EXPECT_EQ(strip_prompt(session.exchange("\x03")), gave_up);
                // The second attempt is ended by closing the input instead of by Ctrl+C. It must
                // give the same error, and the shell must then end.
                EXPECT_EQ(start(session, c.line, 500), "");
                session.close_sending();
                EXPECT_EQ(strip_prompt(session.read(200)), gave_up);
                EXPECT_TRUE(session.shell_ended());
            },
            options);
    }
    // No case may have changed the held file or created the copy.
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/held.txt"), "held");
    EXPECT_FALSE(std::filesystem::exists(volume_dir("ext") + "/copy.txt"));
}

TEST(StorageCliTest, PathOpenElsewhere_CommandGoesOnOnceItIsFree_WithTheBytesTypedMeanwhile) {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string&) { write_host_file(volume_dir("ext") + "/held.txt", "held"); };
    run_with_shell(
        [](Storage* storage, ShellSession& session) {
            HeldPath held(storage, "/ext/held.txt", false);
            // While the file is held, write_chunk has not yet printed "Ready".
            EXPECT_EQ(start(session, "storage write_chunk /ext/held.txt 4", 300), "");
            // The data comes before "Ready": it waits for the command instead of being lost.
            session.type("+new");
            // The four typed bytes wait in the input during this time. After release the command
            // opens the file, prints "Ready", takes those bytes and appends them, so the file
            // becomes "held" + "+new", which is 8 bytes.
            kivo_delay_tick(300);
            held.release();
            EXPECT_EQ(strip_prompt(session.read(300)), "Ready\r\n");
            EXPECT_EQ(run(session, "storage read /ext/held.txt"), "Size: 8\r\nheld+new\r\n");
        },
        options);
}

TEST(StorageCliTest, PathOpenElsewhere_HangingUpEndsTheWaitingCommand) {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string&) { write_host_file(volume_dir("ext") + "/held.txt", "held"); };
    run_with_shell(
        [](Storage* storage, ShellSession& session) {
            HeldPath held(storage, "/ext/held.txt", false);
            EXPECT_EQ(start(session, "storage read /ext/held.txt", 300), "");
            // The shell (and so the command thread) must end while the file stays held; run_with_shell
            // then checks that every byte of heap came back.
            const uint32_t start_tick = kivo_get_tick();
            session.hang_up();
            // hang_up must return quickly even though the command was still waiting for the held
            // file.
            EXPECT_LT(kivo_get_tick() - start_tick, 300u);
        },
        options);
}

TEST(StorageCliTest, WriteChunkAndReadChunks_MoveExactByteCounts) {
    const std::string data = pattern(2000);
    const std::string big = pattern(10000);
    storage_test::StorageOptions options;
    options.prepare = [&](const std::string&) { write_host_file(volume_dir("ext") + "/big.bin", big); };
    run_with_shell(
        [&](Storage*, ShellSession& session) {
            // 2000 bytes arrive as 1024 + 976; no acknowledgement follows the last chunk.
            EXPECT_EQ(start(session, "storage write_chunk /ext/b.bin 2000"), "Ready\r\n");
            // The first 1024 bytes get no reply. The remaining 976 complete the count, after which
            // only the prompt follows.
            EXPECT_EQ(session.exchange(data.substr(0, 1024)), "");
            EXPECT_EQ(strip_prompt(session.exchange(data.substr(1024))), "");
            EXPECT_EQ(run(session, "storage stat /ext/b.bin"), "File, size: 2000b\r\n");
            // A count of 0 prints "Ready" and ends at once.
            EXPECT_EQ(strip_prompt(start(session, "storage write_chunk /ext/b.bin 0")), "Ready\r\n");

            // A block size of 0 prints the size and a blank line and then ends, without asking
            // "Ready?".
            EXPECT_EQ(run(session, "storage read_chunks /ext/b.bin 0"), "Size: 2000\r\n\r\n");
            // With 1500-byte blocks of a 2000-byte file, each typed byte is answered with the next
            // block. The first reply holds 1500 bytes and asks "Ready?" again; the second holds
            // the last 500 bytes and ends.
            EXPECT_EQ(start(session, "storage read_chunks /ext/b.bin 1500"), "Size: 2000\r\n\r\nReady?\r\n");
            EXPECT_EQ(session.exchange("x"), data.substr(0, 1500) + "\r\nReady?\r\n");
            EXPECT_EQ(strip_prompt(session.exchange("x")), data.substr(1500) + "\r\n");

            // Blocks larger than the command's buffer come out whole.
            EXPECT_EQ(start(session, "storage read_chunks /ext/big.bin 6000"),
                      "Size: 10000\r\n\r\nReady?\r\n");
            // With 6000-byte blocks of the 10000-byte file, the replies are 6000 bytes and then
            // 4000 bytes, each sent whole.
            EXPECT_EQ(session.exchange("?"), big.substr(0, 6000) + "\r\nReady?\r\n");
            EXPECT_EQ(strip_prompt(session.exchange("?")), big.substr(6000) + "\r\n");

            EXPECT_EQ(run(session, "storage read_chunks /ext/none 10"),
                      "Storage error: file/dir not exist\r\n");
            // Writing to /bkp is refused. The mkfs test unlocks it with
            // storage_backup_set_readonly first.
            EXPECT_EQ(run(session, "storage write_chunk /bkp/x 10"), "Storage error: access denied\r\n");
        },
        options);
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/b.bin"), data);
}

TEST(StorageCliTest, FormatAndMkfs_AskFirst) {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string&) { write_host_file(volume_dir("ext") + "/a.txt", "hello"); };
    run_with_shell(
        [](Storage*, ShellSession& session) {
            const std::string mkfs_question =
                "Creating filesystem on \"/\". All data will be lost and device will "
                "be rebooted! Are you sure (y/n)?\r\n";
            // Only y or n answers, in either case, as the 'n', 'N', 'Y' and 'y' below show.
            EXPECT_EQ(start(session, "storage mkfs /"), mkfs_question);
            // Other bytes are ignored until an answer comes.
            EXPECT_EQ(session.exchange("x?"), "");
            EXPECT_EQ(strip_prompt(session.exchange("n")), "Cancelled.\r\n");
            EXPECT_EQ(run(session, "storage stat /ext/a.txt"), "File, size: 5b\r\n");

            EXPECT_EQ(
                start(session, "storage mkfs /ext"),
                "Creating filesystem on \"/ext\". All data will be lost and device will be rebooted! Are you "
                "sure (y/n)?\r\n");
            // mkfs on any path but "/" asks the question and starts, then fails with "invalid
            // name/path".
            EXPECT_EQ(strip_prompt(session.exchange("Y")),
                      "Creating filesystem, please wait...\r\nStorage error: invalid name/path\r\n");

            const std::string format_question =
                "Formatting \"/ext\", All data will be lost! Are you sure (y/n)?\r\n";
            EXPECT_EQ(start(session, "storage format /ext"), format_question);
            EXPECT_EQ(strip_prompt(session.exchange("N")), "Cancelled.\r\n");
            EXPECT_EQ(run(session, "storage stat /ext/a.txt"), "File, size: 5b\r\n");
            EXPECT_EQ(start(session, "storage format /ext"), format_question);
            // The expected text must match the command's output byte for byte.
            EXPECT_EQ(strip_prompt(session.exchange("y")),
                      "Formatting, please wait...\r\nPatition was successfully formatted.\r\n");
            // After formatting, the volume holds no entries.
            EXPECT_EQ(run(session, "storage list /ext"), "\tEmpty\r\n");
        },
        options);
}

// The device reset of the mkfs test: reports what the reboot would find, then ends the process as a reset.
// The power service's normal reboot resets the co-processor first.
void report_reset() {
    size_t entries = 0;
    // The count is taken from the host folder behind ext, which is what the reboot would find.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(volume_dir("ext"))) {
        ++entries;
    }
    std::fprintf(stderr, "reset: debug %d, ext entries %zu, co-processor resets %u\n",
                 kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug) ? 1 : 0, entries,
                 static_cast<unsigned>(host::intercom_wires().reset.peer_take().count));
    std::fflush(stderr);
    // _Exit ends the process without destructors or atexit handlers, as a real reset would. This
    // lets EXPECT_EXIT see code 0 and the stderr line.
    std::_Exit(0);
}

TEST(StorageCliTest, Mkfs_YesCreatesTheFileSystemResetsTheBackupRecordAndReboots) {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string&) { write_host_file(volume_dir("ext") + "/a.txt", "hello"); };
    // EXPECT_EXIT runs the block in a child process. It passes only on exit code 0 with stderr
    // matching the line below: the debug flag set at 533 cleared, ext emptied, and one
    // co-processor reset.
    EXPECT_EXIT(
        {
            host::board().reset = report_reset;
            run_with_shell(
                [](Storage* storage, ShellSession& session) {
                    // The power service is started so that the reboot goes through its normal path
                    // rather than straight to the board reset.
                    KivoThread* power = kivo_thread_alloc_service("PowerSrv", 2048, power_srv_app, nullptr);
                    kivo_thread_set_appid(power, "power_srv");
                    kivo_thread_start(power);
                    kivo_hal_nvm_set_flag(KivoHalNvmFlagDebug);
                    // Re-creating the card rewrites /bkp too, which must be unlocked first.
                    storage_backup_set_readonly(storage, false);
                    (void)start(session, "storage mkfs /");
                    // The command's output is copied to stderr so that it appears with the death
                    // test's output when the expectation fails.
                    const std::string output = session.exchange("y", 200);
                    std::fprintf(stderr, "%s", output.c_str());
                },
                options);
            std::fprintf(stderr, "no reset\n");
            std::_Exit(1);
        },
        testing::ExitedWithCode(0), "reset: debug 0, ext entries 0, co-processor resets 1");
}

TEST(StorageCliTest, Timestamp_OfAnUnmountedVolumeIsInvalidArguments) {
    storage_test::StorageOptions options;
    // /ext stays unmounted, so a timestamp on it and on an unknown volume both print "Invalid
    // arguments", while /bkp still gives a number.
    options.card.external_mount_fails = true;
    run_with_shell(
        [](Storage*, ShellSession& session) {
            EXPECT_EQ(run(session, "storage timestamp /ext"), "Invalid arguments\r\n");
            EXPECT_EQ(run(session, "storage timestamp /nowhere"), "Invalid arguments\r\n");
            const std::string stamp = run(session, "storage timestamp /bkp");
            EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(Timestamp \d+\r\n)"))) << stamp;
        },
        options);
}

TEST(StorageCliTest, Extract_UnpacksATarArchive) {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string& state_dir) {
        // The staging folder lies under state_dir, outside the volumes, so only the archive lands
        // on ext.
        const std::string staging = state_dir + "/staging";
        write_host_file(staging + "/dir/f.txt", "inside");
        // Single quotes keep the system shell from splitting paths that contain spaces.
        const std::string command = "tar -cf '" + volume_dir("ext") + "/arc.tar' -C '" + staging + "' dir";
        // Inside the lambda, ASSERT_EQ returns only from prepare, with the failure recorded.
        ASSERT_EQ(std::system(command.c_str()), 0);
    };
    run_with_shell(
        [](Storage*, ShellSession& session) {
            EXPECT_EQ(run(session, "storage mkdir /ext/out"), "");
            const std::string output = run(session, "storage extract /ext/arc.tar /ext/out");
            // The directory entry may appear with or without a trailing slash. The tick count
            // varies between runs.
            const std::regex expected(R"(Unpacking to /ext/out\r\n\tD dir/?\r\n\tF dir/f\.txt\r\n)"
                                      R"(Decompression success in \d+ ticks \r\n)");
            EXPECT_TRUE(std::regex_match(output, expected)) << output;

            EXPECT_EQ(run(session, "storage extract /ext/none.tar /ext/out"), "Failed to open archive\r\n");
            // A missing destination makes extraction fail. regex_search anchors only the last
            // line, since the lines before it may vary.
            const std::string failed = run(session, "storage extract /ext/arc.tar /ext/missing");
            EXPECT_TRUE(std::regex_search(failed, std::regex(R"(Decompression failed in \d+ ticks \r\n$)")))
                << failed;
        },
        options);
    // The unpacked file must exist in the host folder behind /ext/out.
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/out/dir/f.txt"), "inside");
}

} // namespace
