# Opening a history file of 100,000 lines for the history view next to
# reading (and splitting) the same file's lines. The view's reading needs no
# Qt (rankelle_ui_logic), so the benchmark is there without the window too.
add_executable(history_bench history_bench.cpp)
target_link_libraries(history_bench PRIVATE rankelle_ui_logic rankelle_core benchmark::benchmark)
rankelle_warnings(history_bench)
