# SPDX-License-Identifier: Apache-2.0
include(GoogleTest)
# Project helpers: one call per module, like the tables of a firmware build.

# Warnings are errors in project code; third-party headers come in as SYSTEM.
function(vorn_target_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor
                                             -Wno-missing-field-initializers)
    # g++ 12 reports false -Wrestrict overlaps inside std::string at -O3 (libstdc++'s own code).
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# vorn_add_library(NAME name SRCS ... [INCLUDES ...] [DEPENDS ...])
function(vorn_add_library)
    cmake_parse_arguments(ARG "" "NAME" "SRCS;INCLUDES;DEPENDS" ${ARGN})
    add_library(${ARG_NAME} STATIC ${ARG_SRCS})
    vorn_target_warnings(${ARG_NAME})
    if(ARG_INCLUDES)
        target_include_directories(${ARG_NAME} PUBLIC ${ARG_INCLUDES})
    endif()
    if(ARG_DEPENDS)
        target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS})
    endif()
endfunction()

# vorn_label_targets(LABELS ... TARGETS ...)
# The targets that the tests of a label need, so that `./vorn test -L <label>` builds only those
# (`tests_<label>`, made by vorn_add_label_build_targets).
function(vorn_label_targets)
    cmake_parse_arguments(ARG "" "" "LABELS;TARGETS" ${ARGN})
    foreach(label IN LISTS ARG_LABELS)
        set_property(GLOBAL APPEND PROPERTY VORN_TEST_LABELS ${label})
        set_property(GLOBAL APPEND PROPERTY VORN_LABEL_TARGETS_${label} ${ARG_TARGETS})
    endforeach()
endfunction()

# One build target `tests_<label>` per test label; called once, after every module.
function(vorn_add_label_build_targets)
    get_property(labels GLOBAL PROPERTY VORN_TEST_LABELS)
    list(REMOVE_DUPLICATES labels)
    foreach(label IN LISTS labels)
        get_property(targets GLOBAL PROPERTY VORN_LABEL_TARGETS_${label})
        add_custom_target(tests_${label} DEPENDS ${targets})
    endforeach()
endfunction()

# vorn_add_test(NAME name SRCS ... [DEPENDS ...] [LABELS ...])
# One executable per module aspect group; every case is registered with CTest.
function(vorn_add_test)
    cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPENDS;LABELS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SRCS})
    vorn_target_warnings(${ARG_NAME})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main Threads::Threads)
    # Under ASan+UBSan the test bodies themselves skip UBSan: its checks of the test macros' expansions cost a
    # third of the preset's compile time, while the code under test (and ASan on the tests) stays checked.
    if(VORN_SANITIZER STREQUAL "address")
        target_compile_options(${ARG_NAME} PRIVATE -fno-sanitize=undefined)
    endif()
    gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 120)
    vorn_label_targets(LABELS ${ARG_LABELS} TARGETS ${ARG_NAME})
endfunction()
