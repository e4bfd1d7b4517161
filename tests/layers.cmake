# Which layer may include which, and no Qt below ui/.
add_test(NAME layers_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/layers_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(layers_test PROPERTIES TIMEOUT 60)
