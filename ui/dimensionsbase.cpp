/*
 * Answers screen questions: design units scaled to pixels by a factor set to 0.4 at construction
 * and rounded up, the primary screen's virtual and available geometry, each screen's geometry by
 * index, and where a window must go to stay inside the available area of the screen nearest a
 * point. The getters query QGuiApplication on each call and return 0 or an empty rectangle when
 * there is no screen or the index is out of range. The on...Changed slots store a value in a
 * member and re-emit it as a signal. Constructing the object logs every screen's properties.
 */
#include "ui/dimensionsbase.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QScreen>
#include <cmath>

namespace {

// Null when the application has no screen, which is why every getter below tests it before use.
QScreen *primary()
{
    return QGuiApplication::primaryScreen();
}

const char *orientationName(Qt::ScreenOrientation o)
{
    return QMetaEnum::fromType<Qt::ScreenOrientation>().valueToKey(o);
}

} // namespace

// With the factor 0.4 each design unit becomes 0.4 pixels in toPixels, and the screens are logged
// once per object.
DimensionsBase::DimensionsBase(QObject *parent)
    : QObject(parent)
    , m_designFactor(0.4)
{
    logScreens();
}

// The factor stays a double: through a float, 0.4f is slightly above 0.4 and
// every multiple of 5 would come out one pixel too large.
int DimensionsBase::toPixels(int value) const
{
    // Rounded up: 10 gives 4, 11 gives 4.4 and so 5, 0 gives 0, and -3 gives -1.2 and so -1.
    return static_cast<int>(std::ceil(static_cast<double>(value) * m_designFactor));
}

int DimensionsBase::x(int valX) const
{
    return toPixels(valX);
}

int DimensionsBase::y(int valY) const
{
    return toPixels(valY);
}

int DimensionsBase::getVirtualX() const
{
    // The virtual geometry spans the primary's whole virtual desktop, so x and y are negative when
    // a screen lies left of or above the primary.
    return primary() ? primary()->virtualGeometry().x() : 0;
}

int DimensionsBase::getVirtualY() const
{
    return primary() ? primary()->virtualGeometry().y() : 0;
}

int DimensionsBase::getVirtualWidth() const
{
    return primary() ? primary()->virtualGeometry().width() : 0;
}

int DimensionsBase::getVirtualHeight() const
{
    return primary() ? primary()->virtualGeometry().height() : 0;
}

int DimensionsBase::getAvailableX() const
{
    // The primary screen's area less what the platform reserves, such as panels; 0 without a
    // primary screen.
    return primary() ? primary()->availableGeometry().x() : 0;
}

int DimensionsBase::getAvailableY() const
{
    return primary() ? primary()->availableGeometry().y() : 0;
}

int DimensionsBase::getAvailableWidth() const
{
    return primary() ? primary()->availableGeometry().width() : 0;
}

int DimensionsBase::getAvailableHeight() const
{
    return primary() ? primary()->availableGeometry().height() : 0;
}

int DimensionsBase::getCurrentScreenWidth(int x, int y) const
{
    QScreen *s = QGuiApplication::screenAt(QPoint(x, y));
    return s ? s->size().width() : 0;
}

int DimensionsBase::getCurrentScreenHeight(int x, int y) const
{
    QScreen *s = QGuiApplication::screenAt(QPoint(x, y));
    return s ? s->size().height() : 0;
}

QScreen *DimensionsBase::screenNearest(int x, int y) const
{
    QScreen *nearest = QGuiApplication::screenAt(QPoint(x, y));
    if (nearest)
        return nearest;
    // Off every screen (between screens of different sizes, or beyond the
    // desktop's edge): the screen with the shortest way to the point.
    qint64 best = -1;
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        // Distance from the point to the rectangle along each axis, 0 inside it: for a screen
        // spanning x 0 to 1919 and a point at x 2000, dx is 81; the squares are taken in qint64
        // rather than int.
        const qint64 dx = qMax(0, qMax(g.left() - x, x - g.right()));
        const qint64 dy = qMax(0, qMax(g.top() - y, y - g.bottom()));
        const qint64 distance = dx * dx + dy * dy;
        // Strict less-than keeps the earlier screen of the list on a tie; the result is null only
        // when there are no screens.
        if (best < 0 || distance < best) {
            best = distance;
            nearest = s;
        }
    }
    return nearest;
}

QRect DimensionsBase::availableGeometryAt(int x, int y) const
{
    QScreen *screen = screenNearest(x, y);
    return screen ? screen->availableGeometry() : QRect();
}

namespace {

// Where a span of `size` wanted at `pos` begins when moved as little as keeps
// it within [low, high). Scaled to device pixels, a window's position and its
// size are rounded apart, so at a fractional ratio its end can pass the edge
// by a pixel: it moves one more then.
int keptAlong(int pos, int size, int low, int high, int origin, qreal ratio)
{
    // Worked at ratio 1.5, area [0, 1920), size 301, pos 1800: at is 1619; 1619 * 1.5 = 2428.5
    // rounds to 2429, 301 * 1.5 = 451.5 to 452, and 2881 passes 2880, so at becomes 1618.
    int at = qMin(pos, high - size);
    // The at > low test keeps the extra step from moving the span before low.
    if (at > low && qRound((at - origin) * ratio) + qRound(size * ratio) > qRound((high - origin) * ratio))
        --at;
    // A span larger than the area, such as 2000 in [0, 1920), starts at low and still passes high.
    return qMax(at, low);
}

} // namespace

