// A sound input's blocks placed by when their sound was taken, as the
// capture's own timing measures it. A simulated source takes its sound on a
// clock of its own (running fast or slow against the recorder's), may lose a
// stretch (a sound server that stalled and dropped what it held) or hand a
// stretch over twice, and its measurements stray. Over ten minutes every
// block lies where it was taken, the stamps move by at most a sample in a
// thousand from block to block, and they jump only where the source left
// sound out or repeated it, at the first block after: right after the first
// block and before the last one too.
#include "recording/mediaparams.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

namespace {

constexpr int kRate = 44100;

struct Source {
    double ppm = 0;          // how much faster its clock runs than the recorder's
    int block = 441;         // samples per block
    double strayMs = 0;      // measurements stray evenly by up to this, either way
    double firstOffMs = 0;   // the measurements of the first second are this far off as well
    qint64 stepAt = -1;      // sample after which the source leaves out (or repeats) a stretch
    double stepMs = 0;       // that stretch: positive left out, negative handed over again
    double settle = 0;       // measurements smoothed: this part of a step is left after each block
    qint64 strayAt = -1;     // sample of a block whose measurement is far off, once
    int strayCount = 1;      // that many blocks in a row from there
    double strayByMs = 500;  // by this much (later)
};

} // namespace

Q_DECLARE_METATYPE(Source)

class TestCaptureTimeline : public QObject
{
    Q_OBJECT
private slots:
    void placesBlocksWhereTheyWereTaken_data();
    void placesBlocksWhereTheyWereTaken();
    void piecesSplitAtAJump();
};

void TestCaptureTimeline::placesBlocksWhereTheyWereTaken_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<int>("jumps");
    QTest::newRow("in step, blocks of 160 ms") << Source{0, 7056, 2} << 0;
    QTest::newRow("100 ppm fast, blocks of 160 ms") << Source{100, 7056, 2} << 0;
    QTest::newRow("100 ppm slow, blocks of 160 ms") << Source{-100, 7056, 2} << 0;
    QTest::newRow("300 ppm slow, blocks of 10 ms") << Source{-300, 441, 3} << 0;
    // The first second measured 25 ms off: the offset is undone, not kept.
    QTest::newRow("first second measured off, blocks of 10 ms") << Source{50, 441, 2, 25} << 0;
    QTest::newRow("first second measured off, blocks of 40 ms") << Source{-50, 1764, 2, -25} << 0;
    // 2.5 s never delivered a minute in: silence at its place.
    QTest::newRow("stretch left out, blocks of 40 ms") << Source{0, 1764, 2, 0, 60 * kRate, 2500} << 1;
    QTest::newRow("stretch left out, blocks of 10 ms") << Source{100, 441, 2, 0, 60 * kRate, 2500} << 1;
    // Measurements that settle on a step over a few blocks, as an input
    // that smooths its stamps does: a second small jump may follow.
    QTest::newRow("stretch left out, measurements settling") << Source{0, 441, 2, 0, 60 * kRate, 2500, 0.125} << 2;
    // 300 ms handed over again: cut where it overlaps.
    QTest::newRow("stretch handed over twice") << Source{0, 1764, 2, 0, 60 * kRate, -300} << 1;
    // One measurement half a second off moves nothing, the first one neither.
    QTest::newRow("one stray measurement") << Source{0, 441, 2, 0, -1, 0, 0, 30 * kRate} << 0;
    QTest::newRow("the first measurement stray") << Source{0, 1764, 2, 0, -1, 0, 0, 0} << 0;
    // Two measurements in a row 50 ms late, the sound itself continuous: the
    // next two blocks do not confirm them.
    QTest::newRow("two stray measurements in a row") << Source{0, 441, 2, 0, -1, 0, 0, 20 * 441, 2, 50} << 0;
    // Sound left out right after the first block, and right before the last
    // one: placed as anywhere else.
    QTest::newRow("stretch left out after the first block") << Source{0, 1764, 2, 0, 1764, 100} << 1;
    QTest::newRow("stretch left out before the last block")
        << Source{0, 1764, 2, 0, qint64(kRate) * 600 - 1764, 200} << 1;
}

