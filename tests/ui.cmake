# Window tests: offscreen Qt, one QApplication per binary.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
add_library(rankelle_ui_test_main STATIC support/ui_test_main.cpp)
target_include_directories(rankelle_ui_test_main PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rankelle_ui_test_main PUBLIC GTest::gtest Qt6::Widgets)
rankelle_warnings(rankelle_ui_test_main)

# rankelle_ui_test(NAME [LIBS lib...])
function(rankelle_ui_test name)
    cmake_parse_arguments(U "" "" "LIBS" ${ARGN})
    rankelle_test(${name} SOURCES ${name}.cpp MAIN rankelle_ui_test_main
        LIBS rankelle_ui Qt6::Test ${U_LIBS}
        ENV QT_QPA_PLATFORM=offscreen)
endfunction()

rankelle_ui_test(ui_main_window_test)
rankelle_ui_test(ui_file_name_test)
rankelle_ui_test(ui_capture_test LIBS sample_portal)
rankelle_ui_test(ui_load_test LIBS sample_portal)
rankelle_ui_test(ui_stock_actions_test)
rankelle_ui_test(ui_history_view_test)
rankelle_ui_test(ui_history_menu_test)
rankelle_ui_test(ui_comparison_view_test)
rankelle_ui_test(ui_list_sort_test)

# The run and demo commands refuse a display they cannot reach, before they
# install or build anything.
add_test(NAME ui_scripts_display_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ui_scripts_display_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(ui_scripts_display_test PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# The settings dialog, over a temporary XDG_CONFIG_HOME.
rankelle_ui_test(ui_settings_dlg_test)
# The window and the settings: menu, first use, hosts at once, a bad file, the connection test.
rankelle_ui_test(ui_window_settings_test LIBS sample_portal)
