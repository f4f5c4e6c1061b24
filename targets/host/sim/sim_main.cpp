// SPDX-License-Identifier: Apache-2.0
// The simulator's process entry: plays the board and the reset code, then enters the firmware's main.
//
//   vorn_sim [--state DIR] [--run-for SECONDS] [--log-level LEVEL] [--virtual-time] [--debug-flag on|off]
//            [--no-card] [--bkp-mount-fails] [--ext-mount-fails] [--shell-port PORT] [--http-port PORT]
//            [--wifi-listen ADDR:PORT] [--lux LUX|absent] [--battery MV] [--usb] [--pd-source OFFER]
//            [--screen ansi|none] [--switch vorn|status|off|apps|settings] [--script FILE]
//
// Besides the device's controls the keyboard has the simulator's own keys: [ and ] battery down / up, u USB
// power on / off (sim_power.h), l and L light halved / doubled, p screenshot (sim_screen.h), m the smart-home
// switch toggled from the home side. A script of keys (sim_script.h) plays the same keys on the device's
// clock.
//
// Every clean way out prints the device heap's low-water mark and its largest free block on standard error.

#include "audio_output.h"
#include "backup_registers.h"
#include "bh1730_sensor.h"
#include "cli_service.h"
#include "coprocessor.h"
#include "matter_service.h"
#include "wifi_service.h"
#include "device_key_store.h"
#include "key_store_service.h"
#include "keyboard_reader.h"
#include "keys_service.h"
#include "status_lights_service.h"
#include "host_card.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "kivo_hal_nvm.h"
#include "main.h"
#include "otp_memory.h"
#include "serial_port.h"
#include "sim_power.h"
#include "sim_screen.h"
#include "sim_script.h"

#include <host/board.h>
#include <host/faults.h>
#include <host/halt.h>
#include <host/net_stack.h>
#include <kern/kern.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace {

struct Options {
    std::string state = "sim-state";
    std::optional<double> run_for;
    std::optional<KivoLogLevel> log_level;
    bool virtual_time = false;
    std::optional<bool> debug_flag;
    bool no_card = false;
    bool bkp_mount_fails = false;
    bool ext_mount_fails = false;
    bool lay_assets = false;      // lay the asset pack's missing files on a card that is not new
    float lux = 300.0F;           // the light sensor's illuminance
    bool no_light_sensor = false; // no sensor answers on the bus
    uint16_t shell_port = 2323;
    uint16_t http_port = 8080;               // the HTTP server (device port 80) on the USB network
    std::optional<host::net::Listener> wifi; // device port 80 on the Wi-Fi network
    sim::PowerOptions power;
    std::optional<sim::ScreenMode> screen;
    uint8_t switch_position = 0; // the co-processor's keys model numbering
    std::vector<sim::ScriptStep> script;
};

char** g_argv = nullptr;

// The illuminance of --lux and the light keys stays below what the sensor's counts can express (about
// 69000 lux), so the sensor reports what was asked for.
constexpr float kLuxCeiling = 64000.0F;
// Ten years: far beyond any run, and its ticks and seconds fit every clock type.
constexpr double kRunForMax = 10.0 * 365 * 24 * 3600;