void TestCaptureTimeline::placesBlocksWhereTheyWereTaken()
{
    QFETCH(Source, source);
    QFETCH(int, jumps);
    // The source takes `kRate * (1 + ppm)` samples per second of our clock.
    const double sourceRate = kRate * (1 + source.ppm / 1e6);
    QRandomGenerator random(7);
    CaptureTimeline timeline;
    timeline.reset(kRate);
    const double startMs = 1000000;
    struct Block {
        qint64 from;
        double takenMs;
    };
    QList<Block> blocks;
    qint64 delivered = 0;
    double stepMs = 0;     // the step applied so far
    double measuredStep = 0; // as the smoothed measurements show it
    while (delivered < qint64(kRate) * 600) {
        if (source.stepAt >= 0 && delivered >= source.stepAt)
            stepMs = source.stepMs;
        measuredStep = stepMs - (stepMs - measuredStep) * source.settle;
        const double taken = startMs + double(delivered) * 1000.0 / sourceRate + stepMs;
        double measured = startMs + double(delivered) * 1000.0 / sourceRate + measuredStep
                          + (random.generateDouble() * 2 - 1) * source.strayMs;
        if (delivered < kRate)
            measured += source.firstOffMs;
        if (source.strayAt >= 0 && delivered >= source.strayAt
            && delivered < source.strayAt + source.strayCount * source.block)
            measured += source.strayByMs;
        blocks.append({delivered, taken});
        timeline.add(source.block, measured);
        delivered += source.block;
    }
    timeline.decideAll();
    QCOMPARE(timeline.decided(), delivered);
    QCOMPARE(timeline.jumps(), jumps);

    // Every block against when it was taken; and how far the stamps moved
    // from one block to the next.
    const double origin = timeline.originMs();
    // A sample in a thousand, after the first second and a window.
    const double settleMs = std::fabs(source.firstOffMs) * 1000 + 3000;
    double worst = 0, worstSettled = 0;
    qint64 lastStamp = 0;
    int steps = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        QList<CaptureTimeline::Piece> pieces;
        QVERIFY(timeline.stamps(blocks[i].from, source.block, &pieces));
        QCOMPARE(pieces.size(), 1);
        const double placed = origin + double(pieces[0].stamp) * 1000.0 / kRate;
        const double off = std::fabs(placed - blocks[i].takenMs);
        worst = std::max(worst, off);
        if (blocks[i].takenMs - startMs > settleMs)
            worstSettled = std::max(worstSettled, off);
        if (i > 0) {
            const qint64 moved = pieces[0].stamp - lastStamp - source.block;
            if (std::llabs(moved) > source.block / 1000 + 1)
                ++steps;
        }
        lastStamp = pieces[0].stamp;
    }
    QCOMPARE(steps, jumps);
    // Off by the strays and the first second's offset until steered (by
    // the settling of the measurements where they settle); within 3 ms once
    // steered, a jump's block included. A stray measurement moves nothing.
    const double allowed = source.settle > 0 ? 40 : std::fabs(source.firstOffMs) + source.strayMs + 2;
    QVERIFY2(worst <= allowed, qPrintable(QStringLiteral("%1 ms off").arg(worst)));
    QVERIFY2(worstSettled <= (source.settle > 0 ? 40 : 3) + (source.strayMs > 2 ? 1 : 0),
             qPrintable(QStringLiteral("%1 ms off once steered").arg(worstSettled)));
    // Where the sound read ends, as the stop's hand-over asks it: where the
    // last block's sound ends.
    const double endOff = timeline.endMs() - (blocks.last().takenMs + source.block * 1000.0 / sourceRate);
    QVERIFY2(std::fabs(endOff) <= (source.settle > 0 ? 40 : 3),
             qPrintable(QStringLiteral("the sound read ends %1 ms off").arg(endOff)));
    if (jumps == 1)
        QVERIFY2(std::fabs(timeline.lastJump() * 1000.0 / kRate - source.stepMs) <= 5,
                 qPrintable(QString::number(timeline.lastJump())));
}

// A jump inside the samples asked for splits them where it lies: the
// samples before it follow on from the ones before, those after it take
// their own place.
void TestCaptureTimeline::piecesSplitAtAJump()
{
    CaptureTimeline timeline;
    timeline.reset(kRate);
    const double startMs = 5000;
    qint64 read = 0;
    for (int i = 0; i < 20; ++i) {
        const double gap = i >= 10 ? 1000 : 0;
        timeline.add(441, startMs + double(read) * 1000.0 / kRate + gap);
        read += 441;
    }
    QList<CaptureTimeline::Piece> pieces;
    // Not all decided yet: the last two wait for the blocks after them.
    QVERIFY(!timeline.stamps(0, int(read), &pieces));
    timeline.decideAll();
    QVERIFY(timeline.stamps(4096, 4096, &pieces));
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces[0].from, qint64(4096));
    QCOMPARE(pieces[0].samples, 4410 - 4096);
    QCOMPARE(pieces[0].stamp, qint64(4096));
    QCOMPARE(pieces[1].from, qint64(4410));
    QCOMPARE(pieces[1].samples, 4096 - (4410 - 4096));
    QCOMPARE(pieces[1].stamp, qint64(4410 + kRate));
    QCOMPARE(timeline.originMs(), startMs);
    // Where the sound read ends: after the jump, by the last block.
    QVERIFY(std::fabs(timeline.endMs() - (startMs + double(read) * 1000.0 / kRate + 1000)) < 0.1);
}

QTEST_GUILESS_MAIN(TestCaptureTimeline)
#include "tst_capturetimeline.moc"
