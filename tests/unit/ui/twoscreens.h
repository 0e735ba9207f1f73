#pragma once
#include <QByteArray>
#include <QtGlobal>

// Two offscreen screens side by side: "A" at (0,0) 1920x1080 (primary) and
// "B" at (1920,0) 1280x1024 with device-pixel ratio 1.5. Must run before the
// application object is created.
inline void useTwoScreens()
{
    qputenv("QT_QPA_PLATFORM",
            QByteArray("offscreen:configfile=") + VELLARO_SOURCE_DIR "/tests/qml/two_screens.json");
}

#define VELLARO_TWO_SCREEN_TEST_MAIN(TestObject)                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        useTwoScreens();                                                                           \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