[[noreturn]] void usage(int status) {
    std::fprintf(
        status == 0 ? stdout : stderr,
        "usage: vorn_sim [--state DIR] [--run-for SECONDS] [--log-level LEVEL] [--virtual-time]\n"
        "                [--debug-flag on|off] [--no-card] [--bkp-mount-fails] [--ext-mount-fails] "
        "[--lay-assets]\n"
        "                [--shell-port PORT] [--http-port PORT] [--wifi-listen ADDR:PORT]\n"
        "                [--lux LUX|absent] [--battery MV] [--usb] [--pd-source OFFER]\n"
        "                [--screen ansi|none] [--switch vorn|status|off|apps|settings] [--script FILE]\n"
        "  --state DIR        card folders and backup registers (default ./sim-state)\n"
        "  --run-for SECONDS  shut down cleanly after that long (virtual seconds with --virtual-time)\n"
        "  --log-level LEVEL  none, error, warn, info, debug or trace, after the boot code set its own\n"
        "  --virtual-time     time moves only when every thread waits\n"
        "  --debug-flag on|off  set or clear the debug flag in the backup registers before booting\n"
        "  --no-card          boot without a card\n"
        "  --bkp-mount-fails  the backup volume holds no file system (until it is formatted)\n"
        "  --ext-mount-fails  the external volume holds no file system (until it is formatted)\n"
        "  --lay-assets       copy the asset pack's files that the card lacks (a new state folder gets\n"
        "                     them on its first boot); files on the card are kept\n"
        "  --lux LUX|absent   the light sensor's illuminance, 0 to 64000 (default 300), or no sensor on\n"
        "                     the bus\n"
        "  --shell-port PORT  host port of the command line (device port 23) on 127.0.0.1 (default 2323)\n"
        "  --http-port PORT   host port of the HTTP server (device port 80) on 127.0.0.1, the USB network\n"
        "                     (default 8080)\n"
        "  --wifi-listen ADDR:PORT  the HTTP server also on this host address, the Wi-Fi network (off)\n"
        "  --battery MV       battery voltage in mV (default 3800)\n"
        "  --usb              USB power present, the battery charging\n"
        "  --pd-source OFFER  what the USB source offers: typec (default), 5v, 5v9v or pps (with --usb)\n"
        "  --screen ansi|none  draw both panels above the log (default: ansi when standard output is a\n"
        "                     terminal)\n"
        "  --switch POSITION  the slide switch's position at power-on: vorn (default), status, off, apps\n"
        "                     or settings\n"
        "  --script FILE      play the keys of FILE on the device's clock, each line \"SECONDS KEYS\"\n"
        "                     (or \"+SECONDS KEYS\" after the line before; # starts a comment)\n");
    std::exit(status);
}

