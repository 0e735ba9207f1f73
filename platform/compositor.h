#pragma once
#include <QObject>

// Desktop composition: on X11 a compositing manager owns the _NET_WM_CM_S<n>
// selection of the screen; ownership changes are watched with XFixes.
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
};

} // namespace platform
