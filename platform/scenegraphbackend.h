#pragma once
#include <QString>

#include <functional>

// Which scene graph Qt Quick draws with. Without a graphics card OpenGL is a
// software rasterizer that keeps several threads busy for every window that
// animates; Qt Quick's own software scene graph draws the same windows for a
// fraction of that. The choice holds for the whole process, so it is made
// once, after the application object exists and before the first window.
namespace platform {

struct SceneGraphChoice
{
    enum Source {
        Environment, // the user's QT_QUICK_BACKEND or QSG_RHI_BACKEND
        Rasterizer,  // OpenGL is a software rasterizer: software scene graph
        Hardware,    // OpenGL has a hardware driver: kept
        NoOpenGL,    // no OpenGL context could be made: software scene graph
    };
    Source source = Hardware;
    // "software" or "opengl", or the value of the environment setting.
    QString backend;
    // OpenGL's renderer name; empty when it was not read.
    QString renderer;
};

// True for the renderer names of Mesa's software rasterizers.
bool isSoftwareRasterizer(const QString &renderer);

// OpenGL's renderer name, read through a context of its own; empty when no
// context can be made.
QString openGLRenderer();

// The choice for the given environment settings (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND); the renderer is read only when neither is set.
SceneGraphChoice decideSceneGraphBackend(const QString &quickBackend, const QString &rhiBackend,
                                         const std::function<QString()> &readRenderer);

// Makes the choice and applies it: software scene graph when OpenGL is a
// software rasterizer (or missing), OpenGL otherwise; an environment setting
// the user made is left to Qt.
SceneGraphChoice chooseSceneGraphBackend();

// One line for the log, naming the backend and why.
QString describe(const SceneGraphChoice &choice);

} // namespace platform
