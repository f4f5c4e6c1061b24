// SPDX-License-Identifier: Apache-2.0
#include "mg_test_fixture.h"

#include "net/net_thread.h"

#include "core/semaphore.h"
#include "core/thread.h"

#include <host/net_stack.h>

#include <device_test.h>
#include <gtest/gtest.h>
#include <kern/kern.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Passed to posix_spawnp so child processes inherit the test's environment.
extern char** environ;

namespace mg_test {

namespace {

constexpr uint16_t kHttpPort = 80;
constexpr uint32_t kServerStack = 8192;
// Upper bound of one poll. Jobs and stops do not wait for it because they come with a wake-up.
constexpr int kPollMs = 1000;

// State shared by the thread that runs the body and the server thread. `ready` is released once
// setup has run. `job` is guarded by `mutex` and points at a function owned by the caller, who
// blocks on `job_done` until it has run.
struct Server {
    std::function<void(mg_mgr*)> setup;
    mg_mgr mgr;
    std::atomic<bool> stop{false};
    KivoSemaphore* ready;
    // A job for the server thread
    std::mutex mutex;
    const std::function<void()>* job = nullptr;
    KivoSemaphore* job_done;
    // The server thread's own
    std::function<void()> after_poll;
};

// Set only while run_with_server is running. on_server, after_poll and server_mgr use it.
Server* g_server = nullptr;

// Wakes the server's poll: an id no connection has is dropped after the wake-up.
void poke(Server* server) {
    EXPECT_TRUE(mg_wakeup(&server->mgr, 0, "", 0));
}

// Order matters. The net thread is set up before the manager, and wake-ups are initialised before
// setup so other threads can poke it. `ready` is released only after setup, so listeners exist
// before the body starts. Each loop runs one poll, then the after_poll function, then at most one
// job.
int32_t server_main(void* context) {
    auto* server = static_cast<Server*>(context);
    net_thread_init();
    mg_mgr_init(&server->mgr);
    EXPECT_TRUE(mg_wakeup_init(&server->mgr));
    server->setup(&server->mgr);
    kivo_semaphore_release(server->ready);
    while (!server->stop.load()) {
        mg_mgr_poll(&server->mgr, kPollMs);
        if (server->after_poll) {
            // Moved out and cleared before the call, so fn can schedule another after_poll without
            // it being wiped.
            const std::function<void()> fn = std::move(server->after_poll);
            server->after_poll = nullptr;
            fn();
        }
        const std::function<void()>* job = nullptr;
        {
            // Taking and clearing the slot under the lock makes each job run once.
            std::lock_guard lock(server->mutex);
            job = server->job;
            server->job = nullptr;
        }
        if (job != nullptr) {
            (*job)();
            // Released only after the job has run, so on_server returns after its effects are in
            // place.
            kivo_semaphore_release(server->job_done);
            // What the job did (consumed input, queued output) is handed on at the end of the next poll.
            poke(server);
        }
    }
    // The loop ends only through a stop job, so the manager is freed on its own thread.
    mg_mgr_free(&server->mgr);
    net_thread_deinit();
    return 0;
}

} // namespace

void run_with_server(const std::function<void(mg_mgr*)>& setup,
                     const std::function<void(const Ports&)>& body) {
    host_test::run_device([&] {
        host::net::StackConfig config;
        config.listeners.push_back({kHttpPort, NetIfUsb, "127.0.0.1", 0});
        config.listeners.push_back({kHttpPort, NetIfWifi, "127.0.0.1", 0});
        host::net::start(config);

        Server server;
        server.setup = setup;
        server.ready = kivo_semaphore_alloc(1, 0);
        server.job_done = kivo_semaphore_alloc(1, 0);
        g_server = &server;
        KivoThread* thread = kivo_thread_alloc_ex("WebSrv", kServerStack, server_main, &server);
        kivo_thread_start(thread);
        // Blocks until server_main has run setup, so bound_port below sees any listeners setup
        // made.
        kivo_semaphore_acquire(server.ready, KivoWaitForever);

        const Ports ports{host::net::bound_port(kHttpPort, NetIfUsb),
                          host::net::bound_port(kHttpPort, NetIfWifi)};
        body(ports);

        // The stop is a job of the server thread itself: a wake-up sent from here could reach the
        // manager while the thread, ending on its own, frees it.
        on_server([&server] { server.stop.store(true); });
        // The stop job has set the flag, so the server loop ends after that iteration and the join
        // returns.
        kivo_thread_join(thread);
        kivo_thread_free(thread);
        g_server = nullptr;
        kivo_semaphore_free(server.ready);
        kivo_semaphore_free(server.job_done);
        host::net::stop();
    });
}

// Returns true as soon as done holds. At the deadline, done is checked once more, so a condition
// met during the last pause still counts.
bool wait_real(const std::function<bool()>& done, double real_seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(real_seconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return done();
        }
        // Blocked in the host, this thread counts as busy: the virtual clock stands still meanwhile.
        kern::host_call_begin();
        // Pauses 200 µs between checks.
        const timespec pause{0, 200 * 1000};
        (void)nanosleep(&pause, nullptr);
        kern::host_call_end();
    }
    return true;
}

