/*
 * Names FFmpeg's X11 grabbing input for the current display and lists that display's monitors
 * through RandR. grabOutputs opens its own X connection on each call and closes it before
 * returning. outputNearestTo then maps a point to an index in that list.
 */
#include "screengrab.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <limits>

namespace platform {

QString screenGrabFormat()
{
    return QStringLiteral("x11grab");
}

QString screenGrabUrl()
{
    const char *d = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset.
    return (d && *d) ? QString::fromLocal8Bit(d) : QStringLiteral(":0");
}

bool grabOutputs(QList<GrabOutput> *out)
{
    // The list is cleared first, so any failure returns false with an empty list.
    out->clear();
    const QByteArray display = screenGrabUrl().toLocal8Bit();
    int screenNo = 0;
    xcb_connection_t *c = xcb_connect(display.constData(), &screenNo);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    bool ok = false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the default screen that xcb_connect reported. If the setup lists fewer roots,
    // it.rem is 0 and no RandR query is made.
    for (int i = 0; i < screenNo && it.rem; ++i)
        xcb_screen_next(&it);
    xcb_randr_query_version_reply_t *ver = it.rem
        ? xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr)
        : nullptr;
    if (ver && (ver->major_version > 1 || ver->minor_version >= 5)) {
        xcb_randr_get_monitors_reply_t *mons =
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, it.data->root, 1), nullptr);
        if (mons) {
            // Any reply counts as success, even one that lists no monitors.
            ok = true;
            xcb_randr_monitor_info_iterator_t mi = xcb_randr_get_monitors_monitors_iterator(mons);
            for (; mi.rem; xcb_randr_monitor_info_next(&mi)) {
                GrabOutput o;
                o.geometry = QRect(mi.data->x, mi.data->y, mi.data->width, mi.data->height);
                o.primary = mi.data->primary != 0;
                xcb_get_atom_name_reply_t *an =
                    xcb_get_atom_name_reply(c, xcb_get_atom_name(c, mi.data->name), nullptr);
                if (an) {
                    o.name = QString::fromUtf8(xcb_get_atom_name_name(an),
                                               xcb_get_atom_name_name_length(an));
                    free(an);
                }
                out->append(o);
            }
            free(mons);
        }
    }
    free(ver);
    xcb_disconnect(c);
    return ok;
}

int outputNearestTo(const QList<GrabOutput> &outputs, const QPoint &p)
{
    int best = -1;
    qint64 bestDist = std::numeric_limits<qint64>::max();
    for (int i = 0; i < outputs.size(); ++i) {
        const QRect &r = outputs[i].geometry;
        if (r.contains(p))
            return i;
        const qint64 dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
        const qint64 dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
        // The distance is the squared distance to the rectangle's nearest edge, kept in qint64.
        // For example, p=(-10,5) against QRect(0,0,100,100) gives dx=10, dy=0 and d=100. The
        // strict < keeps the earlier index on ties.
        const qint64 d = dx * dx + dy * dy;
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

} // namespace platform
