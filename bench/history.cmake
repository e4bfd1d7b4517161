# Opening a history file of 100,000 lines for the history view versus reading
# the same file's lines.
if(TARGET rankelle_history)
    add_executable(history_bench history_bench.cpp)
    target_link_libraries(history_bench PRIVATE rankelle_history benchmark::benchmark)
    rankelle_warnings(history_bench)
endif()
