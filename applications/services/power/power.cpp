// SPDX-License-Identifier: Apache-2.0
// The power service thread and its client calls.

#include "applications_entries.h"
#include "bq25798.h"
#include "power_i.h"

#include "kivo_hal_charger_pin.h"
#include "kivo_hal_i2c.h"
#include "kivo_hal_power.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

namespace {

constexpr const char* kTag = "Power";
// Capacity of the client queue. Clients block on a full queue, while power_on_usb_pd_update
// handles the contract directly instead.
constexpr uint32_t kMessageQueueSize = 4;
// Period of the event-loop tick that runs power_update_info.
constexpr uint32_t kTickInterval = 1000;
// Starting values of the limits, in mA and mV. The input limit matches the 500 mA that
// bq25798_set_cfg writes. on_contract later replaces it with the negotiated current.
constexpr uint32_t kInitialInputCurrentLimit = 500;
constexpr uint32_t kInitialChargeCurrentLimit = 1500;
constexpr uint32_t kChargeVoltageLimit = 4200;
// Clients may ask for at most this, which is well under the driver's own 5000 mA ceiling.
constexpr uint32_t kMaxChargeCurrent = 1500;
// Voltage requested once a 5 V contract shows that the source offers more than one capability.
constexpr uint32_t kPdPreferredVoltage = 9000;
// A stored battery voltage below this counts as unset, since it starts at 0. The raw reading then
// replaces it instead of the filter climbing slowly up from zero.
constexpr float kFilterThreshold = 2500.0f;
const KivoHalI2cBusHandle* const kBus = &kivo_hal_i2c_handle_bus1;

// Indexed by bit of the 32-bit flag word that bq25798_get_charger_irq_flags builds. Entries that
// are nullptr are not logged. The tab indents each entry under the hex line.
constexpr const char* kIrqFlagTexts[32] = {
    "\tVbus present",
    "\tAC1 present",
    "\tAC2 present",
    "\tPower good",
    "\tPoor source",
    "\tWatchdog",
    "\tVindpm Votg",
    "\tIindpm Iotg",
    "\tBC1.2 done",
    "\tVbat present",
    "\tThermal regulation",
    nullptr,
    "\tVbus status",
    nullptr,
    "\tICO status",
    "\tCharge status",
    "\tTop off timer",
    "\tPre charge timer",
    "\tTrickle charge timer",
    "\tFast charge timer",
    "\tVsys min regulation",
    "\tADC done",
    "\tDP DM done",
    nullptr,
    "\tThermal shutdown",
    "\tThermal warm",
    "\tThermal cool",
    "\tThermal cold",
    "\tVbat OTG low",
    nullptr,
    nullptr,
    nullptr,
};

// The event lives on this stack; subscribers are handed a pointer to it during the publish call.
void publish(Power* power, PowerEventType type) {
    PowerEvent event = {type};
    kivo_pubsub_publish(power->event_pubsub, &event);
}

void charger_pin_callback(void* context) {
    // Interrupt: only wake the thread. A release while one is pending changes nothing.
    (void)kivo_semaphore_release(static_cast<Power*>(context)->gpio_semaphore);
}

// Only trickle through top-off count as charging. Termination (7), not charging (0) and the
// unnamed value 5 count as not charging; termination instead sets is_full_charged.
bool charging_state(Bq25798ChargerStatusChargeStat stat) {
    switch (stat) {
    case Bq25798ChargerStatusChargeStatTrickle:
    case Bq25798ChargerStatusChargeStatPre:
    case Bq25798ChargerStatusChargeStatFast:
    case Bq25798ChargerStatusChargeStatTaper:
    case Bq25798ChargerStatusChargeStatTopOff:
        return true;
    default:
        return false;
    }
}

// Trickle and pre-charge are left out, so PD starts only once the charger reaches fast charge or a
// later state.
bool pd_start_state(Bq25798ChargerStatusChargeStat stat) {
    return stat == Bq25798ChargerStatusChargeStatFast || stat == Bq25798ChargerStatusChargeStatTaper ||
           stat == Bq25798ChargerStatusChargeStatTopOff || stat == Bq25798ChargerStatusChargeStatTermination;
}

// Tick handler. All three reads happen under one bus hold and are applied only if all succeed.
// Events are published only on transitions, so a steady state publishes nothing.
void power_update_info(void* context) {
    auto* power = static_cast<Power*>(context);
    Bq25798ChargerStatus status = {};
    Bq25798ChargerFault fault = {};
    Bq25798AdcValues adc = {};
    kivo_hal_i2c_acquire(kBus);
    const bool status_ok = bq25798_get_charger_status(kBus, &status);
    const bool fault_ok = bq25798_get_charger_fault(kBus, &fault);
    const bool adc_ok = bq25798_get_adc_values(kBus, &adc);
    kivo_hal_i2c_release(kBus);
    // Nothing is acted on that was not read: a charger that is absent or stopped answering leaves the
    // figures as they were.
    if (!status_ok || !fault_ok || !adc_ok) {
        return;
    }
    PowerInfo& info = power->info;
    for (size_t i = 0; i < sizeof(fault.reg); ++i) {
        info.debug.charger_fault[i] = fault.reg[i];
    }
    for (size_t i = 0; i < sizeof(status.reg); ++i) {
        info.debug.charger_status[i] = status.reg[i];
    }

    const bool battery_present = bq25798_status_battery_present(&status);
    if (!power->state.battery_ready && battery_present) {
        power->state.battery_ready = true;
        publish(power, PowerEventBatteryPresent);
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Battery is ready");
    } else if (power->state.battery_ready && !battery_present) {
        power->state.battery_ready = false;
        publish(power, PowerEventBatteryNotPresent);
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Battery is not present");
    }
    power->state.usb_connected = bq25798_status_vbus_present(&status);

    // Exponential filter: a stored 3800 mV with a reading of 3900 mV gives 0.9*3800 + 0.1*3900 =
    // 3810 mV.
    if (info.voltage_battery < kFilterThreshold) {
        info.voltage_battery = static_cast<float>(adc.bat_v);
    } else {
        info.voltage_battery = 0.9f * info.voltage_battery + 0.1f * static_cast<float>(adc.bat_v);
    }

    const Bq25798ChargerStatusChargeStat stat = bq25798_status_charge_stat(&status);
    const bool is_charging = charging_state(stat);
    if (is_charging != info.is_charging) {
        info.is_charging = is_charging;
        publish(power, PowerEventChargingStateUpdate);
    }

    info.is_full_charged = stat == Bq25798ChargerStatusChargeStatTermination;
    info.current_battery = adc.bat_i;
    info.current_usb = adc.usb_i;
    info.voltage_usb = adc.usb_v;
    info.temperature_charger = adc.temp_charger;
    info.temperature_battery = adc.temp_bat_pct;

    // One estimate per tick, from the filtered voltage that clients read, so that an update is announced
    // only when the stored percentage really changes.
    const auto filtered_mv = static_cast<uint32_t>(info.voltage_battery);
    const uint8_t charge = power_get_battery_charge(filtered_mv, info.current_battery, info.is_charging);
    if (charge != info.charge) {
        info.charge = charge;
        publish(power, PowerEventChargeAmountUpdate);
    }
    // Copies the service's last requested settings into the info struct that clients read.
    info.charge_ilim_usb = power->input_current_limit;
    info.charge_ilim_battery = power->charger_current_limit;
    info.charge_enabled = power->charger_enabled;

    // Runs only once: pd_initialized is set here and is not cleared anywhere in this file after
    // start-up.
    if (pd_start_state(stat) && !power->state.pd_initialized) {
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Initializing USB PD");
        power->state.pd_initialized = true;
        power_usb_pd_start(power->usb_pd);
    }

    power_process_battery_state(power, filtered_mv, info.is_charging);
}

// Runs on the service thread after the interrupt releases the semaphore. Taking it with no wait
// empties it for the next release; an empty semaphore here is fatal.
void power_gpio_callback(void* object, void* context) {
    (void)object;
    auto* power = static_cast<Power*>(context);
    kivo_check(kivo_semaphore_acquire(power->gpio_semaphore, 0) == KivoStatusOk);
    kivo_hal_i2c_acquire(kBus);
    uint32_t flags = 0;
    // On a failed read, flags stays 0, so the VBUS handling below is skipped as well.
    if (bq25798_get_charger_irq_flags(kBus, &flags)) {
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Charger Interrupt flags: %08lX",
                              static_cast<unsigned long>(flags));
        for (uint32_t bit = 0; bit < 32; ++bit) {
            if ((flags & (1u << bit)) != 0 && kIrqFlagTexts[bit] != nullptr) {
                kivo_log_print_format(KivoLogLevelDebug, kTag, "%s", kIrqFlagTexts[bit]);
            }
        }
    }
    Bq25798ChargerStatus status = {};
    // Acts only when flag bit 0 (VBUS) is set. On VBUS, the input limit kept in
    // power->input_current_limit, which on_contract may have changed, is written again.
    if (bq25798_get_charger_status(kBus, &status) && (flags & 0x1) != 0) {
        const bool vbus = bq25798_status_vbus_present(&status);
        if (vbus) {
            (void)bq25798_set_input_current_limit(kBus, power->input_current_limit);
        }
        if (vbus != power->state.usb_connected) {
            power->state.usb_connected = vbus;
            publish(power, PowerEventUsbConnectionStateUpdate);
        }
    }
    (void)bq25798_adc_enable(kBus, true);
    kivo_hal_i2c_release(kBus);
}

