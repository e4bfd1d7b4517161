# Whole captures over loopback against the sample portal.
rankelle_test(fetch_run_test SOURCES fetch_run_test.cpp LIBS rankelle_capture sample_portal
    TIMEOUT 180)
