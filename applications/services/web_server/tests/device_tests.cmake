# SPDX-License-Identifier: Apache-2.0
# Tests of the device endpoint groups (status, name, audio, input), included from the web server's list.

# In-process: the services behind the groups and the web server, with curl and Node's WebSocket client.
vorn_add_test(NAME web_server_device_test
    SRCS tests/web_server_fixture.cpp tests/device_api_fixture.cpp tests/device_api_test.cpp
    DEPENDS web_server storage_testing input_testing host_net host_net_testing vorn_testing
    LABELS core)
target_include_directories(web_server_device_test PRIVATE ${PROJECT_SOURCE_DIR}/applications
                                                         ${CMAKE_CURRENT_SOURCE_DIR}
                                                         ${CMAKE_CURRENT_SOURCE_DIR}/tests)

# End to end: the simulator's USB network with curl, Node's WebSocket client and the command line.
foreach(case status name json_heap audio input_post input_ws)
    add_test(NAME DeviceApiSim.${case}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/device_api_sim_test.py $<TARGET_FILE:vorn_sim> ${case})
    set_tests_properties(DeviceApiSim.${case} PROPERTIES LABELS sim TIMEOUT 180)
endforeach()
