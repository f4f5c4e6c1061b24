// SPDX-License-Identifier: Apache-2.0
// The command "power".

#include "power.h"

#include "cli_args.h"

#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/record.h"
#include "core/thread.h"

#include <stdarg.h>

namespace {

// The subcommand pd_list is accepted by power_cli_command but not listed here.
void print_usage(void) {
    kivo_puts("Usage:\r");
    kivo_puts("power <cmd> <args>\r");
    kivo_puts("Cmd list:\r");
    kivo_puts("\tinfo\t - power information\r");
    kivo_puts("\toff\t - shutdown power\r");
    kivo_puts("\treboot\t - reboot\r");
    kivo_puts("\tboot\t - reboot to DFU bootloader\r");
    kivo_puts("\tch\t - charge on/off\r");
    kivo_puts("\tch_current\t - charge current limit\r");
    kivo_puts("\tpd_info\t - USB PD info\r");
    kivo_puts("\tpd_set\t - Request USB PD profile\r");
}

// One line of a property listing: the key parts joined with ".", then the formatted value.
void property(const char* key, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The value is formatted into a temporary string that is allocated and freed on every call. The
// key is left-justified in 30 columns so the values line up. The format attribute lets the
// compiler check each call's arguments.
void property(const char* key, const char* format, ...) {
    KivoString* value = kivo_string_alloc();
    va_list args;
    va_start(args, format);
    kivo_string_vprintf(value, format, args);
    va_end(args);
    kivo_printf("%-30s: %s\r\n", key, kivo_string_get_cstr(value));
    kivo_string_free(value);
}

// byte indexes PowerInfo.debug.charger_fault (0 or 1); bit is the position within it, counted from
// 0 as the least significant bit.
struct FaultBit {
    const char* name;
    uint8_t byte;
    uint8_t bit;
};

// Covers every bit of the first fault byte, but only bits 7, 6, 5, 4 and 2 of the second, so bits
// 3, 1 and 0 there are shown only in charger.fault_raw.
constexpr FaultBit kFaultBits[] = {
    {"charger.fault.IBAT_REG", 0, 7},   {"charger.fault.VBUS_OVP", 0, 6}, {"charger.fault.VBAT_OVP", 0, 5},
    {"charger.fault.IBUS_OCP", 0, 4},   {"charger.fault.IBAT_OCP", 0, 3}, {"charger.fault.CONV_OCP", 0, 2},
    {"charger.fault.VAC2_OVP", 0, 1},   {"charger.fault.VAC1_OVP", 0, 0}, {"charger.fault.VSYS_SHORT", 1, 7},
    {"charger.fault.VSYS_OVP", 1, 6},   {"charger.fault.OTG_OVP", 1, 5},  {"charger.fault.OTG_UVP", 1, 4},
    {"charger.fault.THERM_SHUT", 1, 2},
};

void print_info(Power* power) {
    PowerInfo info = {};
    power_get_info(power, &info);
    // The service reports a finished charge as not charging, so "charged" stands on its own (as the status
    // endpoint says it).
    const char* state = info.is_full_charged ? "charged" : info.is_charging ? "charging" : "discharging";
    property("state", "%s", state);
    property("BAT.level", "%u%%", static_cast<unsigned>(info.charge));
    // The cast drops the fraction of the filtered voltage, so 3712.8 mV prints as 3712.
    property("BAT.voltage", "%u mV", static_cast<unsigned>(info.voltage_battery));
    property("BAT.current", "%d mA", static_cast<int>(info.current_battery));
    // Printed as the raw percent input, not converted with power_get_temperature_battery_celsius.
    property("BAT.NTC", "%.1f%%", static_cast<double>(info.temperature_battery));
    property("USB.voltage", "%u mV", static_cast<unsigned>(info.voltage_usb));
    property("USB.current", "%u mA", static_cast<unsigned>(info.current_usb));
    property("USB.current_limit", "%u mA", static_cast<unsigned>(info.charge_ilim_usb));
    property("charger.enabled", "%u", static_cast<unsigned>(info.charge_enabled));
    property("charger.current_limit", "%u mA", static_cast<unsigned>(info.charge_ilim_battery));
    property("charger.temperature", "%.1fC", static_cast<double>(info.temperature_charger));
    const uint8_t* status = info.debug.charger_status;
    property("charger.status_raw", "%02X, %02X, %02X, %02X, %02X", status[0], status[1], status[2], status[3],
             status[4]);
    const uint8_t* fault = info.debug.charger_fault;
    property("charger.fault_raw", "%02X, %02X", fault[0], fault[1]);
    for (const FaultBit& bit : kFaultBits) {
        // Shift then mask with 1. For example, fault[0] = 0x41 prints VBUS_OVP (bit 6) and
        // VAC1_OVP (bit 0) as 1 and the rest of that byte as 0.
        property(bit.name, "%u", static_cast<unsigned>((fault[bit.byte] >> bit.bit) & 1u));
    }
}

void print_pd_info(Power* power) {
    PowerPdInfo info = {};
    power_get_pd_info(power, &info);
    property("PD.cc_line", "%u", static_cast<unsigned>(info.cc_line));
    property("PD.passive_current_limit", "%u mA", static_cast<unsigned>(info.passive_mode_current));
    property("PD.voltage", "%u mV", static_cast<unsigned>(info.voltage_set));
    property("PD.current", "%u mA", static_cast<unsigned>(info.current_max));
    property("PD.mode_id", "%u", static_cast<unsigned>(info.cap_id));
    property("PD.capabilities_number", "%u", static_cast<unsigned>(info.cap_number));
    // Bounded by both counts, so a cap_number above 7 cannot read past the array.
    for (size_t i = 0; i < info.cap_number && i < POWER_PD_CAPABILITIES_MAX; ++i) {
        const PowerPdCapabilityInfo& cap = info.cap[i];
        KivoString* key = kivo_string_alloc();
        // The key uses the source's position pdo_id, not the loop index.
        kivo_string_printf(key, "PD.cap_%u", static_cast<unsigned>(cap.pdo_id));
        if (cap.is_fixed) {
            // A fixed supply shows only voltage_max; voltage_min is printed for the programmable
            // kind alone.
            property(kivo_string_get_cstr(key), "FIX %u mV %u mA", static_cast<unsigned>(cap.voltage_max),
                     static_cast<unsigned>(cap.current_max));
        } else {
            property(kivo_string_get_cstr(key), "PPS %u-%u mV %u mA", static_cast<unsigned>(cap.voltage_min),
                     static_cast<unsigned>(cap.voltage_max), static_cast<unsigned>(cap.current_max));
        }
        kivo_string_free(key);
    }
}

// The notice is printed first. While USB is connected, power_off returns false and this loop
// retries every second, blocking the command until the cable is removed. Once it returns true, the
// charger has been asked to switch the device off.
void command_off(Power* power) {
    kivo_puts("Disconnect USB for shutdown\r");
    kivo_delay_ms(100);
    while (!power_off(power)) {
        kivo_delay_ms(1000);
    }
}

void command_reboot(Power* power, KivoString* args) {
    KivoString* word = kivo_string_alloc();
    const bool given = args_read_string_and_trim(args, word);
    // A missing word defaults to the normal reboot.
    if (!given || kivo_string_equal_str(word, "sw")) {
        power_reboot(power, PowerRebootNormal);
    } else if (kivo_string_equal_str(word, "hw")) {
        power_reboot(power, PowerRebootHardware);
    } else if (kivo_string_equal_str(word, "u5")) {
        power_reboot(power, PowerRebootNormalU5);
    } else if (kivo_string_equal_str(word, "917")) {
        power_reboot(power, PowerRebootNormal917);
    } else {
        cli_print_usage("power reboot", "<sw|hw|u5|917>", kivo_string_get_cstr(args));
    }
    // Reached only by the usage path and the 917 mode, since the other modes do not return.
    kivo_string_free(word);
}

// Unlike reboot, there is no default: a missing word prints the usage.
void command_boot(Power* power, KivoString* args) {
    KivoString* word = kivo_string_alloc();
    const bool given = args_read_string_and_trim(args, word);
    if (given && kivo_string_equal_str(word, "u5")) {
        power_reboot(power, PowerRebootDfuU5);
    } else if (given && kivo_string_equal_str(word, "917")) {
        power_reboot(power, PowerRebootDfu917);
    } else {
        cli_print_usage("power boot", "<u5|917>", kivo_string_get_cstr(args));
    }
    kivo_string_free(word);
}

void command_ch(Power* power, KivoString* args) {
    int32_t value = 0;
    // Only exactly 0 or 1 is accepted; anything else, or a non-number, prints the usage.
    if (args_read_int_and_trim(args, &value) && (value == 0 || value == 1)) {
        power_charge_enable(power, value == 1);
    } else {
        cli_print_usage("power ch", "<1|0>", kivo_string_get_cstr(args));
    }
}

void command_ch_current(Power* power, KivoString* args) {
    int32_t value = 0;
    // The range 1–1500 keeps the call below the value that power_set_charge_current treats as
    // fatal; 0 is rejected too.
    if (args_read_int_and_trim(args, &value) && value >= 1 && value <= 1500) {
        power_set_charge_current(power, static_cast<uint32_t>(value));
    } else {
        cli_print_usage("power ch_current", "<ma>", kivo_string_get_cstr(args));
    }
}

void command_pd_set(Power* power, KivoString* args) {
    int32_t value = 0;
    // Only the voltage is passed; the service chooses the current, and does nothing until the sink
    // runs and a battery is present.
    if (args_read_int_and_trim(args, &value) && value >= 1 && value <= 20000) {
        power_set_pd_mode(power, static_cast<uint32_t>(value));
    } else {
        cli_print_usage("power pd_set", "<mv>", kivo_string_get_cstr(args));
    }
}

} // namespace

// The record stays open for the whole command and is closed on every path that returns. Off and
// the rebooting modes may never reach the close.
void power_cli_command(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)context;
    KivoString* command = kivo_string_alloc();
    Power* power = static_cast<Power*>(kivo_record_open(RECORD_POWER));
    if (!args_read_string_and_trim(args, command)) {
        print_usage();
    } else if (kivo_string_equal_str(command, "off")) {
        command_off(power);
    } else if (kivo_string_equal_str(command, "reboot")) {
        command_reboot(power, args);
    } else if (kivo_string_equal_str(command, "boot")) {
        command_boot(power, args);
    } else if (kivo_string_equal_str(command, "info")) {
        print_info(power);
    } else if (kivo_string_equal_str(command, "ch")) {
        command_ch(power, args);
    } else if (kivo_string_equal_str(command, "ch_current")) {
        command_ch_current(power, args);
    } else if (kivo_string_equal_str(command, "pd_info")) {
        print_pd_info(power);
    } else if (kivo_string_equal_str(command, "pd_set")) {
        command_pd_set(power, args);
    } else if (kivo_string_equal_str(command, "pd_list")) {
        // Accepted; the capabilities are part of pd_info.
    } else {
        print_usage();
    }
    kivo_record_close(RECORD_POWER);
    kivo_string_free(command);
}
