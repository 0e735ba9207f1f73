// The scene-graph choice made before the first window: which renderer names
// count as a software rasterizer, and that an environment setting the user
// made is left alone without OpenGL being asked at all.
#include "platform/scenegraphbackend.h"

#include <QTest>

using platform::SceneGraphChoice;

// Lets the enum serve as a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(SceneGraphChoice::Source)

class TestSceneGraphBackend : public QObject
{
    Q_OBJECT

private slots:
    // Rows cover software rasterizer names, hardware drivers, no OpenGL context (an empty
    // renderer, giving the software backend), and the user's environment settings. When both
    // variables are set, QT_QUICK_BACKEND is the one reported.
    void choice_data()
    {
        QTest::addColumn<QString>("quickBackend");
        QTest::addColumn<QString>("rhiBackend");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<SceneGraphChoice::Source>("source");
        QTest::addColumn<QString>("backend");

        const QString none;
        QTest::newRow("llvmpipe") << none << none << "llvmpipe (LLVM 15.0.6, 256 bits)"
                                  << SceneGraphChoice::Rasterizer << "software";
        QTest::newRow("softpipe") << none << none << "softpipe" << SceneGraphChoice::Rasterizer << "software";
        QTest::newRow("older swrast") << none << none << "Software Rasterizer" << SceneGraphChoice::Rasterizer
                                      << "software";
        QTest::newRow("intel") << none << none << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"
                               << SceneGraphChoice::Hardware << "opengl";
        // A hardware driver built with LLVM names it too; only the rasterizer counts.
        QTest::newRow("radeon with LLVM") << none << none << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)"
                                          << SceneGraphChoice::Hardware << "opengl";
        QTest::newRow("nvidia") << none << none << "NVIDIA GeForce GTX 1080/PCIe/SSE2" << SceneGraphChoice::Hardware
                                << "opengl";
        QTest::newRow("no context") << none << none << none << SceneGraphChoice::NoOpenGL << "software";
        QTest::newRow("user's software on hardware")
            << "software" << none << "NVIDIA GeForce GTX 1080/PCIe/SSE2" << SceneGraphChoice::Environment
            << "QT_QUICK_BACKEND=software";
        QTest::newRow("user's OpenGL on llvmpipe") << none << "opengl" << "llvmpipe (LLVM 15.0.6, 256 bits)"
                                                   << SceneGraphChoice::Environment << "QSG_RHI_BACKEND=opengl";
        QTest::newRow("both set") << "software" << "opengl" << "llvmpipe" << SceneGraphChoice::Environment
                                  << "QT_QUICK_BACKEND=software";
    }

    // decideSceneGraphBackend gets both environment values and a callback yielding the renderer
    // name, and reads counts how often that callback is called.
    void choice()
    {
        QFETCH(QString, quickBackend);
        QFETCH(QString, rhiBackend);
        QFETCH(QString, renderer);
        QFETCH(SceneGraphChoice::Source, source);
        QFETCH(QString, backend);

        int reads = 0;
        const SceneGraphChoice choice = platform::decideSceneGraphBackend(quickBackend, rhiBackend, [&] {
            ++reads;
            return renderer;
        });
        QCOMPARE(choice.source, source);
        QCOMPARE(choice.backend, backend);
        // Making an OpenGL context is not free: the user's setting spares it.
        QCOMPARE(reads, source == SceneGraphChoice::Environment ? 0 : 1);
        // With an environment setting the renderer is never read, so the choice keeps it empty.
        QCOMPARE(choice.renderer, source == SceneGraphChoice::Environment ? QString() : renderer);
    }

    // describe words each source differently: it quotes the renderer for Rasterizer and Hardware,
    // and the backend setting for Environment.
    void logLines()
    {
        SceneGraphChoice choice;
        choice.source = SceneGraphChoice::Rasterizer;
        choice.renderer = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
        QCOMPARE(platform::describe(choice),
                 QStringLiteral("OpenGL is the software rasterizer \"llvmpipe (LLVM 15.0.6, 256 bits)\": "
                                "Qt Quick draws with its software scene graph"));
        choice.source = SceneGraphChoice::Hardware;
        choice.renderer = QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
        QCOMPARE(platform::describe(choice),
                 QStringLiteral("OpenGL is \"Mesa Intel(R) UHD Graphics 620 (KBL GT2)\": Qt Quick draws with OpenGL"));
        choice.source = SceneGraphChoice::Environment;
        choice.backend = QStringLiteral("QSG_RHI_BACKEND=opengl");
        QCOMPARE(platform::describe(choice), QStringLiteral("Qt Quick draws as the environment says: QSG_RHI_BACKEND=opengl"));
    }
};

QTEST_GUILESS_MAIN(TestSceneGraphBackend)
#include "tst_scenegraphbackend.moc"
