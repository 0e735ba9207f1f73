#include "sessionevents.h"
#include <QDebug>

namespace platform {

SessionEvents::SessionEvents(QObject *parent) : QObject(parent) {}
SessionEvents::~SessionEvents() = default;
bool SessionEvents::start() { qDebug() << "[platform]: SessionEvents::start"; return false; }

} // namespace platform
