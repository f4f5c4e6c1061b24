// SPDX-License-Identifier: Apache-2.0
#pragma once

// The constant tables of the system: services (started at boot in table order), applications, settings
// and diagnostics applications, start-up hooks and built-in commands.

#include "cli_command.h"
#include "core/thread.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KorvelInternalApplicationFlagDefault = 0,
    KorvelInternalApplicationFlagInsomniaSafe = 1,
} KorvelInternalApplicationFlag;

typedef struct {
    KivoThreadCallback app; // thread entry; table rows run with a null context
    const char* name;       // a service's thread name; an application's display name
    const char* appid;      // the loader finds applications by it; it becomes the thread's application id
    size_t stack_size;      // bytes
    KorvelInternalApplicationFlag flags;
} KorvelInternalApplication;

typedef struct {
    CliCommandExecuteCallback callback;
    const char* name;
    size_t stack_size; // bytes
    CliCommandFlag flags;
} KorvelInternalCommandApplication;

typedef void (*KorvelInternalOnStartHook)(void);

extern const KorvelInternalApplication KORVEL_SERVICES[];
extern const size_t KORVEL_SERVICES_COUNT;
extern const KorvelInternalApplication KORVEL_SYSTEM_APPS[];
extern const size_t KORVEL_SYSTEM_APPS_COUNT;
extern const KorvelInternalApplication KORVEL_APPS[];
extern const size_t KORVEL_APPS_COUNT;
extern const KorvelInternalApplication KORVEL_SETTINGS_APPS[];
extern const size_t KORVEL_SETTINGS_APPS_COUNT;
extern const KorvelInternalApplication KORVEL_DEBUG_APPS[];
extern const size_t KORVEL_DEBUG_APPS_COUNT;
extern const KorvelInternalOnStartHook KORVEL_ON_SYSTEM_START[];
extern const size_t KORVEL_ON_SYSTEM_START_COUNT;
extern const KorvelInternalCommandApplication KORVEL_CLI_COMMANDS[];
extern const size_t KORVEL_CLI_COMMANDS_COUNT;

// The application the loader starts after the start-up hooks; "" means none.
extern const char* KORVEL_AUTORUN_APP_NAME;

#ifdef __cplusplus
}
#endif
