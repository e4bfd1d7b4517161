// The main function of every test binary without a window.
#include <gtest/gtest.h>

#include "tests/support/environment.h"

int main(int argc, char** argv) {
    testing_support::ClearProxyVariables();
    testing_support::IsolateSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
