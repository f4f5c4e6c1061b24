# SPDX-License-Identifier: Apache-2.0
# Writes version_info.h from the source tree's git state; rewrites it only when something changed, so a
# build without changes compiles nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P version_info.cmake
function(git_out var)
    execute_process(COMMAND git ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR out STREQUAL "")
        set(out "unknown")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

git_out(hash rev-parse --short=8 HEAD)
git_out(branch rev-parse --abbrev-ref HEAD)
git_out(origin remote get-url origin)
execute_process(COMMAND git status --porcelain --untracked-files=no WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE status ERROR_QUIET RESULT_VARIABLE rc)
if(rc EQUAL 0 AND NOT status STREQUAL "")
    set(dirty 1)
else()
    set(dirty 0)
endif()
string(TIMESTAMP date "%Y-%m-%d" UTC)

set(content "// Generated at build time. Do not edit.
#pragma once
#define VORN_GIT_HASH \"${hash}\"
#define VORN_GIT_BRANCH \"${branch}\"
#define VORN_GIT_ORIGIN \"${origin}\"
#define VORN_BUILD_DATE \"${date}\"
#define VORN_BUILD_DIRTY ${dirty}
")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
else()
    set(old "")
endif()
if(NOT old STREQUAL content)
    file(WRITE ${OUTPUT} "${content}")
endif()
