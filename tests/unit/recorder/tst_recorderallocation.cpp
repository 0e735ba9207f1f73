// How the process allocates large blocks around a recording: while one runs,
// a block of 512 KiB is a mapping of its own (given back to the system when
// freed); once it has ended, such a block comes from the heap again, or the
// interface pays a fresh mapping for every large block it allocates.
#include "core/database.h"
#include "recording/ffmpegmux.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>

namespace {

constexpr size_t kBlock = 512 * 1024;
constexpr int kBlocks = 16;

// Blocks of 512 KiB taken on this thread once the heap has given its spare
// top back: those its free space cannot hold come from the system, as
// mappings of their own or as more heap, as the allocator's settings say.
QList<void *> takeBlocks()
{
    malloc_trim(0);
    QList<void *> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        void *p = std::malloc(kBlock);
        std::memset(p, 1, kBlock);
        blocks << p;
    }
    return blocks;
}

// Frees the blocks and tells how many of them were mappings of their own
// (the allocator's count of mapped blocks drops by one as each is freed).
// The count is the whole process's: it is read only while no recording
// runs, when no other thread allocates large blocks.
int freeMapped(const QList<void *> &blocks)
{
    int mapped = 0;
    for (void *p : blocks) {
        const size_t before = mallinfo2().hblks;
        std::free(p);
        if (mallinfo2().hblks + 1 == before)
            ++mapped;
    }
    return mapped;
}

} // namespace

class TestRecorderAllocation : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    ffmpegMux *mux = nullptr;

    // Records a short clip; `during` runs on this thread while it records.
    // The recorder's signals come from its own thread, queued to this one.
    bool record(const QString &name, const std::function<void()> &during)
    {
        bool started = false, finished = false;
        QList<int> done, failed;
        QObject context;
        connect(mux, &ffmpegMux::recordingStarted, &context, [&] { started = true; });
        connect(mux, &ffmpegMux::recordingDone, &context, [&](int s) { done << s; });
        connect(mux, &ffmpegMux::recordingFailed, &context, [&](int s) { failed << s; });
        connect(mux, &QThread::finished, &context, [&] { finished = true; });
        mux->setInputOutput("desktop", "audio=@DEFAULT_SOURCE@", name, 0, dir.path(), 0);
        mux->setCaptureParams(0, 0, 320, 240);
        mux->start(QThread::InheritPriority);
        if (!QTest::qWaitFor([&] { return started || finished; }, 60000) || finished)
            return false;
        // The recording ends only when told to: it is under way here.
        during();
        // Something of it is written before it is stopped.
        if (!QTest::qWaitFor([&] { return mux->firstPacketWritten || finished; }, 30000) || finished)
            return false;
        mux->running = 0;
        if (!QTest::qWaitFor([&] { return finished; }, 60000))
            return false;
        return done == QList<int>{0} && failed.isEmpty();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(openCatalogue(dir.path()));
        mux = new ffmpegMux();
        mux->disableSys = true;
    }

    void cleanupTestCase()
    {
        delete mux;
        closeThreadDatabase();
    }

    // Two recordings in a row: the first ends with the settings of the
    // process, which the second must leave again while it runs.
    void largeBlocksAreMappedOnlyWhileRecording()
    {
        for (int i = 1; i <= 2; ++i) {
            QList<void *> during;
            QVERIFY(record(QStringLiteral("clip %1.mp4").arg(i), [&] { during = takeBlocks(); }));
            const int mappedDuring = freeMapped(during);
            const int mappedAfter = freeMapped(takeBlocks());
            const QString counts = QStringLiteral("recording %1: %2 of %3 blocks mapped while it ran, %4 after")
                                       .arg(i)
                                       .arg(mappedDuring)
                                       .arg(kBlocks)
                                       .arg(mappedAfter);
            qInfo().noquote() << counts;
            QVERIFY2(mappedDuring > 0, qPrintable(counts));
            QVERIFY2(mappedAfter == 0, qPrintable(counts));
        }
    }
};

QTEST_MAIN(TestRecorderAllocation)
#include "tst_recorderallocation.moc"
