// SPDX-License-Identifier: Apache-2.0
#include "version.h"

#include "version_info.h" // generated at build time from the source tree

namespace {
constexpr uint8_t kHardwareTarget = 1;

// Fields follow the declaration order of Version: major and minor are 1 and 1, the version text is
// "unknown", the dirty flag is true when VORN_BUILD_DIRTY is nonzero, and the firmware origin is
// "Official".
const Version kVersion = {
    0xBE40,
    1,
    1,
    VORN_GIT_HASH,
    VORN_GIT_BRANCH,
    VORN_BUILD_DATE,
    "unknown",
    kHardwareTarget,
    VORN_BUILD_DIRTY != 0,
    "Official",
    VORN_GIT_ORIGIN,
};

// Maps a null record to this build's own record, so each accessor that uses it reads kVersion's
// field.
const Version* own(const Version* v) {
    return v != nullptr ? v : &kVersion;
}
} // namespace

const Version* version_get(void) {
    return &kVersion;
}
const char* version_get_githash(const Version* v) {
    return own(v)->git_hash;
}
const char* version_get_gitbranch(const Version* v) {
    return own(v)->git_branch;
}
const char* version_get_gitbranchnum(const Version* v) {
    (void)v;
    return "0";
}
const char* version_get_builddate(const Version* v) {
    return own(v)->build_date;
}
const char* version_get_version(const Version* v) {
    return own(v)->version;
}
uint8_t version_get_target(const Version* v) {
    return own(v)->target;
}
bool version_get_dirty_flag(const Version* v) {
    // Unlike the accessors that use own, a null record gives false here and not kVersion's dirty
    // flag.
    return v != nullptr ? v->build_is_dirty : false;
}
const char* version_get_firmware_origin(const Version* v) {
    return own(v)->firmware_origin;
}
const char* version_get_git_origin(const Version* v) {
    return own(v)->git_origin;
}
