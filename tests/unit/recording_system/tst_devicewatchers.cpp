// The microphone and playback device watchers against a real PulseAudio
// server of the test's own, whose devices and defaults the test changes.
#include "privatepulse.h"
#include "recording/micdevicewatcher.h"
#include "recording/playbackdevicewatcher.h"

#include <QtTest>

#include <pulse/subscribe.h>

namespace {

const char *const kServerScript =
    "load-module module-null-sink sink_name=w_out\n"
    "load-module module-null-sink sink_name=w_mic_feed\n"
    "load-module module-remap-source master=w_mic_feed.monitor source_name=w_mic\n"
    "set-default-sink w_out\n"
    "set-default-source w_mic\n";

// Long enough for a signal that should not come to have arrived if it came.
constexpr int kQuietMs = 300;

// Counts a watcher's signals as the GUI thread receives them.
struct Counter {
    int count = 0;
    bool offGuiThread = false;
    template<class W>
    void attach(W *watcher, QObject *context)
    {
        QObject::connect(watcher, &W::devicesChanged, context, [this] {
            ++count;
            if (QThread::currentThread() != qApp->thread())
                offGuiThread = true;
        });
    }
};

} // namespace

class TestDeviceWatchers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(pulse.start(kServerScript)); }
    void signalsDeviceAndDefaultChanges();
    void startTwiceWatchesOnce();
    void serverEvents_data();
    void serverEvents();

private:
    PrivatePulse pulse;
};

void TestDeviceWatchers::signalsDeviceAndDefaultChanges()
{
    MicDeviceWatcher mic;
    PlaybackDeviceWatcher playback;
    Counter micCount, playbackCount;
    micCount.attach(&mic, this);
    playbackCount.attach(&playback, this);
    mic.start();
    playback.start();
    QTRY_VERIFY(mic.isSubscribed() && playback.isSubscribed());

    auto reset = [&] { micCount.count = playbackCount.count = 0; };

    // A new endpoint (a sink and its monitor source) concerns both.
    const QString module = pulse.loadModule({"module-null-sink", "sink_name=w_extra"});
    QVERIFY(!module.isEmpty());
    QTRY_VERIFY(micCount.count > 0 && playbackCount.count > 0);

    // Another default playback device concerns only the playback watcher.
    QTest::qWait(kQuietMs);
    reset();
    QVERIFY(!pulse.pactl({"set-default-sink", "w_extra"}).isNull());
    QTRY_VERIFY(playbackCount.count > 0);
    QTest::qWait(kQuietMs);
    QCOMPARE(micCount.count, 0);

    // Another default microphone only the microphone watcher.
    reset();
    QVERIFY(!pulse.pactl({"set-default-source", "w_extra.monitor"}).isNull());
    QTRY_VERIFY(micCount.count > 0);
    QTest::qWait(kQuietMs);
    QCOMPARE(playbackCount.count, 0);

    // Volume and other property changes are no device changes, nor is the
    // server suspending an unused device and waking it again: that is its
    // own power saving, around every use, and the device stays usable.
    reset();
    QVERIFY(!pulse.pactl({"set-sink-volume", "w_extra", "50%"}).isNull());
    QVERIFY(!pulse.pactl({"set-source-mute", "w_mic", "1"}).isNull());
    QVERIFY(!pulse.pactl({"suspend-sink", "w_extra", "1"}).isNull());
    QVERIFY(!pulse.pactl({"suspend-source", "w_mic", "1"}).isNull());
    QVERIFY(!pulse.pactl({"suspend-sink", "w_extra", "0"}).isNull());
    QVERIFY(!pulse.pactl({"suspend-source", "w_mic", "0"}).isNull());
    QTest::qWait(kQuietMs);
    QCOMPARE(micCount.count, 0);
    QCOMPARE(playbackCount.count, 0);

    // Removing the endpoint concerns both again.
    QVERIFY(!pulse.pactl({"unload-module", module}).isNull());
    QTRY_VERIFY(micCount.count > 0 && playbackCount.count > 0);

    QVERIFY(!micCount.offGuiThread);
    QVERIFY(!playbackCount.offGuiThread);

    // Nothing arrives after stop.
    mic.stop();
    playback.stop();
    QVERIFY(!mic.isSubscribed());
    QCoreApplication::processEvents();
    reset();
    const QString again = pulse.loadModule({"module-null-sink", "sink_name=w_after"});
    QTest::qWait(kQuietMs);
    QCOMPARE(micCount.count + playbackCount.count, 0);
    pulse.pactl({"unload-module", again});
}

void TestDeviceWatchers::startTwiceWatchesOnce()
{
    PlaybackDeviceWatcher unstarted;
    unstarted.stop(); // does nothing

    PlaybackDeviceWatcher twice, once;
    Counter twiceCount, onceCount;
    twiceCount.attach(&twice, this);
    onceCount.attach(&once, this);
    twice.start();
    twice.start();
    once.start();
    QTRY_VERIFY(twice.isSubscribed() && once.isSubscribed());

    const QString module = pulse.loadModule({"module-null-sink", "sink_name=w_twice"});
    QTRY_VERIFY(onceCount.count > 0);
    QTest::qWait(kQuietMs);
    QCOMPARE(twiceCount.count, onceCount.count);
    pulse.pactl({"unload-module", module});
}

// What each server event means. A jack pulled out (or plugged in) shows as a
// changed sink, source or card whose active port is no longer (or again)
// available: those are checked, the rest of a device's changes are not.
void TestDeviceWatchers::serverEvents_data()
{
    QTest::addColumn<uint>("facility");
    QTest::addColumn<uint>("type");
    QTest::addColumn<int>("reaction");
    using W = platform::AudioWatcher;
    const struct {
        const char *name;
        uint facility, type;
        int reaction;
    } rows[] = {
        {"sink added", PA_SUBSCRIPTION_EVENT_SINK, PA_SUBSCRIPTION_EVENT_NEW, W::DevicesChanged},
        {"source removed", PA_SUBSCRIPTION_EVENT_SOURCE, PA_SUBSCRIPTION_EVENT_REMOVE, W::DevicesChanged},
        {"sink changed", PA_SUBSCRIPTION_EVENT_SINK, PA_SUBSCRIPTION_EVENT_CHANGE, W::CheckState},
        {"source changed", PA_SUBSCRIPTION_EVENT_SOURCE, PA_SUBSCRIPTION_EVENT_CHANGE, W::CheckState},
        {"card changed", PA_SUBSCRIPTION_EVENT_CARD, PA_SUBSCRIPTION_EVENT_CHANGE, W::CheckState},
        {"card added", PA_SUBSCRIPTION_EVENT_CARD, PA_SUBSCRIPTION_EVENT_NEW, W::Ignore},
        {"server changed", PA_SUBSCRIPTION_EVENT_SERVER, PA_SUBSCRIPTION_EVENT_CHANGE, W::CheckDefaults},
        {"stream added", PA_SUBSCRIPTION_EVENT_SINK_INPUT, PA_SUBSCRIPTION_EVENT_NEW, W::Ignore},
        {"stream changed", PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT, PA_SUBSCRIPTION_EVENT_CHANGE, W::Ignore},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << r.facility << r.type << r.reaction;
}

void TestDeviceWatchers::serverEvents()
{
    QFETCH(uint, facility);
    QFETCH(uint, type);
    QFETCH(int, reaction);
    QCOMPARE(int(platform::AudioWatcher::reactionTo(facility, type)), reaction);
}

QTEST_GUILESS_MAIN(TestDeviceWatchers)
#include "tst_devicewatchers.moc"
