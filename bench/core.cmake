# Parsing of ranking pages: without the appends next to a memchr pass, and
# with them at growing page sizes. The parser's call of AppendHistoryRecordLine is
# wrapped by the linker so that the benchmark can leave the appends out.
if(TARGET sample_portal)
    add_executable(rankelle_bench_parse parse_bench.cpp)
    target_link_libraries(rankelle_bench_parse PRIVATE rankelle_core sample_portal
                                                       benchmark::benchmark)
    target_link_options(rankelle_bench_parse PRIVATE
        "LINKER:--wrap=_Z23AppendHistoryRecordLineiSt17basic_string_viewIcSt11char_traitsIcEES2_S2_")
    rankelle_warnings(rankelle_bench_parse)
endif()
