// SPDX-License-Identifier: Apache-2.0
#include "bq25798.h"

#include "core/check.h"
#include "core/log.h"

namespace {

constexpr const char* kTag = "bq25798";
constexpr uint8_t kAddress = 0xD6; // 0x6B
// Every transfer below uses this timeout; a transfer that fails or times out makes the calling
// function return false.
constexpr uint32_t kTimeoutMs = 50;

constexpr uint8_t kRegChargeVoltageLimit = 0x01;
constexpr uint8_t kRegChargeCurrentLimit = 0x03;
constexpr uint8_t kRegInputCurrentLimit = 0x06;
constexpr uint8_t kRegTermination = 0x09;
constexpr uint8_t kRegChargerControl0 = 0x0F;
constexpr uint8_t kRegChargerControl1 = 0x10;
constexpr uint8_t kRegChargerControl2 = 0x11;
constexpr uint8_t kRegChargerControl3 = 0x12;
constexpr uint8_t kRegChargerControl5 = 0x14;
constexpr uint8_t kRegNtcControl0 = 0x17;
constexpr uint8_t kRegNtcControl1 = 0x18;
constexpr uint8_t kRegChargerStatus0 = 0x1B;
constexpr uint8_t kRegFault0 = 0x20;
constexpr uint8_t kRegFlag0 = 0x22;
constexpr uint8_t kRegMask0 = 0x28;
constexpr uint8_t kRegAdcControl = 0x2E;
constexpr uint8_t kRegIbusAdc = 0x31;
constexpr uint8_t kRegVbatAdc = 0x3B;
constexpr uint8_t kRegPartInfo = 0x48;

// Reads `size` consecutive registers starting at `reg` in one transfer.
bool read(const KivoHalI2cBusHandle* handle, uint8_t reg, uint8_t* data, size_t size) {
    return kivo_hal_i2c_read_mem(handle, kAddress, reg, data, size, kTimeoutMs);
}

bool read8(const KivoHalI2cBusHandle* handle, uint8_t reg, uint8_t* value) {
    return read(handle, reg, value, 1);
}

bool write8(const KivoHalI2cBusHandle* handle, uint8_t reg, uint8_t value) {
    return kivo_hal_i2c_write_reg_8(handle, kAddress, reg, value, kTimeoutMs);
}

// Sends the high byte first to `reg` and the low byte to the next register, e.g. 50 becomes {0x00,
// 0x32}.
bool write16(const KivoHalI2cBusHandle* handle, uint8_t reg, uint16_t value) {
    const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    return kivo_hal_i2c_write_mem(handle, kAddress, reg, data, sizeof(data), kTimeoutMs);
}

// Read-modify-write: the `clear` bits are dropped, then the `set` bits are added, e.g. 0x03 with
// clear 0x07 and set 0x08 becomes 0x08. A failed read means nothing is written. Callers hold the
// bus, so the two transfers are not interleaved with other users.
bool modify8(const KivoHalI2cBusHandle* handle, uint8_t reg, uint8_t clear, uint8_t set) {
    uint8_t value = 0;
    if (!read8(handle, reg, &value)) {
        return false;
    }
    value = static_cast<uint8_t>((value & ~clear) | set);
    return write8(handle, reg, value);
}

// Big-endian: {0x0F, 0xA0} gives 4000.
uint16_t be16(const uint8_t* data) {
    return static_cast<uint16_t>(data[0] << 8 | data[1]);
}

} // namespace

// Bit 0 of register 0x1B.
bool bq25798_status_vbus_present(const Bq25798ChargerStatus* status) {
    return (status->reg[0] & 0x01) != 0;
}

// Bit 0 of register 0x1D.
bool bq25798_status_battery_present(const Bq25798ChargerStatus* status) {
    return (status->reg[2] & 0x01) != 0;
}

// Bits 7..5 of register 0x1C, e.g. 0x60 gives 3 (fast). The value 5 has no enumerator and passes
// through unnamed.
Bq25798ChargerStatusChargeStat bq25798_status_charge_stat(const Bq25798ChargerStatus* status) {
    return static_cast<Bq25798ChargerStatusChargeStat>((status->reg[1] >> 5) & 0x7);
}

// Bits 5..3 of the part register must read 3, and bits 2..0 are logged as the revision. For
// example 0x19 gives pn 3 and rev 1. If the read fails, part stays 0, and pn 0 also fails the
// check.
bool bq25798_init(const KivoHalI2cBusHandle* handle) {
    uint8_t part = 0;
    const bool ret = read8(handle, kRegPartInfo, &part);
    const unsigned pn = (part >> 3) & 0x7;
    kivo_log_print_format(KivoLogLevelInfo, kTag, "ret: %u pn: %u rev: %u", static_cast<unsigned>(ret), pn,
                          static_cast<unsigned>(part & 0x7));
    return ret && pn == 3;
}

// Only prepares the register-reset bit: the registers keep their values, and the configuration that
// follows writes every one the service relies on.
void bq25798_reset(const KivoHalI2cBusHandle* handle) {
    uint8_t value = 0;
    (void)read8(handle, kRegTermination, &value);
}

