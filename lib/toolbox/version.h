// SPDX-License-Identifier: Apache-2.0
#pragma once

// The build version record. Accessors given a null record return this build's own values.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint16_t magic; // 0xBE40
    uint8_t major;
    uint8_t minor;
    const char* git_hash;   // 8 hexadecimal digits of the source revision
    const char* git_branch; // source branch name
    const char* build_date; // YYYY-MM-DD
    const char* version;    // release version; "unknown" in a development build
    uint8_t target;         // hardware target number
    bool build_is_dirty;    // the source had uncommitted changes
    const char* firmware_origin;
    const char* git_origin;
} Version;

const Version* version_get(void);
const char* version_get_githash(const Version* v);
const char* version_get_gitbranch(const Version* v);
// Always "0", whatever it is given.
const char* version_get_gitbranchnum(const Version* v);
const char* version_get_builddate(const Version* v);
const char* version_get_version(const Version* v);
uint8_t version_get_target(const Version* v);
bool version_get_dirty_flag(const Version* v);
const char* version_get_firmware_origin(const Version* v);
const char* version_get_git_origin(const Version* v);

#ifdef __cplusplus
}
#endif