QPoint DimensionsBase::keptOnScreen(int x, int y, int width, int height, int atX, int atY) const
{
    // The screen is chosen by (atX, atY), not by the window's own x and y; without any screen the
    // position is returned unchanged.
    QScreen *screen = screenNearest(atX, atY);
    if (!screen)
        return QPoint(x, y);
    const QRect area = screen->availableGeometry();
    const QPoint origin = screen->geometry().topLeft();
    const qreal ratio = screen->devicePixelRatio();
    // QRect's right and bottom are inclusive, so +1 gives the exclusive end keptAlong expects.
    return QPoint(keptAlong(x, width, area.left(), area.right() + 1, origin.x(), ratio),
                  keptAlong(y, height, area.top(), area.bottom() + 1, origin.y(), ratio));
}

int DimensionsBase::screensCount() const
{
    return static_cast<int>(QGuiApplication::screens().size());
}

QRect DimensionsBase::screenGeometry(int index) const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // An index outside the list gives a zero rectangle, so the four screenGeometry getters return
    // 0 for it.
    if (index < 0 || index >= screens.size())
        return QRect(0, 0, 0, 0);
    return screens.at(index)->geometry();
}

int DimensionsBase::screenGeometryX(int index) const
{
    return screenGeometry(index).x();
}

int DimensionsBase::screenGeometryY(int index) const
{
    return screenGeometry(index).y();
}

int DimensionsBase::screenGeometryWidth(int index) const
{
    return screenGeometry(index).width();
}

int DimensionsBase::screenGeometryHeight(int index) const
{
    return screenGeometry(index).height();
}

QString DimensionsBase::applicationDirPath() const
{
    const QString path = QCoreApplication::applicationDirPath();
    qDebug() << "applicationDirPath " << path;
    return path;
}

void DimensionsBase::onAvailableWidthChanged(int width)
{
    // The value is stored and re-emitted without comparing it with the old one, so each call
    // emits.
    m_availableWidth = width;
    emit availableWidthChanged(width);
}

void DimensionsBase::onAvailableHeightChanged(int height)
{
    m_availableHeight = height;
    emit availableHeightChanged(height);
}

void DimensionsBase::onAvailableGeometryChanged(QRect geometry)
{
    // Both members are updated before either signal is emitted, the width signal first.
    m_availableWidth = geometry.width();
    m_availableHeight = geometry.height();
    emit availableWidthChanged(geometry.width());
    emit availableHeightChanged(geometry.height());
}

void DimensionsBase::onDevicePixelRatioChanged(double dpi)
{
    m_devicePixelRatio = dpi;
    emit devicePixelRatioChanged(dpi);
}

void DimensionsBase::logScreens() const
{
    // One block of lines per screen in the order of QGuiApplication::screens(); with no screen
    // nothing is logged.
    for (QScreen *s : QGuiApplication::screens()) {
        qDebug() << "[DimB] Manufacturer:" << s->manufacturer();
        qDebug() << "[DimB] Model:" << s->model();
        qDebug() << "[DimB] Name:" << s->name();
        qDebug() << "[DimB] Orientation:" << orientationName(s->orientation());
        qDebug() << "[DimB] Native Orientation:" << orientationName(s->nativeOrientation());
        qDebug() << "[DimB] Primary Orientation:" << orientationName(s->primaryOrientation());
        qDebug() << "[DimB] Device Pixel Ratio:" << s->devicePixelRatio();
        qDebug() << "[DimB] Size Width:" << s->size().width();
        qDebug() << "[DimB] Size Height:" << s->size().height();
        qDebug() << "[DimB] Physical Width:" << s->physicalSize().width();
        qDebug() << "[DimB] Physical Height:" << s->physicalSize().height();
        qDebug() << "[DimB] Geometry X:" << s->geometry().x();
        qDebug() << "[DimB] Geometry Y:" << s->geometry().y();
        qDebug() << "[DimB] Geometry Width:" << s->geometry().width();
        qDebug() << "[DimB] Geometry Height:" << s->geometry().height();
        qDebug() << "[DimB] Available Geometry Width:" << s->availableGeometry().width();
        qDebug() << "[DimB] Available Geometry Height:" << s->availableGeometry().height();
        qDebug() << "[DimB] Available Geometry X:" << s->availableGeometry().x();
        qDebug() << "[DimB] Available Geometry Y:" << s->availableGeometry().y();
        qDebug() << "[DimB] Available Size Width:" << s->availableSize().width();
        qDebug() << "[DimB] Available Size Height:" << s->availableSize().height();
        qDebug() << "[DimB] Virtual Size Width:" << s->virtualSize().width();
        qDebug() << "[DimB] Virtual Size Height:" << s->virtualSize().height();
        qDebug() << "[DimB] Virtual Geometry X:" << s->virtualGeometry().x();
        qDebug() << "[DimB] Virtual Geometry Y:" << s->virtualGeometry().y();
        qDebug() << "[DimB] Virtual Geometry Width:" << s->virtualGeometry().width();
        qDebug() << "[DimB] Virtual Geometry Height:" << s->virtualGeometry().height();
        qDebug() << "[DimB] Logical Dots Per Inch:" << s->logicalDotsPerInch();
        qDebug() << "[DimB] Logical Dots Per Inch X:" << s->logicalDotsPerInchX();
        qDebug() << "[DimB] Logical Dots Per Inch Y:" << s->logicalDotsPerInchY();
        qDebug() << "[DimB] Physical Dots Per Inch:" << s->physicalDotsPerInch();
        qDebug() << "[DimB] Physical Dots Per Inch X:" << s->physicalDotsPerInchX();
        qDebug() << "[DimB] Physical Dots Per Inch Y:" << s->physicalDotsPerInchY();
    }
}