// Currents and voltages arrive in mA and mV and are logged in A and V.
void log_capabilities(const PowerUsbPdCapability& caps) {
    kivo_log_print_format(KivoLogLevelInfo, kTag, "PD Capabilities: %u (default %.3fA)",
                          static_cast<unsigned>(caps.cap_number),
                          static_cast<double>(caps.passive_mode_current) / 1000.0);
    for (size_t i = 0; i < caps.cap_number; ++i) {
        const PowerPdCapabilityInfo& cap = caps.cap[i];
        if (cap.is_fixed) {
            kivo_log_print_format(KivoLogLevelInfo, kTag, "[%u] fixed %.3fV %.3fA",
                                  static_cast<unsigned>(cap.pdo_id), cap.voltage_max / 1000.0,
                                  cap.current_max / 1000.0);
        } else {
            kivo_log_print_format(KivoLogLevelInfo, kTag, "[%u] PPS %.3f-%.3fV %.3fA",
                                  static_cast<unsigned>(cap.pdo_id), cap.voltage_min / 1000.0,
                                  cap.voltage_max / 1000.0, cap.current_max / 1000.0);
        }
    }
}

// Stores the contract and capabilities for power_get_pd_info. A 5 V contract with more than one
// capability after PD start asks for 9 V. For example, 5000 mV at 3000 mA with three capabilities
// requests 9000 mV and sets the input limit to 3000 mA, written as 300. A contract above 3300 mA
// hits the driver's fatal check.
void on_contract(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    kivo_log_print_format(KivoLogLevelInfo, kTag, "USB PD Mode: %.3fV %.3fA", voltage_mv / 1000.0,
                          current_ma / 1000.0);
    PowerUsbPdCapability caps = {};
    power_usb_pd_get_capabilities(power->usb_pd, &caps);
    log_capabilities(caps);
    PowerPdInfo& pd_info = power->pd_info;
    pd_info.voltage_set = voltage_mv;
    pd_info.current_max = current_ma;
    pd_info.cc_line = caps.cc_line;
    pd_info.cap_id = caps.cap_id_current;
    pd_info.passive_mode_current = caps.passive_mode_current;
    pd_info.cap_number = static_cast<uint8_t>(caps.cap_number);
    for (size_t i = 0; i < POWER_PD_CAPABILITIES_MAX; ++i) {
        pd_info.cap[i] = caps.cap[i];
    }
    if (voltage_mv == 5000 && caps.cap_number > 1 && power->state.pd_initialized) {
        power_usb_pd_request_power(power->usb_pd, kPdPreferredVoltage, 0);
    }
    power->input_current_limit = current_ma;
    kivo_hal_i2c_acquire(kBus);
    (void)bq25798_set_input_current_limit(kBus, current_ma);
    kivo_hal_i2c_release(kBus);
}

