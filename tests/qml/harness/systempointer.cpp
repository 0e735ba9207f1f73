/*
 * Sends pointer moves into Quick windows the way the platform would, remembering the window last
 * entered so that crossing into another window gives the old one Leave before the new one gets
 * Enter; park() puts the real cursor off every screen.
 */
#include "tests/qml/harness/systempointer.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/qtestmouse.h>

bool SystemPointer::moveTo(QQuickItem *item, qreal x, qreal y)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return false;
    const QPoint local = item->mapToScene(QPointF(x, y)).toPoint();
    // m_window is a QPointer, so a window destroyed since the last move reads as null and gets no
    // Leave.
    if (window != m_window) {
        if (m_window) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(m_window, &leave);
        }
        QEnterEvent enter(local, local, window->mapToGlobal(local));
        QCoreApplication::sendEvent(window, &enter);
        m_window = window;
    }
    QTest::mouseMove(window, local);
    return true;
}

void SystemPointer::park()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // bottomRight() is the last pixel inside the area, so one more each way lies outside every
    // screen.
    QCursor::setPos(screen->virtualGeometry().bottomRight() + QPoint(1, 1));
    QCoreApplication::processEvents();
}
