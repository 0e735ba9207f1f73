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
