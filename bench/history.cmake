# Opening a history file of 100,000 lines for the history view next to
# reading (and splitting) the same file's lines. The view's reading needs no
# Qt: its source is built in here, so that the benchmark is there without the
# window too.
add_executable(history_bench history_bench.cpp ${PROJECT_SOURCE_DIR}/ui/history_model.cpp)
target_link_libraries(history_bench PRIVATE rankelle_core benchmark::benchmark)
rankelle_warnings(history_bench)