// A TCP port 1 to 65535, or exits with the usage.
uint16_t parse_port(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const unsigned long port = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\0' || port == 0 || port > 65535) {
        std::fprintf(stderr, "vorn_sim: bad %s value '%s'\n", option.c_str(), text.c_str());
        usage(2);
    }
    return static_cast<uint16_t>(port);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vorn_sim: %s needs a value\n", arg.c_str());
                usage(2);
            }
            return argv[++i];
        };
        if (sim::power_parse_option(arg, value, options.power, [] { usage(2); })) {
            continue;
        }
        if (arg == "--state") {
            options.state = value();
        } else if (arg == "--run-for") {
            const std::string text = value();
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !(seconds >= 0 && seconds <= kRunForMax)) {
                std::fprintf(stderr, "vorn_sim: bad --run-for value '%s' (0 to %.0f seconds)\n", text.c_str(),
                             kRunForMax);
                usage(2);
            }
            options.run_for = seconds;
        } else if (arg == "--log-level") {
            const std::string text = value();
            KivoLogLevel level;
            if (!kivo_log_level_from_string(text.c_str(), &level)) {
                std::fprintf(stderr, "vorn_sim: unknown log level '%s'\n", text.c_str());
                usage(2);
            }
            options.log_level = level;
        } else if (arg == "--virtual-time") {
            options.virtual_time = true;
        } else if (arg == "--debug-flag") {
            const std::string text = value();
            if (text != "on" && text != "off") {
                usage(2);
            }
            options.debug_flag = text == "on";
        } else if (arg == "--no-card") {
            options.no_card = true;
        } else if (arg == "--bkp-mount-fails") {
            options.bkp_mount_fails = true;
        } else if (arg == "--ext-mount-fails") {
            options.ext_mount_fails = true;
        } else if (arg == "--lay-assets") {
            options.lay_assets = true;
        } else if (arg == "--lux") {
            const std::string text = value();
            char* end = nullptr;
            const float lux = std::strtof(text.c_str(), &end);
            if (text == "absent") {
                options.no_light_sensor = true;
            } else if (end == text.c_str() || *end != '\0' || !(lux >= 0.0F && lux <= kLuxCeiling)) {
                std::fprintf(stderr, "vorn_sim: bad --lux value '%s' (0 to %.0f lux, or absent)\n",
                             text.c_str(), static_cast<double>(kLuxCeiling));
                usage(2);
            } else {
                options.lux = lux;
            }
        } else if (arg == "--shell-port") {
            options.shell_port = parse_port(arg, value());
        } else if (arg == "--http-port") {
            options.http_port = parse_port(arg, value());
        } else if (arg == "--wifi-listen") {
            const std::string text = value();
            const size_t colon = text.rfind(':');
            in_addr address{};
            if (colon == std::string::npos ||
                inet_pton(AF_INET, text.substr(0, colon).c_str(), &address) != 1) {
                std::fprintf(stderr, "vorn_sim: bad --wifi-listen value '%s' (ADDR:PORT)\n", text.c_str());
                usage(2);
            }
            options.wifi = host::net::Listener{80, NetIfWifi, text.substr(0, colon),
                                               parse_port(arg, text.substr(colon + 1))};
        } else if (arg == "--screen") {
            const std::string text = value();
            sim::ScreenMode mode;
            if (!sim::parse_screen_mode(text, &mode)) {
                std::fprintf(stderr, "vorn_sim: bad --screen value '%s' (ansi or none)\n", text.c_str());
                usage(2);
            }
            options.screen = mode;
        } else if (arg == "--switch") {
            const std::string text = value();
            const char* const names[] = {"vorn", "status", "off", "apps", "settings"};
            const auto found = std::find(std::begin(names), std::end(names), text);
            if (found == std::end(names)) {
                std::fprintf(stderr,
                             "vorn_sim: bad --switch value '%s' (vorn, status, off, apps, settings)\n",
                             text.c_str());
                usage(2);
            }
            options.switch_position = static_cast<uint8_t>(found - std::begin(names));
        } else if (arg == "--script") {
            const std::string path = value();
            std::ifstream file(path);
            std::string error;
            if (!file) {
                std::fprintf(stderr, "vorn_sim: cannot read script '%s': %s\n", path.c_str(),
                             std::strerror(errno));
                std::exit(2);
            }
            if (!sim::parse_script(file, &options.script, &error)) {
                std::fprintf(stderr, "vorn_sim: script %s: %s\n", path.c_str(), error.c_str());
                std::exit(2);
            }
        } else if (arg == "--help" || arg == "-h") {
            usage(0);
        } else {
            std::fprintf(stderr, "vorn_sim: unknown option '%s'\n", arg.c_str());
            usage(2);
        }
    }
    return options;
}

// The light keys: the illuminance halved or doubled, between a floor (doubling from 0 must get somewhere)
// and the ceiling. Only the keyboard thread changes it.
constexpr float kLuxFloor = 1.0F;
float g_lux = 300.0F;
bool g_light_sensor_present = true;

coproc::MatterService* g_matter = nullptr;

// A controller of the smart-home network flips the device's switch.
bool matter_key(char key) {
    if (key != 'm' || g_matter == nullptr) {
        return false;
    }
    if (!g_matter->toggle_switch()) {
        std::fprintf(stderr, "smart-home switch: the device did not take the change (link down)\n");
    }
    return true;
}

bool light_key(char key) {
    if (key != 'l' && key != 'L') {
        return false;
    }
    g_lux = std::clamp(key == 'l' ? g_lux / 2.0F : g_lux * 2.0F, kLuxFloor, kLuxCeiling);
    host::light_sensor().set_lux(g_lux);
    std::fprintf(stderr, "light %g lux%s\n", static_cast<double>(g_lux),
                 g_light_sensor_present ? "" : " (no sensor on the bus)");
    return true;
}

