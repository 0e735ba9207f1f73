// Entry of a Qt Quick Test executable run with the QML harness.
#include "tests/qml/harness/qmlharness.h"

#include <QtQuickTest>

int main(int argc, char **argv)
{
    QmlHarness::prepareEnvironment();
    QmlHarness setup;
    return quick_test_main_with_setup(argc, argv, "vellaro_qml", QUICK_TEST_SOURCE_DIR, &setup);
}
