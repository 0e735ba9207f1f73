#pragma once
// What a recorded file holds: streams as long as each other, the levels and
// tones of its sound.
#include "recordingsupport.h"

#include <QProcess>
#include <QtTest>
#include <cmath>

// One video and one audio stream whose packets span the same time (within
// half a second) of more than a second.
inline void compareLengths(const QString &path)
{
    const QList<rectest::StreamInfo> streams = rectest::probeStreams(path);
    QStringList codecs;
    for (const rectest::StreamInfo &s : streams)
        codecs << s.codec;
    QCOMPARE(codecs, QStringList({"h264", "aac"}));
    const double video = streams.at(0).duration;
    const double audio = streams.at(1).duration;
    QVERIFY2(video > 1.0, qPrintable(QString::number(video)));
    QVERIFY2(std::abs(audio - video) < 0.5,
             qPrintable(QStringLiteral("audio %1 s, video %2 s").arg(audio).arg(video)));
}

// The mean absolute level (full scale 1.0) of a file's sound in windows of
// windowMs, from its first sample to its last, mixed down to one channel.
inline QList<double> soundLevels(const QString &path, int windowMs)
{
    constexpr int kRate = 8000;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"),
                                       QStringLiteral("1"), QStringLiteral("-ar"), QString::number(kRate),
                                       QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype count = raw.size() / 2;
    const qsizetype window = qsizetype(kRate) * windowMs / 1000;
    QList<double> levels;
    for (qsizetype from = 0; window > 0 && from + window <= count; from += window) {
        double sum = 0;
        for (qsizetype i = from; i < from + window; ++i)
            sum += std::abs(int(samples[i])) / 32768.0;
        levels << sum / double(window);
    }
    return levels;
}

// One channel of a file's sound at 8000 Hz.
inline QList<qint16> channelSamples(const QString &path, int channel)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-af"),
                                       QStringLiteral("pan=mono|c0=c%1").arg(channel), QStringLiteral("-ar"),
                                       QStringLiteral("8000"), QStringLiteral("-f"), QStringLiteral("s16le"),
                                       QStringLiteral("-")});
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    QList<qint16> out(raw.size() / 2);
    memcpy(out.data(), raw.constData(), size_t(out.size()) * 2);
    return out;
}

// The amplitude (full scale 1.0) of a frequency in samples [from, from + n)
// of channelSamples.
inline double toneLevel(const QList<qint16> &s, qsizetype from, qsizetype n, double freq)
{
    const double c = 2 * std::cos(2 * M_PI * freq / 8000);
    double s1 = 0, s2 = 0;
    for (qsizetype i = from; i < from + n && i < s.size(); ++i) {
        const double s0 = s[i] / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(n);
}
