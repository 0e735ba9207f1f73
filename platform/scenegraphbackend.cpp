/*
 * Picks Qt Quick's scene graph from the environment or, when the environment sets nothing, from
 * the name of the OpenGL renderer. chooseSceneGraphBackend reads both variables and passes
 * openGLRenderer to decideSceneGraphBackend as the probe. decideSceneGraphBackend only classifies,
 * so any function that returns a renderer name can be passed in. Only a software choice is
 * applied, and describe turns the resulting choice into a log line.
 */
#include "platform/scenegraphbackend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace platform {

bool isSoftwareRasterizer(const QString &renderer)
{
    // llvmpipe and softpipe are Gallium's; "swrast" and "Software Rasterizer"
    // are the names the older Mesa drivers give.
    static const char *const names[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    for (const char *name : names) {
        // The match is by substring and ignores case, so a longer renderer string that contains
        // llvmpipe, or the older name in capitals, still counts.
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString openGLRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    // A context of its own on an offscreen surface lets the name be read before any window exists.
    // A failed surface, context or makeCurrent, or a null from glGetString, ends as an empty name,
    // which the caller takes as no OpenGL.
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return QString();
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name ? QString::fromUtf8(name) : QString();
    context.doneCurrent();
    return renderer;
}

SceneGraphChoice decideSceneGraphBackend(const QString &quickBackend, const QString &rhiBackend,
                                         const std::function<QString()> &readRenderer)
{
    SceneGraphChoice choice;
    // An environment setting means the renderer is never read. When both are set, QT_QUICK_BACKEND
    // is the one reported: "software" and "opengl" give "QT_QUICK_BACKEND=software".
    if (!quickBackend.isEmpty() || !rhiBackend.isEmpty()) {
        choice.source = SceneGraphChoice::Environment;
        choice.backend = !quickBackend.isEmpty() ? QStringLiteral("QT_QUICK_BACKEND=") + quickBackend
                                                 : QStringLiteral("QSG_RHI_BACKEND=") + rhiBackend;
        return choice;
    }
    choice.renderer = readRenderer();
    if (choice.renderer.isEmpty())
        choice.source = SceneGraphChoice::NoOpenGL;
    else if (isSoftwareRasterizer(choice.renderer))
        choice.source = SceneGraphChoice::Rasterizer;
    else
        choice.source = SceneGraphChoice::Hardware;
    choice.backend = choice.source == SceneGraphChoice::Hardware ? QStringLiteral("opengl") : QStringLiteral("software");
    return choice;
}

SceneGraphChoice chooseSceneGraphBackend()
{
    const SceneGraphChoice choice = decideSceneGraphBackend(
        qEnvironmentVariable("QT_QUICK_BACKEND"), qEnvironmentVariable("QSG_RHI_BACKEND"), openGLRenderer);
    // Hardware keeps Qt's default, and an environment setting is left for Qt to read itself, so
    // setting the software API is the only effect here.
    if (choice.source != SceneGraphChoice::Environment && choice.backend == QLatin1String("software"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return choice;
}

QString describe(const SceneGraphChoice &choice)
{
    switch (choice.source) {
    case SceneGraphChoice::Environment:
        return QStringLiteral("Qt Quick draws as the environment says: %1").arg(choice.backend);
    case SceneGraphChoice::Rasterizer:
        return QStringLiteral("OpenGL is the software rasterizer \"%1\": Qt Quick draws with its software scene graph")
            .arg(choice.renderer);
    case SceneGraphChoice::NoOpenGL:
        return QStringLiteral("no OpenGL context could be made: Qt Quick draws with its software scene graph");
    case SceneGraphChoice::Hardware:
        // Hardware falls through to the return below.
        break;
    }
    return QStringLiteral("OpenGL is \"%1\": Qt Quick draws with OpenGL").arg(choice.renderer);
}

} // namespace platform
