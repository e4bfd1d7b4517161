# Opening the comparison of a daily file with the capture before it, in a
# folder of ten years of captures, next to reading the two files. The
# comparison needs no Qt (rankelle_ui_logic), so the benchmark is there
# without the window too.
add_executable(compare_bench compare_bench.cpp)
target_link_libraries(compare_bench PRIVATE rankelle_ui_logic rankelle_core benchmark::benchmark)
rankelle_warnings(compare_bench)
