# EUC-JP conversion and tag upper-casing next to a copy; twenty page
# downloads through the fetcher next to bare libcurl GETs and by host name
# next to by IP address; one hostile 16 MiB page.
if(TARGET sample_portal)
    add_executable(fetch_bench fetch_bench.cpp)
    target_link_libraries(fetch_bench PRIVATE rankelle_core sample_portal benchmark::benchmark
                                              CURL::libcurl)
    rankelle_warnings(fetch_bench)
endif()
