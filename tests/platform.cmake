rankelle_test(platform_mbcs_test SOURCES platform_mbcs_test.cpp LIBS rankelle_platform)
rankelle_test(platform_text_file_test SOURCES platform_text_file_test.cpp LIBS rankelle_platform)
rankelle_test(platform_text_file_create_test SOURCES platform_text_file_create_test.cpp
    LIBS rankelle_platform)
rankelle_test(platform_find_token_test SOURCES platform_find_token_test.cpp LIBS rankelle_platform)
rankelle_test(platform_line_count_test SOURCES platform_line_count_test.cpp LIBS rankelle_platform)
# The desktop shell hand-off, with a stand-in xdg-open.
rankelle_test(platform_shell_open_test SOURCES platform_shell_open_test.cpp
    LIBS rankelle_platform TIMEOUT 60)
# The settings file: the host check, the order of the sources, reading and writing.
rankelle_test(platform_settings_test SOURCES platform_settings_test.cpp LIBS rankelle_settings)
