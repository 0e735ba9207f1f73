#pragma once
#include <QObject>

// Desktop composition: on X11 a compositing manager owns the _NET_WM_CM_S<n>
// selection of the screen; ownership changes are watched with XFixes.
// Without an X display composition counts as on.
namespace platform {

bool isCompositionEnabled();

class CompositionWatcher : public QObject
{
    Q_OBJECT
public:
    explicit CompositionWatcher(QObject *parent = nullptr);
    ~CompositionWatcher() override;

signals:
    void compositionChanged(bool enabled);

private:
    // Our own X connection (xcb_connection_t), null when there is no display.
    void *m_connection = nullptr;
};

} // namespace platform
