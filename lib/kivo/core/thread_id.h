// SPDX-License-Identifier: Apache-2.0
#pragma once

// The kernel task handle that identifies a thread (the address of its thread object).
typedef void* KivoThreadId;
