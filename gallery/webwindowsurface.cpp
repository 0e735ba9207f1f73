/*
 * Builds the parts of a web window's QML surface: the GL surface format, the window mask used when
 * no compositor runs, and QQuickWidget views on the QML engine that WebWarmup shares.
 * createFramePart loads the frame and sets its radius once. placeFramePart is then called for each
 * position or size change, so the frame's QML can draw its slice of the whole frame from the
 * part's offset in the window.
 */
#include "gallery/webwindowsurface.h"

#include "gallery/webwarmup.h"
#include "ui/windowmask.h"

#include <QDebug>
#include <QQuickItem>
#include <QQuickWidget>

QSurfaceFormat WebWindowSurface::format(bool composition)
{
    QSurfaceFormat f;
    f.setDepthBufferSize(16);
    f.setStencilBufferSize(8);
    f.setAlphaBufferSize(8);
    if (composition)
        f.setSamples(4);
    return f;
}

QRegion WebWindowSurface::shape(bool composition, QSize size, int radius)
{
    if (composition || radius <= 0)
        return {};
    return WindowMask::roundedRect(size, radius);
}

QQuickWidget *WebWindowSurface::createView(QWidget *window, const QSurfaceFormat &format)
{
    // Passing the shared engine reuses the components WebWarmup compiled; the widget does not take
    // ownership of an engine handed to it.
    auto *view = new QQuickWidget(WebWarmup::qmlEngine(), window);
    view->setClearColor(Qt::transparent);
    view->setFormat(format);
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    return view;
}

QQuickWidget *WebWindowSurface::createFramePart(QWidget *window, const QSurfaceFormat &format, int radius)
{
    QQuickWidget *part = createView(window, format);
    part->setSource(QUrl(QStringLiteral("qrc:/qml/Modules/Gallery/WebWindowFrame.qml")));
    if (QObject *root = part->rootObject())
        root->setProperty("radius", radius);
    else
        qWarning() << "QML Load Error:" << part->status();
    return part;
}

void WebWindowSurface::placeFramePart(QQuickWidget *part, const QRect &geometry, QSize windowSize)
{
    // When the frame QML failed to load there is no root, and only the widget's geometry is set.
    if (QObject *root = part->rootObject()) {
        root->setProperty("windowWidth", windowSize.width());
        root->setProperty("windowHeight", windowSize.height());
        root->setProperty("partX", geometry.x());
        root->setProperty("partY", geometry.y());
    }
    part->setGeometry(geometry);
}
