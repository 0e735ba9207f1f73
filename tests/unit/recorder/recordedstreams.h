#pragma once
// The sound track of a recorded file runs as long as its picture.
#include "recordingsupport.h"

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