// A hardware reboot asks the charger to reset power. If execution is still running after 100 ms,
// it crashes.
void reboot(PowerRebootMode mode) {
    switch (mode) {
    case PowerRebootHardware:
        kivo_hal_i2c_acquire(kBus);
        (void)bq25798_power_switch(kBus, Bq25798PowerReset);
        kivo_hal_i2c_release(kBus);
        kivo_delay_ms(100);
        kivo_crash("Should never happen");
    case PowerRebootNormal:
        kivo_hal_power_reset_917(false);
        kivo_hal_power_reset();
    case PowerRebootNormalU5:
        kivo_hal_power_reset();
    case PowerRebootNormal917:
        kivo_hal_power_reset_917(false);
        return;
    case PowerRebootDfuU5:
        kivo_hal_power_enter_dfu();
    case PowerRebootDfu917:
        kivo_hal_power_reset_917(true);
        return;
    }
    kivo_crash("unknown reboot mode");
}

// Runs on the service thread. Pointer parameters point into the waiting caller's stack and are
// valid until the unlock at the end. A message without a lock, like the one power_off sends, has
// nobody waiting for it. An unknown type crashes before any unlock.
void handle_message(Power* power, PowerMessage* message) {
    switch (message->type) {
    case PowerMessageTypeOff:
        kivo_hal_i2c_acquire(kBus);
        (void)bq25798_power_switch(kBus, Bq25798PowerOff);
        kivo_hal_i2c_release(kBus);
        break;
    case PowerMessageTypeReboot:
        reboot(message->reboot_mode);
        break;
    case PowerMessageTypeGetInfo:
        kivo_check(message->power_info != nullptr);
        *message->power_info = power->info;
        break;
    case PowerMessageTypeIsUsbConnected:
        *message->param_bool = power->state.usb_connected;
        break;
    case PowerMessageTypeIsBatteryReady:
        *message->param_bool = power->state.battery_ready;
        break;
    case PowerMessageTypeChargeEnable:
        power->charger_enabled = *message->param_bool;
        kivo_hal_i2c_acquire(kBus);
        (void)bq25798_charge_enable(kBus, power->charger_enabled);
        kivo_hal_i2c_release(kBus);
        break;
    case PowerMessageTypeSetChargeCurrent:
        power->charger_current_limit = static_cast<uint32_t>(*message->param_int);
        kivo_hal_i2c_acquire(kBus);
        (void)bq25798_set_charge_current_limit(kBus, power->charger_current_limit);
        kivo_hal_i2c_release(kBus);
        break;
    case PowerMessageTypePdGetInfo:
        kivo_check(message->pd_info != nullptr);
        *message->pd_info = power->pd_info;
        break;
    case PowerMessageTypePdRequest:
        // A PD request is dropped silently until the battery is ready and PD has started, but the
        // caller is still released.
        if (power->state.battery_ready && power->state.pd_initialized) {
            power_usb_pd_request_power(power->usb_pd, static_cast<uint32_t>(*message->param_int), 0);
        }
        break;
    case PowerMessageTypeUsbPdUpdate:
        on_contract(power, message->pd_mode.voltage, message->pd_mode.current);
        break;
    default:
        kivo_crash("unknown power message");
    }
    if (message->lock != nullptr) {
        kivo_api_lock_unlock(message->lock);
    }
}

