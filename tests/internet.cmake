# Downloads over 127.0.0.1 with real libcurl and real sockets.
# The test server uses cpp-httplib, which comes with the sample portal library.
rankelle_test(internet_fetcher_test SOURCES internet_fetcher_test.cpp
    LIBS rankelle_retrieval sample_portal TIMEOUT 120)
rankelle_test(internet_portal_test SOURCES internet_portal_test.cpp
    LIBS rankelle_capture sample_portal TIMEOUT 120)
rankelle_test(internet_bounds_test SOURCES internet_bounds_test.cpp
    LIBS rankelle_retrieval sample_portal TIMEOUT 120)
rankelle_test(internet_read_differential_test SOURCES internet_read_differential_test.cpp
    LIBS rankelle_capture sample_portal TIMEOUT 180)
# Resolver cache: the test program answers getaddrinfo for one made-up name itself.
rankelle_test(internet_share_test SOURCES internet_share_test.cpp
    LIBS rankelle_capture sample_portal ${CMAKE_DL_LIBS} TIMEOUT 120)
