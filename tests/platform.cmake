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
# The fast paths against their portable twins, at every offset and length.
rankelle_test(platform_simd_twins_test SOURCES platform_simd_twins_test.cpp LIBS rankelle_platform)
# Only platform/simd.h asks whether SSE2 is there.
add_test(NAME platform_simd_switch_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform_simd_switch_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(platform_simd_switch_test PROPERTIES TIMEOUT 60)