// Blocks the caller until fn has run on the server thread. fn is passed by reference and stays
// valid because the caller waits. There is one job slot, so calls must not overlap.
void on_server(const std::function<void()>& fn) {
    Server* server = g_server;
    ASSERT_NE(server, nullptr);
    {
        // The wake-up goes out before the server can take the job: a stop job would otherwise let
        // the server free its manager while the wake-up is still being sent.
        std::lock_guard lock(server->mutex);
        server->job = &fn;
        poke(server);
    }
    kivo_semaphore_acquire(server->job_done, KivoWaitForever);
}

// Meant for the server thread, which is the only one reading after_poll, so no lock is taken.
void after_poll(std::function<void()> fn) {
    g_server->after_poll = std::move(fn);
}

mg_mgr* server_mgr() {
    return &g_server->mgr;
}

namespace {

// Returns an empty string when the file cannot be opened.
std::string read_all(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return text;
    }
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

// Together with the pid, this makes each child's output file names unique.
std::atomic<unsigned> g_child_count{0};

} // namespace

// Stdin comes from /dev/null, and stdout and stderr go to temporary files that finish() reads
// after exit. If the spawn fails, m_pid stays -1 and finish() returns status -1 with whatever the
// files hold.
Child::Child(const std::vector<std::string>& argv) {
    const std::string base =
        "/tmp/mg_test_child_" + std::to_string(getpid()) + "_" + std::to_string(g_child_count++);
    m_out_path = base + ".out";
    m_err_path = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers refer to argv's strings, which outlive the spawn call. The list ends with
    // nullptr, as posix_spawnp requires.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0].
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        m_pid = pid;
    } else {
        ADD_FAILURE() << "cannot start " << argv[0];
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Waits for a child that was never finished, so it is reaped and its files are removed.
Child::~Child() {
    if (m_pid > 0) {
        (void)finish();
    }
}

Process Child::finish() {
    Process result;
    if (m_pid > 0) {
        int status = 0;
        // Brackets the blocking wait as a host call, so the device's clock holds while the child
        // runs.
        kern::host_call_begin();
        (void)waitpid(m_pid, &status, 0);
        kern::host_call_end();
        // Reset so a second finish() or the destructor does not wait again.
        m_pid = -1;
        // A child ended by a signal reports -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Read even when the spawn failed. Files that cannot be opened give empty strings.
    result.out = read_all(m_out_path);
    result.err = read_all(m_err_path);
    (void)unlink(m_out_path.c_str());
    (void)unlink(m_err_path.c_str());
    return result;
}

Process run(const std::vector<std::string>& argv) {
    Child child(argv);
    return child.finish();
}

std::string temp_dir() {
    char pattern[] = "/tmp/mg_test_XXXXXX";
    // mkdtemp replaces the XXXXXX in place with unique characters.
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    // On failure the error is recorded and "/tmp" is returned.
    return dir != nullptr ? dir : "/tmp";
}

void write_file(const std::string& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
    std::fclose(file);
}

namespace {

// Returns 0 for a path that cannot be stat'ed. Otherwise it fills size and mtime and returns read
// and write flags, plus the directory flag for directories.
int posix_st(const char* path, size_t* size, time_t* mtime) {
    struct stat info {};
    if (stat(path, &info) != 0) {
        return 0;
    }
    *size = static_cast<size_t>(info.st_size);
    *mtime = info.st_mtime;
    return MG_FS_READ | MG_FS_WRITE | (S_ISDIR(info.st_mode) ? MG_FS_DIR : 0);
}

void* posix_op(const char* path, int flags) {
    // Opened for append when writing, so existing content is kept.
    return std::fopen(path, (flags & MG_FS_WRITE) ? "ab" : "rb");
}

void posix_cl(void* fd) {
    std::fclose(static_cast<FILE*>(fd));
}

size_t posix_rd(void* fd, void* buf, size_t len) {
    return std::fread(buf, 1, len, static_cast<FILE*>(fd));
}

size_t posix_wr(void* fd, const void* buf, size_t len) {
    return std::fwrite(buf, 1, len, static_cast<FILE*>(fd));
}

size_t posix_sk(void* fd, size_t offset) {
    // Returns the new offset, or 0 when fseek fails.
    return std::fseek(static_cast<FILE*>(fd), static_cast<long>(offset), SEEK_SET) == 0 ? offset : 0;
}

// The entries are positional and follow mg_fs's member order. nullptr fills the slots this table
// does not provide.
mg_fs g_posix_fs = {posix_st, nullptr,  posix_op, posix_cl, posix_rd,
                    posix_wr, posix_sk, nullptr,  nullptr,  nullptr};

} // namespace

mg_fs* posix_fs() {
    return &g_posix_fs;
}

} // namespace mg_test
