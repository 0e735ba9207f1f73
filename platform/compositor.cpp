#include "compositor.h"
#include <QDebug>

namespace platform {

bool isCompositionEnabled() { qDebug() << "[platform]: isCompositionEnabled"; return false; }
CompositionWatcher::CompositionWatcher(QObject *parent) : QObject(parent) {}
CompositionWatcher::~CompositionWatcher() = default;

} // namespace platform
