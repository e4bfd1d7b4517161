# The command line and the progress, without a portal.
rankelle_test(cli_options_test SOURCES cli_options_test.cpp LIBS rankelle_cli)
rankelle_test(cli_progress_bar_test SOURCES cli_progress_bar_test.cpp LIBS rankelle_cli)

# rankelle-capture: the command in process and the program itself, against
# the sample portal.
if(TARGET sample_portal AND TARGET rankelle-capture)
    rankelle_test(cli_capture_command_test
        SOURCES cli_capture_command_test.cpp
        LIBS rankelle_cli sample_portal
        TIMEOUT 180)
    target_compile_definitions(cli_capture_command_test PRIVATE
        RANKELLE_CAPTURE_PROGRAM="$<TARGET_FILE:rankelle-capture>"
        RANKELLE_VERSION="${PROJECT_VERSION}")
    add_dependencies(cli_capture_command_test rankelle-capture)
endif()
# The settings, the market's calendar and the notification, in process.
if(TARGET sample_portal)
    rankelle_test(cli_settings_test SOURCES cli_settings_test.cpp LIBS rankelle_cli sample_portal)
endif()

# A capture killed at each of its steps (and on a full disk, and replacing
# the newest capture), then recovered; the folder compared byte for byte.
if(TARGET sample_portal)
    rankelle_test(capture_unit_crash_test
        SOURCES capture_unit_crash_test.cpp
        LIBS rankelle_cli sample_portal
        TIMEOUT 600)
endif()

# rankelle-capture as one unit: links, broken transfers, names, stops and
# reruns, a closed output pipe.
if(TARGET sample_portal AND TARGET rankelle-capture)
    rankelle_test(cli_capture_unit_test
        SOURCES cli_capture_unit_test.cpp
        LIBS rankelle_cli sample_portal
        TIMEOUT 180)
    target_compile_definitions(cli_capture_unit_test PRIVATE
        RANKELLE_CAPTURE_PROGRAM="$<TARGET_FILE:rankelle-capture>")
    add_dependencies(cli_capture_unit_test rankelle-capture)
endif()
