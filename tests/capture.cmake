rankelle_test(capture_text_cursor_test SOURCES capture_text_cursor_test.cpp LIBS rankelle_capture)
rankelle_test(capture_ranking_record_test SOURCES capture_ranking_record_test.cpp LIBS rankelle_capture)
rankelle_test(capture_page_parser_test SOURCES capture_page_parser_test.cpp LIBS rankelle_capture)
rankelle_test(capture_daily_file_name_test SOURCES capture_daily_file_name_test.cpp
    LIBS rankelle_capture)
rankelle_test(capture_parse_differential_test SOURCES capture_parse_differential_test.cpp
    LIBS rankelle_capture TIMEOUT 300)
# The market calendar, against the Cabinet Office's list of holidays (fixtures/).
rankelle_test(capture_market_calendar_test SOURCES capture_market_calendar_test.cpp
    LIBS rankelle_capture)
rankelle_test(capture_simd_twins_test SOURCES capture_simd_twins_test.cpp LIBS rankelle_capture)
rankelle_test(capture_daily_capture_test SOURCES capture_daily_capture_test.cpp LIBS rankelle_capture)
