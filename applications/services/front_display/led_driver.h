// SPDX-License-Identifier: Apache-2.0
#pragma once

// The LED driver chips of the front display: their commands and configuration registers. A command N is a
// word whose latch-enable line is high during its last N clocks.

#include <bit>
#include <stdint.h>

typedef enum : uint8_t {
    LedDriverCmdNone = 0,
    LedDriverCmdDataLatch = 1,
    LedDriverCmdWriteCfg5Dbg = 2,
    LedDriverCmdVsync = 3,
    LedDriverCmdWriteCfg1 = 4,
    LedDriverCmdReadCfg1 = 5,
    LedDriverCmdWriteCfg2 = 6,
    LedDriverCmdReadCfg2 = 7,
    LedDriverCmdWriteCfg3 = 8,
    LedDriverCmdReadCfg3 = 9,
    LedDriverCmdWriteCfg4 = 10,
    LedDriverCmdReadCfg4 = 11,
    LedDriverCmdEnOp = 12,
    LedDriverCmdDisOp = 13,
    LedDriverCmdPreactive = 14,
    LedDriverCmdMbist = 15,
} LedDriverCommand;

// Configuration registers, fields from bit 0 upwards.
typedef struct {
    uint16_t test_0_2 : 3;
    uint16_t pwm_c : 1;
    uint16_t data_mapping_en : 2;
    uint16_t opt_lvl : 2;
    uint16_t scan_line : 5; // scan lines - 1
    uint16_t test_13 : 1;
    uint16_t open_det_en : 1;
    uint16_t reserved : 1;
} LedDriverCfg1;

typedef struct {
    uint16_t text_ghost_opt_dis : 1;
    uint16_t igain : 8;
    uint16_t i_div4n : 1;
    uint16_t blanking : 5;
    uint16_t reserved : 1;
} LedDriverCfg2;

typedef struct {
    uint16_t test_cfg : 2;
    uint16_t up_sel : 1;
    uint16_t test_3 : 1;
    uint16_t pwm_add : 4;
    uint16_t reg_en : 1;
    uint16_t reg_map_sel : 1;
    uint16_t test_10_11 : 2;
    uint16_t test_12_14 : 3;
    uint16_t reserved_15 : 1;
} LedDriverCfg3;

typedef struct {
    uint16_t mapping_en : 1;
    uint16_t trim_adj : 2;
    uint16_t trim_add_en : 1;
    uint16_t dn_sel : 2;
    uint16_t dn_en : 1;
    uint16_t open_scan : 1;
    uint16_t test_8_9 : 2;
    uint16_t test_10_11 : 2;
    uint16_t test_12 : 1;
    uint16_t test_13 : 1;
    uint16_t pwm_add_en : 1;
    uint16_t reserved : 1;
} LedDriverCfg4;

static_assert(sizeof(LedDriverCfg1) == 2 && sizeof(LedDriverCfg2) == 2 && sizeof(LedDriverCfg3) == 2 &&
                  sizeof(LedDriverCfg4) == 2,
              "each register is one 16-bit word");

// The value of a register write: each chip has three parts of each register (one per colour section).
typedef struct {
    uint16_t part1;
    uint16_t part2;
    uint16_t part3;
} LedDriverRegValue;

// The 16-bit word of a register's fields.
template <typename Cfg>
constexpr uint16_t led_driver_cfg_word(Cfg cfg) {
    return std::bit_cast<uint16_t>(cfg);
}
