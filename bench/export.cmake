# rankelle-export over ten years of captures next to the sqlite3 shell
# importing the same rows from one CSV file into the same schema, and one new
# capture into the full database.
find_program(RANKELLE_SQLITE3_SHELL sqlite3)
if(TARGET rankelle-export AND RANKELLE_SQLITE3_SHELL)
    add_executable(export_bench export_bench.cpp)
    target_link_libraries(export_bench PRIVATE rankelle_capture benchmark::benchmark)
    target_compile_definitions(export_bench PRIVATE
        RANKELLE_EXPORT_PROGRAM="$<TARGET_FILE:rankelle-export>"
        RANKELLE_SQLITE3_PROGRAM="${RANKELLE_SQLITE3_SHELL}"
        RANKELLE_SCHEMA_SQL="${PROJECT_SOURCE_DIR}/export/schema.sql")
    add_dependencies(export_bench rankelle-export)
    rankelle_warnings(export_bench)
endif()
