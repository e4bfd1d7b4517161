# The staged installation: files, validators, the menu entry's working folder.
add_test(NAME install_staged_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_staged_test.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_VERSION} ${RANKELLE_BUILD_UI})
set_tests_properties(install_staged_test PROPERTIES TIMEOUT 120)
