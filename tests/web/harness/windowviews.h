#pragma once
#include <QColor>
#include <QImage>
#include <QQuickWidget>
#include <QRegion>
#include <QStringList>
#include <QWidget>

// How a web window's QML views lie around its page. Every view of a window
// is composed with every frame its page draws, whole, the parts the page
// covers included: a view under the page costs as much as a second page.
namespace WindowViews {

// The window's own QML views that are shown (the page's inner views are
// the page's).
inline QList<QQuickWidget *> shown(QWidget *window)
{
    QList<QQuickWidget *> views;
    for (QQuickWidget *view : window->findChildren<QQuickWidget *>(Qt::FindDirectChildrenOnly))
        if (!view->isHidden())
            views << view;
    return views;
}

// Empty when the shown views and the page tile the window: no view over the
// page or over another view, and no part of the window left to nothing;
// otherwise what is wrong.
inline QString tiling(QWidget *window, QWidget *page)
{
    QStringList faults;
    auto text = [](const QRect &r) {
        return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QRegion covered(page->geometry());
    for (QQuickWidget *view : shown(window)) {
        const QRect r = view->geometry();
        const QString name = view->source().fileName();
        if (r.intersects(page->geometry()))
            faults << QStringLiteral("%1 %2 lies under the page %3").arg(name, text(r), text(page->geometry()));
        else if (covered.intersects(r))
            faults << QStringLiteral("%1 %2 lies over another view").arg(name, text(r));
        covered += r;
    }
    const QRegion bare = QRegion(window->rect()) - covered;
    if (!bare.isEmpty())
        faults << QStringLiteral("nothing covers %1").arg(text(bare.boundingRect()));
    return faults.join(QStringLiteral("; "));
}

// The colour a view draws at `point` (its own coordinates).
inline QColor drawn(QQuickWidget *view, QPoint point)
{
    return view->grabFramebuffer().pixelColor(point);
}

// Whether two colours differ by at most `tolerance` in each channel and in
// their opacity (a frame drawn with multisampling may be a shade off).
inline bool near(const QColor &a, const QColor &b, int tolerance = 4)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace WindowViews
