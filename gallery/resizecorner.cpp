/*
 * Switches the cursor near a window's bottom-right corner, using global coordinates for both the
 * pointer and the window geometry.
 */
#include "gallery/resizecorner.h"

#include <QEvent>
#include <QHoverEvent>
#include <QWidget>

bool followResizeCorner(QWidget *window, QEvent *event, bool &shown)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        return true;
    case QEvent::HoverMove: {
        const QPointF global = window->mapToGlobal(static_cast<QHoverEvent *>(event)->position());
        const QPointF corner = window->geometry().bottomRight();
        // Pointers past the corner give negative differences, so they also count as inside.
        if (corner.x() - global.x() <= 6.0 && corner.y() - global.y() <= 6.0) {
            if (!shown) {
                window->setCursor(Qt::SizeFDiagCursor);
                shown = true;
            }
        } else if (shown) {
            window->setCursor(Qt::ArrowCursor);
            shown = false;
        }
        return false;
    }
    default:
        return false;
    }
}