// Takes at most one message per wake-up, without waiting.
void power_queue_callback(void* object, void* context) {
    (void)object;
    auto* power = static_cast<Power*>(context);
    PowerMessage message;
    if (kivo_message_queue_get(power->message_queue, &message, 0) == KivoStatusOk) {
        handle_message(power, &message);
    }
}

void power_pd_queue_callback(void* object, void* context) {
    (void)object;
    power_usb_pd_process(static_cast<Power*>(context)->usb_pd);
}

// The semaphore has a maximum count of 1, so repeated interrupts collapse into one wake-up.
// Nothing runs until power_srv_app enters the event loop.
Power* power_alloc(void) {
    auto* power = static_cast<Power*>(kivo_malloc(sizeof(Power)));
    power->event_loop = kivo_event_loop_alloc();
    power->gpio_semaphore = kivo_semaphore_alloc(1, 0);
    power->message_queue = kivo_message_queue_alloc(kMessageQueueSize, sizeof(PowerMessage));
    power->input_current_limit = kInitialInputCurrentLimit;
    power->charger_current_limit = kInitialChargeCurrentLimit;
    power->charger_enabled = true;
    power->battery_state = PowerBatteryStateNormal;
    kivo_event_loop_subscribe_message_queue(power->event_loop, power->message_queue, KivoEventLoopEventIn,
                                            power_queue_callback, power);
    power->usb_pd = power_usb_pd_alloc(power, &power->usb_pd_queue);
    kivo_event_loop_subscribe_message_queue(power->event_loop, power->usb_pd_queue, KivoEventLoopEventIn,
                                            power_pd_queue_callback, power);
    kivo_event_loop_tick_set(power->event_loop, kTickInterval, power_update_info, power);
    power->event_pubsub = kivo_pubsub_alloc();
    return power;
}

