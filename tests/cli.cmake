# rankelle-capture: the command in process and the program itself, against
# the sample portal; the platform pieces it added.
rankelle_test(platform_text_file_create_test SOURCES platform_text_file_create_test.cpp
    LIBS rankelle_platform)
if(TARGET sample_portal AND TARGET rankelle-capture)
    rankelle_test(cli_capture_command_test
        SOURCES cli_capture_command_test.cpp
        LIBS rankelle_cli sample_portal
        ENV "http_proxy=" "https_proxy=" "all_proxy=" "HTTP_PROXY=" "HTTPS_PROXY=" "ALL_PROXY="
        TIMEOUT 180)
    target_compile_definitions(cli_capture_command_test PRIVATE
        RANKELLE_CAPTURE_PROGRAM="$<TARGET_FILE:rankelle-capture>"
        RANKELLE_VERSION="${PROJECT_VERSION}")
    add_dependencies(cli_capture_command_test rankelle-capture)
endif()
