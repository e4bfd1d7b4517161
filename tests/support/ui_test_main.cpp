// The main function of every window test binary: one QApplication for all
// its tests.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/environment.h"

int main(int argc, char** argv) {
    testing_support::ClearProxyVariables();
    testing_support::IsolateSettings();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
