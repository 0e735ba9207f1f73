#include "audiowatcher.h"
#include <QDebug>

namespace platform {

AudioWatcher::AudioWatcher(int, QObject *parent) : QObject(parent) {}
AudioWatcher::~AudioWatcher() { stop(); }
bool AudioWatcher::start() { qDebug() << "[platform]: AudioWatcher::start"; return false; }
void AudioWatcher::stop() {}

} // namespace platform
