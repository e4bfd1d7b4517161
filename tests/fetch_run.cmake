# Whole captures over loopback against the sample portal.
rankelle_test(fetch_run_test SOURCES fetch_run_test.cpp LIBS rankelle_capture sample_portal
    TIMEOUT 180)
# Retries, giving up on a service that is down, the capture's time bound.
rankelle_test(capture_retries_test SOURCES capture_retries_test.cpp LIBS rankelle_capture sample_portal)
