# What the window decides without Qt: no window, no Qt.
foreach(unit capture_report file_error_text history_model list_row long_handler row_states
             stock_addresses)
    rankelle_test(ui_${unit}_test SOURCES ui_${unit}_test.cpp LIBS rankelle_ui_logic)
endforeach()
foreach(unit capture_comparison list_order)
    rankelle_test(ui_${unit}_test SOURCES ui_${unit}_test.cpp LIBS rankelle_ui_logic)
endforeach()
