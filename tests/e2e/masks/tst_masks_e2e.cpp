// A recording through the real application shows what is on the screen,
// with and without a compositing manager: the recording frame lets the
// recorded area through (without composition by its shape), so neither the
// screen nor the MP4, its GIF and its JPEG are black inside the frame.
#include "tests/e2e/masks/privatedisplay.h"
#include "tests/e2e/road/appdriver.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTimer>
#include <QtTest>

using namespace road;

namespace {

// What the area shows: a coloured field that changes every quarter second,
// with a white bar that moves across it.
const QList<QColor> kPalette{QColor(0, 190, 255), QColor(255, 220, 0), QColor(0, 200, 0), QColor(190, 0, 200)};

class PatternWindow : public QRasterWindow
{
public:
    PatternWindow()
    {
        setFlags(Qt::FramelessWindowHint);
        setGeometry(kArea.adjusted(-20, -20, 20, 20));
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_step;
            update();
        });
        m_timer.start(250);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), kPalette.at(m_step % kPalette.size()));
        painter.fillRect(QRect((m_step * 37) % width(), 0, 24, height()), Qt::white);
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

// The palette colour nearest to c, or -1 when none is near (black, the bar,
// the frame's red).
int paletteIndex(const QColor &c)
{
    for (qsizetype i = 0; i < kPalette.size(); ++i) {
        const QColor &p = kPalette.at(i);
        if (qAbs(p.red() - c.red()) + qAbs(p.green() - c.green()) + qAbs(p.blue() - c.blue()) < 90)
            return int(i);
    }
    return -1;
}

// Share of a grid of points inside rect (of image) that show a palette
// colour, and which colours those were.
double patternShare(const QImage &image, const QRect &rect, QSet<int> *seen = nullptr)
{
    int hits = 0;
    int total = 0;
    for (int gy = 1; gy < 8; ++gy) {
        for (int gx = 1; gx < 8; ++gx) {
            const QPoint p(rect.left() + rect.width() * gx / 8, rect.top() + rect.height() * gy / 8);
            const int index = paletteIndex(image.pixelColor(p));
            ++total;
            if (index >= 0) {
                ++hits;
                if (seen)
                    seen->insert(index);
            }
        }
    }
    return double(hits) / total;
}

} // namespace

class TestMasksE2e : public QObject
{
    Q_OBJECT

public:
    explicit TestMasksE2e(PrivateDisplay *display) : m_display(display) {}

private slots:
    void initTestCase();
    void cleanup();
    void recordsTheScreenWithoutComposition();
    void recordsTheScreenWithComposition();

private:
    void recordPattern(bool composited);

    PrivateDisplay *m_display;
};

void TestMasksE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    for (const char *tool : {"xdotool", "ffmpeg", "xcompmgr"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
}

void TestMasksE2e::cleanup()
{
    m_display->stopCompositor();
    xdotool({"mousemove", "960", "1070"});
}

void TestMasksE2e::recordPattern(bool composited)
{
    if (composited)
        QVERIFY(m_display->startCompositor());
    PatternWindow pattern;
    pattern.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pattern));

    App app;
    QVERIFY(app.start());
    const QString dwm = composited ? QStringLiteral("DWM: true") : QStringLiteral("DWM: false");
    const QStringList lines = app.lines();
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(dwm); }),
             qPrintable(dwm));
    // The floating panel's record button (vertical, at its first-start place),
    // then the area: a selection for a recording starts it at the release.
    QVERIFY(waitFor([&] { return app.hasWindow(QRect(1820, 490, 26, 126)); }, 20000));
    QVERIFY(click(QPoint(1820 + 13, 490 + 55)));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: showScreenDialogs runState: VIDERECORDING"), 20000));
    QVERIFY(waitFor([&] { return app.hasWindow(kFullScreen); }, 20000));
    QTest::qWait(500);
    QVERIFY(drag(kDragFrom, kDragTo));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 20000));
    QElapsedTimer recording;
    recording.start();
    // The frame shows around the area...
    const QRect frame = kArea.adjusted(-4, -4, 4, 4);
    QVERIFY(waitFor([&] { return app.hasWindow(frame); }, 10000));

    // ... and, once drawn, the screen inside it is the pattern, with the red
    // line outside.
    double share = 0;
    int red = 0;
    waitFor([&] {
        const QImage shown = screen();
        share = patternShare(shown, kArea);
        red = 0;
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const QColor c = shown.pixelColor(x, frame.top() + 1);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
        return share > 0.7 && red > 150 && red < 350;
    }, 10000);
    QVERIFY2(share > 0.7, qPrintable(QStringLiteral("pattern on %1 of the area").arg(share)));
    QVERIFY2(red > 150 && red < 350, qPrintable(QString::number(red)));

    // Recorded for three seconds and more.
    QTest::qWait(std::max(0, 3200 - int(recording.elapsed())));
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordDone"), 20000));
    const QStringList files = QDir(app.filesDir()).entryList({"*.mp4"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString path = app.filesDir() + QLatin1Char('/') + files.first();

    // Every recorded frame from half a second on shows the pattern, and the
    // pattern moves.
    QTemporaryDir frames;
    QProcess ffmpeg;
    e2e::endsWithTheTest(ffmpeg);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", "0.5", "-i", path, "-vf", "fps=4",
                                            frames.filePath(QStringLiteral("f%03d.png"))});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    const QStringList pngs = QDir(frames.path()).entryList({"*.png"}, QDir::Files, QDir::Name);
    QVERIFY2(pngs.size() >= 6, qPrintable(QString::number(pngs.size())));
    QSet<int> colours;
    for (const QString &png : pngs) {
        const QImage image(frames.filePath(png));
        QCOMPARE(image.size(), kArea.size());
        const double inFrame = patternShare(image, image.rect(), &colours);
        QVERIFY2(inFrame > 0.7, qPrintable(QStringLiteral("%1: pattern on %2").arg(png).arg(inFrame)));
    }
    QVERIFY2(colours.size() >= 3, qPrintable(QString::number(colours.size())));

    // The previews are pictures of it too.
    for (const QString &preview : {path + QStringLiteral(".jpg"), path + QStringLiteral(".gif")}) {
        const QImage image(preview);
        QVERIFY2(!image.isNull(), qPrintable(preview));
        const double inPreview = patternShare(image, image.rect());
        QVERIFY2(inPreview > 0.6, qPrintable(QStringLiteral("%1: pattern on %2").arg(preview).arg(inPreview)));
    }
}

void TestMasksE2e::recordsTheScreenWithoutComposition()
{
    recordPattern(false);
}

void TestMasksE2e::recordsTheScreenWithComposition()
{
    recordPattern(true);
}

int main(int argc, char **argv)
{
    return runOnPrivateDisplay<TestMasksE2e>(argc, argv);
}

#include "tst_masks_e2e.moc"
