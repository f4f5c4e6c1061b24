// SPDX-License-Identifier: Apache-2.0
#pragma once

// Status and wait conventions shared by every interface of the runtime.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef enum {
    KivoStatusOk = 0,
    KivoStatusError = -1,
    KivoStatusErrorTimeout = -2,
    KivoStatusErrorResource = -3,
    KivoStatusErrorParameter = -4,
    KivoStatusErrorNoMemory = -5,
    KivoStatusErrorISR = -6,
} KivoStatus;

#define KivoWaitForever 0xFFFFFFFFU

// Options and error values of the flag waits (thread flags and event flags).
typedef enum {
    KivoFlagWaitAny = 0x0,
    KivoFlagWaitAll = 0x1,
    KivoFlagNoClear = 0x2,
} KivoFlag;

#define KivoFlagError 0x80000000U
#define KivoFlagErrorUnknown 0xFFFFFFFFU
#define KivoFlagErrorTimeout 0xFFFFFFFEU
#define KivoFlagErrorResource 0xFFFFFFFDU
#define KivoFlagErrorParameter 0xFFFFFFFCU
#define KivoFlagErrorISR 0xFFFFFFFAU
