# Desktop notifications. One binary, two runs: without any session bus, and on
# a private session bus (dbus-run-session, with a configuration that starts no
# services) where the test itself is the notification service.
pkg_check_modules(RANKELLE_TEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
find_program(RANKELLE_DBUS_RUN_SESSION dbus-run-session REQUIRED)
add_executable(platform_notify_test platform_notify_test.cpp)
target_link_libraries(platform_notify_test PRIVATE rankelle_notify PkgConfig::RANKELLE_TEST_GIO
    rankelle_test_main GTest::gtest GTest::gmock)
rankelle_warnings(platform_notify_test)
add_test(NAME platform_notify_test
    COMMAND platform_notify_test --gtest_filter=NotificationWithoutBus.*)
add_test(NAME platform_notify_bus_test
    COMMAND ${RANKELLE_DBUS_RUN_SESSION}
        --config-file=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/notify_session_bus.conf
        -- $<TARGET_FILE:platform_notify_test> --gtest_filter=NotificationOnPrivateBus.*)
set_tests_properties(platform_notify_test platform_notify_bus_test PROPERTIES TIMEOUT 60)
set_tests_properties(platform_notify_bus_test PROPERTIES
    ENVIRONMENT RANKELLE_TEST_PRIVATE_SESSION_BUS=1)
