#include "recording/workerprotocol.h"

#include <QMetaMethod>
#include <QThread>
#include <QtTest>

extern "C" {
#include <libavutil/buffer.h>
}

namespace {

// A worker emitting frames from its own thread, as the capture workers do.
class Emitter : public QThread
{
    Q_OBJECT
public:
    AVBufferRef *buffer = nullptr;
    int emitted = 0;
    int freedHere = 0;

signals:
    void passVideoToEnc(void *frame, int index);

protected:
    void run() override
    {
        for (int i = 0; i < 3; ++i) {
            AVFrame *f = av_frame_alloc();
            f->buf[0] = av_buffer_ref(buffer);
            if (isSignalConnected(QMetaMethod::fromSignal(&Emitter::passVideoToEnc))) {
                emit passVideoToEnc(f, 1);
                ++emitted;
            } else {
                av_frame_free(&f);
                ++freedHere;
            }
        }
    }
};

// A receiving worker: input under its mutex, a loop woken by its condition.
class Receiver : public QThread
{
    Q_OBJECT
public:
    QMutex inputLock;
    QWaitCondition inputWait;
    std::atomic<int> running{1};
    int queued = 0;
    int lastIndex = -1;

public slots:
    void passVideoToEnc(void *frame, int index)
    {
        AVFramePtr owned = takeFrame(frame);
        QMutexLocker locker(&inputLock);
        lastIndex = index;
        ++queued;
        inputWait.wakeAll();
    }

protected:
    void run() override
    {
        QMutexLocker locker(&inputLock);
        while (running)
            inputWait.wait(&inputLock);
    }
};

} // namespace

class tst_WorkerProtocol : public QObject
{
    Q_OBJECT
private slots:
    void handOver_data();
    void handOver();
    void stopWakesTheReceivingLoop();
};

void tst_WorkerProtocol::handOver_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("received") << true;
    QTest::newRow("nobody listens") << false;
}

void tst_WorkerProtocol::handOver()
{
    // Every frame is freed exactly once: by the receiver after a queued
    // delivery on its thread, or by the emitter when nobody listens.
    QFETCH(bool, connected);
    Emitter emitter;
    Receiver receiver;
    emitter.buffer = av_buffer_alloc(64);
    if (connected)
        connect(&emitter, &Emitter::passVideoToEnc, &receiver, &Receiver::passVideoToEnc);
    emitter.start();
    QVERIFY(emitter.wait(5000));
    QCOMPARE(emitter.emitted, connected ? 3 : 0);
    QCOMPARE(emitter.freedHere, connected ? 0 : 3);
    QTRY_COMPARE(receiver.queued, connected ? 3 : 0);
    if (connected)
        QCOMPARE(receiver.lastIndex, 1);
    QCOMPARE(av_buffer_get_ref_count(emitter.buffer), 1);
    av_buffer_unref(&emitter.buffer);
}

void tst_WorkerProtocol::stopWakesTheReceivingLoop()
{
    Receiver receiver;
    receiver.start();
    stopReceivingWorker(receiver.inputLock, receiver.inputWait, receiver.running);
    QVERIFY(receiver.wait(5000));
    QCOMPARE(receiver.running.load(), 0);
}

QTEST_GUILESS_MAIN(tst_WorkerProtocol)
#include "tst_workerprotocol.moc"
