# rankelle-export: the command in process and the program itself, the
# database read back with SQLite, the CSV file read back by Python.
find_program(RANKELLE_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(RANKELLE_PYTHON3 python3)
if(TARGET rankelle-export AND RANKELLE_PYTHON3)
    pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
    rankelle_test(export_command_test
        SOURCES export_command_test.cpp
        LIBS rankelle_export PkgConfig::SQLITE3)
    target_compile_definitions(export_command_test PRIVATE
        RANKELLE_EXPORT_PROGRAM="$<TARGET_FILE:rankelle-export>"
        RANKELLE_PYTHON3="${RANKELLE_PYTHON3}"
        RANKELLE_CSV_CHECK="${CMAKE_CURRENT_SOURCE_DIR}/export_csv_check.py"
        RANKELLE_VERSION="${PROJECT_VERSION}")
    add_dependencies(export_command_test rankelle-export)
endif()
