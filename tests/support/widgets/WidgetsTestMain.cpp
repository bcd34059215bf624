// The main of the test binaries of the libraries that make windows: a
// QApplication in the test sandbox, with the scripted alert presenter cleared
// before every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "ScriptedAlertPresenter.h"
#include "TestSandbox.h"

namespace {

class ResetAlertsListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        scriptedAlerts().reset();
    }
};

} // namespace

int main(int argc, char** argv)
{
    TestSandbox sandbox;
    if (!sandbox.isValid())
        return 2;
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ResetAlertsListener);
    return RUN_ALL_TESTS();
}
