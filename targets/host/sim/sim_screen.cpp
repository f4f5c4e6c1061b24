// SPDX-License-Identifier: Apache-2.0
#include "sim_screen.h"

#include "panel_view.h"
#include "screen_painter.h"
#include "screenshot.h"

#include <host/halt.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(1000 / kMaxRedrawsPerSecond);
// How long the screen thread waits for a change before it looks at the resize and stop requests again.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr int kRestoreWaitMs = 50;

// Every write to the terminal (standard output and the simulator's lines on standard error) holds it.
std::mutex g_terminal;
// True while the pictures are on the terminal; the restore clears it before it takes the lock, so no frame
// follows the restore.
std::atomic<bool> g_drawing{false};
std::filesystem::path g_screens_folder = "screens";

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

TerminalSize terminal_size() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        return {size.ws_col, size.ws_row};
    }
    // Not a terminal, or one that does not know its size (a pseudo-terminal nobody sized).
    auto from_environment = [](const char* name, int fallback) {
        const char* text = std::getenv(name);
        const int value = text != nullptr ? std::atoi(text) : 0;
        return value > 0 ? value : fallback;
    };
    return {from_environment("COLUMNS", 80), from_environment("LINES", 24)};
}

// Writes a frame unless the terminal was restored meanwhile.
void draw(const std::string& bytes) {
    if (bytes.empty()) {
        return;
    }
    std::lock_guard lock(g_terminal);
    if (g_drawing.load()) {
        write_all(STDOUT_FILENO, bytes.data(), bytes.size());
    }
}

class TerminalScreen {
  public:
    void start() {
        {
            std::lock_guard lock(g_terminal);
            const std::string setup = m_painter.begin(terminal_size(), ScreenPainter::Start::Fresh);
            write_all(STDOUT_FILENO, setup.data(), setup.size());
            g_drawing.store(true);
        }
        std::thread([this] { run(); }).detach();
    }

    // Any thread; the screen thread lays the pictures out anew within kPollInterval.
    void resized() { m_resized.store(true); }

  private:
    void run() {
        uint64_t seen = host::panel_view().changes();
        auto last_draw = std::chrono::steady_clock::now() - kRedrawInterval;
        bool first = true;
        for (;;) {
            // At most kMaxRedrawsPerSecond frames; a resize waits its turn as well, so dragging the window's
            // edge does not redraw the whole screen at the speed of the events.
            std::this_thread::sleep_until(last_draw + kRedrawInterval);
            const bool resized = m_resized.exchange(false);
            if (!g_drawing.load()) {
                return;
            }
            if (resized) {
                draw(m_painter.begin(terminal_size(), ScreenPainter::Start::Resized));
            }
            const uint64_t changes = host::panel_view().changes();
            if (first || resized || changes != seen) {
                first = false;
                seen = changes;
                const std::string frame =
                    m_painter.frame(host::panel_view().front(), host::panel_view().back());
                if (!frame.empty()) {
                    draw(frame);
                    last_draw = std::chrono::steady_clock::now();
                }
            }
            (void)host::panel_view().wait_for_change(seen, kPollInterval);
        }
    }

    ScreenPainter m_painter; // the screen thread's own after start()
    std::atomic<bool> m_resized{false};
};

TerminalScreen* g_screen = nullptr;

void take_screenshot() {
    ShotFiles files;
    std::string error;
    std::string line;
    if (save_screenshot(g_screens_folder, host::panel_view().front(), host::panel_view().back(), &files,
                        &error)) {
        line = "screenshot " + files.front.string() + " " + files.back.string() + "\n";
    } else {
        line = "screenshot failed: " + error + "\n";
    }
    std::lock_guard lock(g_terminal);
    write_all(STDERR_FILENO, line.data(), line.size());
}

// The watcher of the screen's signals; every thread has them blocked, so they wait here until taken.
void watch_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGWINCH);
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            continue;
        }
        if (signal == SIGUSR1) {
            take_screenshot();
        } else if (signal == SIGWINCH && g_screen != nullptr) {
            g_screen->resized();
        }
    }
}

} // namespace

bool parse_screen_mode(std::string_view text, ScreenMode* mode) {
    if (text == "ansi") {
        *mode = ScreenMode::Ansi;
        return true;
    }
    if (text == "none") {
        *mode = ScreenMode::None;
        return true;
    }
    return false;
}

ScreenMode default_screen_mode() {
    const char* term = std::getenv("TERM");
    if (!isatty(STDOUT_FILENO) || term == nullptr || *term == '\0' || std::string_view(term) == "dumb") {
        return ScreenMode::None;
    }
    return ScreenMode::Ansi;
}

void console_write(const uint8_t* data, size_t size) {
    std::lock_guard lock(g_terminal);
    write_all(STDOUT_FILENO, reinterpret_cast<const char*>(data), size);
}

void screen_start(ScreenMode mode, const std::string& state_dir) {
    g_screens_folder = std::filesystem::path(state_dir) / "screens";
    if (mode == ScreenMode::Ansi) {
        static TerminalScreen screen;
        g_screen = &screen;
        host::add_halt_hook(screen_restore_terminal);
        screen.start();
    }
    std::thread(watch_signals).detach();
}

bool screen_key(char key) {
    if (key != 'p') {
        return false;
    }
    take_screenshot();
    return true;
}

void screen_restore_terminal() {
    if (!g_drawing.exchange(false)) {
        return;
    }
    // Let a frame in progress finish, so the restore does not land inside its escape sequences; but a
    // crash may have stopped the thread that holds the lock, so wait only so long.
    bool locked = g_terminal.try_lock();
    for (int i = 0; i < kRestoreWaitMs && !locked; ++i) {
        const timespec millisecond{0, 1000 * 1000};
        nanosleep(&millisecond, nullptr);
        locked = g_terminal.try_lock();
    }
    const std::string_view restore = screen_restore_sequence();
    write_all(STDOUT_FILENO, restore.data(), restore.size());
    if (locked) {
        g_terminal.unlock();
    }
}

} // namespace sim
