// The main of the test binaries of the libraries without windows: a
// QGuiApplication (no QtWidgets) in the test sandbox.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "TestSandbox.h"

int main(int argc, char** argv)
{
    TestSandbox sandbox;
    if (!sandbox.isValid())
        return 2;
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
