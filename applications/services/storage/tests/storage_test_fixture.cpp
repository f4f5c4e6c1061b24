// SPDX-License-Identifier: Apache-2.0
#include "storage_test_fixture.h"

#include "applications_entries.h"
#include "storage_posix.h"

#include "core/record.h"
#include "core/thread.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace storage_test {
namespace {

// Stack sizes for the storage service thread and the body thread, passed to the thread allocators
// in run_with_storage.
constexpr uint32_t kStorageStack = 8192;
constexpr uint32_t kBodyStack = 16384;
// Folder of the most recent run. next_state_dir removes it before making the next one, and
// volume_dir builds paths from it, so it stays valid only until the next run begins.
std::string g_state_dir;

// Thread entry for the body. context is the caller's std::function, which is still alive here
// because run_with_storage joins this thread before returning. The record is held open for the
// whole body and closed after it.
int32_t run_body(void* context) {
    const auto& body = *static_cast<const std::function<void(Storage*)>*>(context);
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    body(storage);
    kivo_record_close(RECORD_STORAGE);
    return 0;
}

} // namespace

std::string next_state_dir() {
    std::error_code error;
    if (!g_state_dir.empty()) {
        // The error_code overload reports failure instead of throwing, so an old folder that is
        // already gone does not stop the next run.
        std::filesystem::remove_all(g_state_dir, error);
    }
    // mkdtemp rewrites the trailing six X characters in place, so the pattern must end with them
    // and the buffer must be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-storage-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        // Without a fresh folder a run would share state with earlier ones, so the process stops.
        std::abort();
    }
    g_state_dir = pattern;
    return g_state_dir;
}

std::string run_with_storage(const std::function<void(Storage* storage)>& body,
                             const StorageOptions& options) {
    // A local copy, so the caller's options keep their own state_dir.
    host::CardSettings card = options.card;
    card.state_dir = next_state_dir();
    host::card_configure(card);
    if (options.prepare) {
        options.prepare(card.state_dir);
    }
    storage_posix_reset();
    host_test::run_device(
        [&] {
            KivoThread* thread = kivo_thread_alloc_service("StorageSrv", kStorageStack, storage_srv, nullptr);
            kivo_thread_set_appid(thread, "storage");
            kivo_thread_set_priority(thread, KivoThreadPriorityHigh);
            kivo_thread_start(thread);
            // The body runs in a thread of its own so that it carries the application id "test".
            KivoThread* test = kivo_thread_alloc_ex("test", kBodyStack, run_body,
                                                    const_cast<std::function<void(Storage*)>*>(&body));
            kivo_thread_set_appid(test, "test");
            kivo_thread_start(test);
            // Joining keeps body alive for the thread and ends the device run only after the body
            // has returned.
            kivo_thread_join(test);
            kivo_thread_free(test);
        },
        options.device);
    return card.state_dir;
}

std::string volume_dir(const char* volume) {
    // Built from the last run's folder; before any run, g_state_dir is empty and the result is
    // "/card/<volume>".
    return g_state_dir + "/card/" + volume;
}

void write_host_file(const std::string& path, const std::string& content) {
    // Creates any missing parent folders, so a test can write a deep path in one call.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps the content byte for byte. The temporary stream flushes and closes at the
    // end of the statement.
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_host_file(const std::string& path) {
    // A missing file leaves the stream failed, and streaming its buffer then adds nothing, so the
    // result is empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace storage_test