// The keys of the simulator itself, for the keyboard and the script alike.
coproc::WifiService* g_wifi = nullptr;

// The joined network's signal goes and comes back.
bool wifi_key(char key) {
    if (key != 'w' || g_wifi == nullptr) {
        return false;
    }
    if (!g_wifi->lose_link() && !g_wifi->restore_link()) {
        std::fprintf(stderr, "wi-fi: no network joined\n");
    }
    return true;
}

bool extra_key(char key) {
    return sim::power_key(key) || light_key(key) || matter_key(key) || wifi_key(key) || sim::screen_key(key);
}

[[noreturn]] void shut_down(int status) {
    sim::screen_restore_terminal();
    coproc::keyboard_restore_terminal();
    std::fflush(stdout);
    std::fprintf(stderr, "heap: minimum free %zu bytes, largest free block %zu bytes\n",
                 memmgr_get_minimum_free_heap(), memmgr_heap_get_max_free_block());
    _exit(status);
}

// The battery-backed record as a debugger would set it: a valid header, then the flag.
void write_debug_flag(bool on) {
    host::BackupRegisters& regs = host::backup_registers();
    if (regs.read(0) != KIVO_HAL_NVM_MAGIC || regs.read(1) != KIVO_HAL_NVM_VERSION) {
        regs.clear();
        regs.write(0, KIVO_HAL_NVM_MAGIC);
        regs.write(1, KIVO_HAL_NVM_VERSION);
    }
    const uint32_t bit = 1U << KivoHalNvmFlagDebug;
    regs.write(2, on ? regs.read(2) | bit : regs.read(2) & ~bit);
}

[[noreturn]] void restart_process() {
    sim::screen_restore_terminal();
    std::fprintf(stderr, "vorn_sim: device reset\n");
    coproc::keyboard_restore_terminal();
    std::fflush(stdout);
    execv("/proc/self/exe", g_argv);
    std::perror("vorn_sim: restart");
    _exit(1);
}

struct ControlArgs {
    std::optional<double> real_run_for;
};

// Ctrl+C and --run-for (real time) end the simulation here; every other thread has these signals blocked.
void* control_thread(void* arg) {
    const auto* control = static_cast<const ControlArgs*>(arg);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (control->real_run_for.has_value()) {
        const double seconds = *control->real_run_for;
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(seconds);
        timeout.tv_nsec = static_cast<long>((seconds - static_cast<double>(timeout.tv_sec)) * 1e9);
        for (;;) {
            const int sig = sigtimedwait(&set, nullptr, &timeout);
            if (sig >= 0 || errno == EAGAIN) {
                shut_down(0);
            }
        }
    }
    int sig = 0;
    sigwait(&set, &sig);
    shut_down(0);
}

} // namespace