// Each write's result is discarded and the function reports true. The four mask writes cover
// registers 0x28 to 0x2B. The input current limit ends at 500 mA, which is written as 50.
bool bq25798_set_cfg(const KivoHalI2cBusHandle* handle) {
    // Watchdog reset and off.
    (void)modify8(handle, kRegChargerControl1, 0x07, 1u << 3);
    // Only the VBUS-present flag drives the interrupt line.
    (void)write8(handle, kRegMask0, 0xFE);
    (void)write8(handle, kRegMask0 + 1, 0xFF);
    (void)write8(handle, kRegMask0 + 2, 0xFF);
    (void)write8(handle, kRegMask0 + 3, 0xFF);
    (void)write8(handle, kRegAdcControl, 0x80);
    (void)write8(handle, kRegChargerControl2, 0x00);
    (void)modify8(handle, kRegChargerControl3, 0, 1u << 4);
    (void)modify8(handle, kRegChargerControl5, 1u << 1, 1u << 5 | 1u << 7);
    (void)write8(handle, kRegNtcControl0, 0x72);
    (void)write8(handle, kRegNtcControl1, 0x34);
    (void)bq25798_set_input_current_limit(handle, 500);
    return true;
}

bool bq25798_adc_enable(const KivoHalI2cBusHandle* handle, bool enable) {
    return write8(handle, kRegAdcControl, enable ? 0x80 : 0x00);
}

// Fills all five status bytes, 0x1B to 0x1F, in one read.
bool bq25798_get_charger_status(const KivoHalI2cBusHandle* handle, Bq25798ChargerStatus* status) {
    kivo_check(status != nullptr);
    return read(handle, kRegChargerStatus0, status->reg, sizeof(status->reg));
}

bool bq25798_get_charger_fault(const KivoHalI2cBusHandle* handle, Bq25798ChargerFault* fault) {
    kivo_check(fault != nullptr);
    return read(handle, kRegFault0, fault->reg, sizeof(fault->reg));
}

// Little-endian assembly: bytes {0x01, 0x00, 0x00, 0x80} give 0x80000001.
bool bq25798_get_charger_irq_flags(const KivoHalI2cBusHandle* handle, uint32_t* flags) {
    kivo_check(flags != nullptr);
    uint8_t data[4] = {};
    if (!read(handle, kRegFlag0, data, sizeof(data))) {
        return false;
    }
    *flags = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
             static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    return true;
}

// Two burst reads: 0x31 to 0x36 hold bus current, battery current and bus voltage; 0x3B to 0x42
// hold battery voltage, system voltage, TS and die temperature. If the second read fails, the
// first three fields are already written.
bool bq25798_get_adc_values(const KivoHalI2cBusHandle* handle, Bq25798AdcValues* values) {
    kivo_check(values != nullptr);
    uint8_t first[6] = {};
    if (!read(handle, kRegIbusAdc, first, sizeof(first))) {
        return false;
    }
    values->usb_i = be16(&first[0]);
    // A signed cast, so a raw 0xFF9C reads as -100 mA, which means discharging.
    values->bat_i = static_cast<int16_t>(be16(&first[2]));
    values->usb_v = be16(&first[4]);
    uint8_t second[8] = {};
    if (!read(handle, kRegVbatAdc, second, sizeof(second))) {
        return false;
    }
    values->bat_v = be16(&second[0]);
    values->sys_v = be16(&second[2]);
    values->temp_bat_pct = static_cast<float>(be16(&second[4])) * 0.0976563f;
    // The die temperature is two's complement: below 0 °C it must not read as 32000 °C.
    values->temp_charger = static_cast<float>(static_cast<int16_t>(be16(&second[6]))) * 0.5f;
    return true;
}

// Written in 10 mA steps, truncated: 1505 mA becomes 150.
bool bq25798_set_input_current_limit(const KivoHalI2cBusHandle* handle, uint32_t current_ma) {
    kivo_check(current_ma <= 3300, "input current limit too high");
    return write16(handle, kRegInputCurrentLimit, static_cast<uint16_t>(current_ma / 10));
}

bool bq25798_set_charge_current_limit(const KivoHalI2cBusHandle* handle, uint32_t current_ma) {
    kivo_check(current_ma <= 5000, "charge current limit too high");
    // 5000 mA gives 500, which fits the 9-bit mask, so an allowed value is never cut.
    return write16(handle, kRegChargeCurrentLimit, static_cast<uint16_t>((current_ma / 10) & 0x1FF));
}

bool bq25798_set_charge_voltage_limit(const KivoHalI2cBusHandle* handle, uint32_t voltage_mv) {
    kivo_check(voltage_mv <= 4200, "charge voltage limit too high");
    // 4200 mV gives 420 (0x01A4 on the bus), well inside the 11-bit mask.
    return write16(handle, kRegChargeVoltageLimit, static_cast<uint16_t>((voltage_mv / 10) & 0x7FF));
}

// Touches only bit 5 of control register 0x0F.
bool bq25798_charge_enable(const KivoHalI2cBusHandle* handle, bool enable) {
    return modify8(handle, kRegChargerControl0, 1u << 5, enable ? 1u << 5 : 0);
}

// Bits 2..0 of control register 0x11 become 1 | mode << 1, so Reset (3) writes 7 and Off (2)
// writes 5.
bool bq25798_power_switch(const KivoHalI2cBusHandle* handle, Bq25798PowerSwitch mode) {
    kivo_check(mode <= Bq25798PowerReset, "bad power switch mode");
    return modify8(handle, kRegChargerControl2, 0x07, static_cast<uint8_t>(1u | mode << 1));
}
