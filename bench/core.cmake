# Parsing of ranking pages: without the appends next to a memchr pass, and
# with them at growing page sizes.
if(TARGET sample_portal)
    add_executable(rankelle_bench_parse parse_bench.cpp)
    target_link_libraries(rankelle_bench_parse PRIVATE rankelle_core sample_portal
                                                       benchmark::benchmark)
    rankelle_warnings(rankelle_bench_parse)
endif()