// Sends a message and waits until the service thread has handled it.
void send_and_wait(Power* power, PowerMessage* message) {
    // The caller blocks until handle_message unlocks, which keeps stack pointers in the message
    // valid. It must not be called on the service thread, because that thread alone runs the
    // handler.
    kivo_check(power != nullptr);
    message->lock = kivo_api_lock_alloc_locked();
    kivo_check(kivo_message_queue_put(power->message_queue, message, KivoWaitForever) == KivoStatusOk);
    kivo_api_lock_wait_unlock_and_free(message->lock);
}

} // namespace

// Interrupt handling is wired before the charger is configured. An absent charger skips reset and
// configuration, but the status read and the limit writes still run, with their results ignored.
// The record appears only after this set-up.
int32_t power_srv_app(void* context) {
    (void)context;
    Power* power = power_alloc();

    kivo_log_print_format(KivoLogLevelInfo, kTag, "Configuring interrupt source");
    kivo_event_loop_subscribe_semaphore(power->event_loop, power->gpio_semaphore, KivoEventLoopEventIn,
                                        power_gpio_callback, power);
    kivo_hal_charger_pin_init(charger_pin_callback, power);

    kivo_log_print_format(KivoLogLevelInfo, kTag, "Initializing charger");
    kivo_hal_i2c_acquire(kBus);
    power->state.charger_alive = bq25798_init(kBus);
    if (power->state.charger_alive) {
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Charger is ready");
        bq25798_reset(kBus);
        (void)bq25798_set_cfg(kBus);
    } else {
        kivo_log_print_format(KivoLogLevelError, kTag, "Charger is absent");
    }

    Bq25798ChargerStatus status = {};
    (void)bq25798_get_charger_status(kBus, &status);
    power->state.usb_connected = bq25798_status_vbus_present(&status);
    if (bq25798_status_battery_present(&status)) {
        power->state.battery_ready = true;
        publish(power, PowerEventBatteryPresent);
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Battery is present");
    } else {
        power->state.battery_ready = false;
        publish(power, PowerEventBatteryNotPresent);
        kivo_log_print_format(KivoLogLevelInfo, kTag, "Battery is not present");
    }

    power->state.pd_initialized = false;
    // Zero is below kFilterThreshold, so the first tick stores the raw reading.
    power->info.voltage_battery = 0;
    (void)bq25798_set_charge_current_limit(kBus, power->charger_current_limit);
    (void)bq25798_set_charge_voltage_limit(kBus, kChargeVoltageLimit);
    kivo_hal_i2c_release(kBus);

    kivo_record_create(RECORD_POWER, power);
    kivo_log_print_format(KivoLogLevelInfo, kTag, "Running event loop");
    kivo_event_loop_run(power->event_loop);
    kivo_crash("power service loop ended");
}

