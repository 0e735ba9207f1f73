// Following a sound source whose own clock runs fast or slow against the
// recorder's: blocks arrive late by a random part of a block, as a sound
// server hands them over; after ten minutes the stamps have followed the
// source's drift, and never by more than one sample in a thousand at once.
#include "recording/mediaparams.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

class TestSampleClockDrift : public QObject
{
    Q_OBJECT
private slots:
    void followsTheSourceClock_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::addColumn<int>("block");
        QTest::newRow("in step, blocks of 160 ms") << 0.0 << 7056;
        QTest::newRow("100 ppm fast, blocks of 160 ms") << 100.0 << 7056;
        QTest::newRow("100 ppm slow, blocks of 160 ms") << -100.0 << 7056;
        QTest::newRow("300 ppm slow, blocks of 10 ms") << -300.0 << 441;
    }

    void followsTheSourceClock()
    {
        QFETCH(double, ppm);
        QFETCH(int, block);
        const int rate = 44100;
        // The source takes `rate * (1 + ppm)` samples per second of our clock.
        const double sourceRate = rate * (1 + ppm / 1e6);
        QRandomGenerator random(7);
        SampleClockDrift drift;
        int64_t delivered = 0;
        int64_t last = 0;
        const qint64 startMs = 1000000;
        while (delivered < int64_t(rate) * 600) {
            const double endMs = startMs + double(delivered + block) * 1000.0 / sourceRate;
            const qint64 arrival = qint64(endMs + random.bounded(1000.0 * block / rate));
            const int64_t c = drift.update(delivered, block, rate, arrival);
            QVERIFY2(std::llabs(c - last) <= block / 1000 + 1, qPrintable(QString::number(c - last)));
            last = c;
            delivered += block;
        }
        // A stamp follows our clock: the source's sample n lies at n / sourceRate
        // seconds, which is n * rate / sourceRate of our samples.
        const double expected = double(delivered) * (double(rate) / sourceRate - 1.0);
        QVERIFY2(std::fabs(double(last) - expected) <= rate * 0.005,
                 qPrintable(QStringLiteral("correction %1, expected %2").arg(last).arg(expected)));
    }
};

QTEST_GUILESS_MAIN(TestSampleClockDrift)
#include "tst_sampleclockdrift.moc"