int main(int argc, char** argv) {
    g_argv = argv;
    const Options options = parse(argc, argv);

    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    // Screenshot and terminal size: the screen's watcher takes them (sim_screen.h).
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    std::error_code error;
    // A new card comes from the factory with the asset pack on it.
    const bool new_card =
        !std::filesystem::exists(std::filesystem::path(options.state) / "card" / "ext", error);
    std::filesystem::create_directories(std::filesystem::path(options.state) / "card" / "ext", error);
    std::filesystem::create_directories(std::filesystem::path(options.state) / "card" / "bkp", error);
    if (error) {
        std::fprintf(stderr, "vorn_sim: cannot create state folder '%s': %s\n", options.state.c_str(),
                     error.message().c_str());
        return 1;
    }
    sim::screen_start(options.screen.value_or(sim::default_screen_mode()), options.state);

    host::CardSettings card;
    card.state_dir = options.state;
    card.card_present = !options.no_card;
    card.backup_mount_fails = options.bkp_mount_fails;
    card.external_mount_fails = options.ext_mount_fails;
    if (new_card || options.lay_assets) {
        card.factory_content = VORN_ASSET_PACK_DIR;
    }
    host::card_configure(card);
    host::backup_registers().attach((std::filesystem::path(options.state) / "backup_registers.bin").string());
    host::otp_memory().attach((std::filesystem::path(options.state) / "otp.bin").string());
    host::device_key_store().attach((std::filesystem::path(options.state) / "device_key.bin").string());
    g_lux = options.lux;
    g_light_sensor_present = !options.no_light_sensor;
    host::light_sensor().set_lux(options.lux);
    host::light_sensor().set_present(!options.no_light_sensor);
    host::attach_light_sensor(true);
    (void)host::audio_output().sai.set_wav_file(
        (std::filesystem::path(options.state) / "audio.wav").string());
    if (options.debug_flag.has_value()) {
        write_debug_flag(*options.debug_flag);
    }
    host::debug_serial_port().set_sink(sim::console_write);
    host::set_crash_report_to_stderr(false); // the console shows it already
    host::install_fault_handlers();
    host::board().log_level = options.log_level;
    host::board().reset = restart_process;

    kern::Config config;
    config.clock = options.virtual_time ? kern::Clock::Virtual : kern::Clock::Real;
    config.static_alloc = memmgr_alloc_from_pool;
    kern::init(config);
    sim::power_setup(
        options.power, [] { shut_down(0); }, restart_process);

    static ControlArgs control;
    if (options.run_for.has_value()) {
        if (options.virtual_time) {
            const auto ticks = static_cast<uint64_t>(*options.run_for * 1000.0);
            kern::alarm_at(
                ticks, 0, "SimStop", [](void*) { shut_down(0); }, nullptr);
        } else {
            control.real_run_for = options.run_for;
        }
    }
    pthread_t control_id;
    pthread_create(&control_id, nullptr, control_thread, &control);
    pthread_detach(control_id);

    // The network co-processor on the board's wires; it runs from power-on, before the firmware. Its keys
    // come from the terminal; the status lights it drives are shown on standard error.
    coproc::Coprocessor& coprocessor = coproc::coprocessor();
    static coproc::KeysService keys;
    (void)keys.set_switch_position(options.switch_position);
    static coproc::StatusLightsService lights;
    static coproc::CliService cli;
    static coproc::KeyStoreService key_store(std::filesystem::path(options.state) / "coproc");
    (void)key_store.open();
    static coproc::MatterService matter(std::filesystem::path(options.state) / "coproc");
    matter.set_listener([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    g_matter = &matter;
    static coproc::WifiService wifi(std::filesystem::path(options.state) / "coproc");
    g_wifi = &wifi;
    lights.set_listener([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    for (coproc::ChannelService* service :
         std::initializer_list<coproc::ChannelService*>{&keys, &lights, &cli, &key_store, &matter, &wifi}) {
        coprocessor.add_service(service);
    }
    static coproc::KeyboardReader keyboard(STDIN_FILENO, keys);
    keyboard.set_extra_keys(extra_key);
    struct stat input {};
    if (isatty(STDIN_FILENO) || (fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode))) {
        (void)keyboard.start();
        host::add_halt_hook(coproc::keyboard_restore_terminal);
    }

    // The board's network: the device's port 23 (command line) listens on 127.0.0.1 at the shell port and
    // its port 80 (HTTP) at the HTTP port, both as the USB network; port 80 also on the Wi-Fi address.
    host::net::StackConfig net;
    net.port_map[23] = options.shell_port;
    net.listeners.push_back({80, NetIfUsb, "127.0.0.1", options.http_port});
    if (options.wifi) {
        net.listeners.push_back(*options.wifi);
    }
    host::net::start(net);
    sim::script_start(options.script, keys, extra_key);

    firmware_main();
}