// The message is copied into the queue and carries no lock, so this returns without waiting for
// the handler.
void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    kivo_check(power != nullptr);
    PowerMessage message = {};
    message.type = PowerMessageTypeUsbPdUpdate;
    message.pd_mode.voltage = voltage_mv;
    message.pd_mode.current = current_ma;
    // The sink runs in the service thread, which alone empties this queue: waiting for room here would
    // wait for ever, so a full queue has the contract handled at once instead.
    if (kivo_message_queue_put(power->message_queue, &message, 0) != KivoStatusOk) {
        on_contract(power, voltage_mv, current_ma);
    }
}

KivoPubSub* power_get_pubsub(Power* power) {
    kivo_check(power != nullptr);
    return power->event_pubsub;
}

// The info struct is filled on the service thread while this caller waits.
void power_get_info(Power* power, PowerInfo* info) {
    kivo_check(info != nullptr);
    PowerMessage message = {};
    message.type = PowerMessageTypeGetInfo;
    message.power_info = info;
    send_and_wait(power, &message);
}

void power_get_pd_info(Power* power, PowerPdInfo* info) {
    kivo_check(info != nullptr);
    PowerMessage message = {};
    message.type = PowerMessageTypePdGetInfo;
    message.pd_info = info;
    send_and_wait(power, &message);
}

bool power_is_usb_connected(Power* power) {
    bool connected = false;
    PowerMessage message = {};
    message.type = PowerMessageTypeIsUsbConnected;
    message.param_bool = &connected;
    send_and_wait(power, &message);
    return connected;
}

bool power_is_battery_ready(Power* power) {
    bool ready = false;
    PowerMessage message = {};
    message.type = PowerMessageTypeIsBatteryReady;
    message.param_bool = &ready;
    send_and_wait(power, &message);
    return ready;
}

// param_bool points at `enable` on this stack, which stays valid because the call waits.
void power_charge_enable(Power* power, bool enable) {
    PowerMessage message = {};
    message.type = PowerMessageTypeChargeEnable;
    message.param_bool = &enable;
    send_and_wait(power, &message);
}

// The value crosses as int32_t and is turned back into uint32_t by the handler. For example, 1200
// mA reaches the driver as 120.
void power_set_charge_current(Power* power, uint32_t current_ma) {
    kivo_check(current_ma <= kMaxChargeCurrent, "charge current too high");
    auto value = static_cast<int32_t>(current_ma);
    PowerMessage message = {};
    message.type = PowerMessageTypeSetChargeCurrent;
    message.param_int = &value;
    send_and_wait(power, &message);
}

// No range check happens here. The handler drops the request when the battery is not ready or PD
// has not started.
void power_set_pd_mode(Power* power, uint32_t voltage_mv) {
    auto value = static_cast<int32_t>(voltage_mv);
    PowerMessage message = {};
    message.type = PowerMessageTypePdRequest;
    message.param_int = &value;
    send_and_wait(power, &message);
}

// For a hardware reboot, the handler resets or crashes before its unlock, so this call does not
// return.
void power_reboot(Power* power, PowerRebootMode mode) {
    PowerMessage message = {};
    message.type = PowerMessageTypeReboot;
    message.reboot_mode = mode;
    send_and_wait(power, &message);
}

// Two messages: the USB query waits for its answer, but the off message has a null lock. The
// function therefore returns true once the message is queued, before the charger has switched off.
bool power_off(Power* power) {
    if (power_is_usb_connected(power)) {
        return false;
    }
    PowerMessage message = {};
    message.type = PowerMessageTypeOff;
    kivo_check(kivo_message_queue_put(power->message_queue, &message, KivoWaitForever) == KivoStatusOk);
    return true;
}
