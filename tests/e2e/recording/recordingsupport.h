#pragma once
// Helpers of the recording end-to-end tests: run the headless recorder
// driver, walk MP4 boxes, read the catalogue and probe files with ffprobe.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUuid>
#include <QtEndian>
#include <QMap>

#include <csignal>
#include <functional>

namespace rectest {

inline QString recorderPath()
{
    return QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro-rec");
}

// The test microphone of the test world.
inline QString testMic()
{
    return qEnvironmentVariable("VELLARO_TEST_MIC", QStringLiteral("@DEFAULT_SOURCE@"));
}

// The driver's arguments: files and catalogue under dir, then extra.
inline QStringList recorderArgs(const QString &dir, const QStringList &extra)
{
    return QStringList{QStringLiteral("--files"), dir + QStringLiteral("/files"), QStringLiteral("--db"),
                       dir + QStringLiteral("/db")}
        + extra;
}

// The driver as a child process; SIG lines and the log kept apart.
class Recorder
{
public:
    explicit Recorder(const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                      const std::function<void()> &childSetup = {})
    {
        m_process.setProcessEnvironment(env);
        if (childSetup)
            m_process.setChildProcessModifier(childSetup);
        m_process.start(recorderPath(), args);
    }
    ~Recorder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }
    // Reads what arrived; true when a line starting with prefix has been seen.
    bool sawLine(const QString &prefix)
    {
        collect();
        for (const QString &l : std::as_const(m_lines))
            if (l.startsWith(prefix))
                return true;
        return false;
    }
    bool waitForLine(const QString &prefix, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!sawLine(prefix)) {
            if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return sawLine(prefix);
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    bool finish(int timeoutMs)
    {
        // waitForFinished is false for a process that has already ended.
        const bool ok = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
        collect();
        return ok;
    }
    QStringList sigLines()
    {
        collect();
        QStringList out;
        for (const QString &l : std::as_const(m_lines))
            if (l.startsWith(QLatin1String("SIG ")))
                out << l;
        return out;
    }
    QStringList lines()
    {
        collect();
        return m_lines;
    }
    QString log()
    {
        collect();
        return m_log;
    }

private:
    void collect()
    {
        m_buffer += m_process.readAllStandardOutput();
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(nl));
            m_buffer.remove(0, nl + 1);
        }
        m_log += QString::fromUtf8(m_process.readAllStandardError());
    }
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QString m_log;
};

// An X server of the test's own (stalling or drawing on it touches no other
// test); stopped, and continued first if stopped, with the object.
class PrivateX
{
public:
    // Xvfb picks a free display itself and names it once it takes
    // connections. Under load that takes many seconds (ten and more with a
    // few tests starting theirs at once on two busy cores), so the wait is
    // long but ends as soon as the name comes. A server that quits without
    // naming one is started again; what it said is kept for the failure.
    // It does not reset when its last client leaves (a server resetting
    // refuses the next client for a moment).
    PrivateX()
    {
        QDeadlineTimer deadline(60000);
        for (int attempt = 0; attempt < 3 && m_display.isEmpty() && !deadline.hasExpired(); ++attempt) {
            m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                  QStringLiteral("-screen"), QStringLiteral("0"),
                                                  QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                                  QStringLiteral("tcp"), QStringLiteral("-noreset")});
            if (!m_xvfb.waitForStarted(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
                m_failure = m_xvfb.errorString();
                continue;
            }
            QByteArray out;
            while (!out.contains('\n') && m_xvfb.state() == QProcess::Running && !deadline.hasExpired()) {
                m_xvfb.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
                out += m_xvfb.readAllStandardOutput();
            }
            out += m_xvfb.readAllStandardOutput();
            if (out.contains('\n') && !out.trimmed().isEmpty()) {
                m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
                break;
            }
            if (m_xvfb.state() != QProcess::NotRunning) {
                m_xvfb.kill();
                m_xvfb.waitForFinished(5000);
            }
            m_failure = QStringLiteral("Xvfb named no display (%1): %2")
                            .arg(deadline.hasExpired() ? QStringLiteral("in 60 s") : QStringLiteral("it quit"),
                                 QString::fromLocal8Bit(m_xvfb.readAllStandardError().right(600)));
        }
    }
    ~PrivateX()
    {
        for (QProcess *p : {&m_player, &m_xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            ::kill(pid_t(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(5000);
        }
    }
    QString display() const { return m_display; }
    // Why there is no display, for the test's message.
    QByteArray failure() const { return m_failure.toLocal8Bit(); }
    qint64 pid() const { return m_xvfb.processId(); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        return env;
    }
    // A moving test picture over the top-left 640x360 pixels.
    bool playMovingPicture()
    {
        m_player.setProcessEnvironment(environment());
        m_player.start(QStringLiteral("ffplay"),
                       {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=s=640x360:r=25"),
                        QStringLiteral("-an"), QStringLiteral("-noborder"), QStringLiteral("-left"),
                        QStringLiteral("0"), QStringLiteral("-top"), QStringLiteral("0")});
        if (!m_player.waitForStarted(5000))
            return false;
        // Shown once its window is mapped; a player starting on a busy
        // machine takes its time, so the bound is wide.
        QDeadlineTimer deadline(30000);
        while (m_player.state() == QProcess::Running && !deadline.hasExpired()) {
            QProcess search;
            search.setProcessEnvironment(environment());
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(m_player.processId())});
            if (search.waitForFinished(10000) && !search.readAllStandardOutput().trimmed().isEmpty())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private:
    QProcess m_xvfb;
    QProcess m_player;
    QString m_display;
    QString m_failure;
};

struct Box {
    QByteArray type;
    qint64 offset = 0;
    qint64 size = 0;
    QList<Box> children;
};

// Boxes from begin to end; a box running past the end is reported with
// ok = false.
inline QList<Box> walkBoxes(const QByteArray &data, qint64 begin, qint64 end, bool *ok, bool descend)
{
    QList<Box> out;
    qint64 pos = begin;
    while (pos + 8 <= end) {
        Box b;
        b.offset = pos;
        b.size = qFromBigEndian<quint32>(data.constData() + pos);
        b.type = data.mid(pos + 4, 4);
        qint64 header = 8;
        if (b.size == 1 && pos + 16 <= end) {
            b.size = qint64(qFromBigEndian<quint64>(data.constData() + pos + 8));
            header = 16;
        } else if (b.size == 0) {
            b.size = end - pos;
        }
        if (b.size < header || pos + b.size > end) {
            *ok = false;
            return out;
        }
        if (descend && (b.type == "moov" || b.type == "mvex" || b.type == "moof"))
            b.children = walkBoxes(data, pos + header, pos + b.size, ok, false);
        out << b;
        pos += b.size;
    }
    if (pos != end)
        *ok = false;
    return out;
}

inline QList<Box> topBoxes(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    const QByteArray data = f.readAll();
    return walkBoxes(data, 0, data.size(), ok, true);
}

inline QStringList boxTypes(const QList<Box> &boxes)
{
    QStringList out;
    for (const Box &b : boxes)
        out << QString::fromLatin1(b.type);
    return out;
}

// The whole fragments (a moof box and the mdat box after it) among the
// first `end` bytes of the file (all of it when end is negative); a box cut
// off at the end is not counted.
inline int wholeFragments(const QString &path, qint64 end = -1)
{
    QFile f(path);
    if (end == 0 || !f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = end < 0 ? f.readAll() : f.read(end);
    bool ok = true;
    const QList<Box> boxes = walkBoxes(data, 0, data.size(), &ok, false);
    int n = 0;
    for (qsizetype i = 1; i < boxes.size(); ++i)
        if (boxes[i - 1].type == "moof" && boxes[i].type == "mdat")
            ++n;
    return n;
}

// Per stream: codec name and the span covered by its packets in seconds,
// from the first packet's start to the last one's end.
struct StreamInfo {
    QString codec;
    double duration = 0;
    int packets = 0;
    double start = 0;
    double end = 0;
};

inline QList<StreamInfo> probeStreams(const QString &path)
{
    QList<StreamInfo> out;
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), path});
    p.waitForFinished(30000);
    for (const QByteArray &l : p.readAllStandardOutput().split('\n'))
        if (!l.trimmed().isEmpty())
            out << StreamInfo{QString::fromUtf8(l.trimmed()), 0, 0};
    QProcess k;
    k.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("packet=stream_index,pts_time,duration_time"), QStringLiteral("-of"),
             QStringLiteral("csv=p=0"), path});
    k.waitForFinished(30000);
    QMap<int, QPair<double, double>> span;
    for (const QByteArray &l : k.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = l.trimmed().split(',');
        if (f.size() < 3)
            continue;
        const int idx = f[0].toInt();
        const double pts = f[1].toDouble();
        const double end = pts + f[2].toDouble();
        if (idx < 0 || idx >= out.size())
            continue;
        auto it = span.find(idx);
        if (it == span.end())
            span.insert(idx, {pts, end});
        else
            *it = {std::min(it->first, pts), std::max(it->second, end)};
        ++out[idx].packets;
    }
    for (auto it = span.cbegin(); it != span.cend(); ++it) {
        out[it.key()].duration = it->second - it->first;
        out[it.key()].start = it->first;
        out[it.key()].end = it->second;
    }
    return out;
}

// The errors ffmpeg reports while decoding the whole file (empty: plays).
inline QString decodeErrors(const QString &path)
{
    QProcess p;
    // Frames carry their grab times, so the stream has a variable rate: keep
    // the file's time base instead of one tick per nominal frame.
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-enc_time_base"), QStringLiteral("-1"),
                                       QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not finish");
    return QString::fromUtf8(p.readAllStandardError()).trimmed()
        + (p.exitCode() != 0 ? QStringLiteral(" exit %1").arg(p.exitCode()) : QString());
}

// A read-only connection of its own to a catalogue directory.
class Catalogue
{
public:
    explicit Catalogue(const QString &dir)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(dir + QStringLiteral("/vellaro.sqlite"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        db.open();
    }
    ~Catalogue() { QSqlDatabase::removeDatabase(m_name); }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    struct FileRow {
        QString name;
        quint32 id = 0;
        qint64 size = 0;
        QString finalized;
        QString toUpload;
        qint64 duration = 0;
        QString pseudoname;
        QString preview;
        qint64 segmentsCount = 0;
        QString previewGif;
    };
    struct Segment {
        qint64 pos = 0;
        qint64 size = 0;
        qint64 id = 0;
        QString uploaded;
    };
    QList<FileRow> files() const
    {
        QList<FileRow> out;
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT file_name, file_id, file_size, file_finalized, file_toupload, "
                                   "file_duration, file_pseudoname, file_preview, file_segments_count, "
                                   "file_preview_gif FROM files ORDER BY file_created, _rowid_")))
            return out;
        while (q.next())
            out << FileRow{q.value(0).toString(), quint32(q.value(1).toLongLong()), q.value(2).toLongLong(),
                           q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong(),
                           q.value(6).toString(), q.value(7).toString(), q.value(8).toLongLong(),
                           q.value(9).toString()};
        return out;
    }
    QList<Segment> segments(quint32 fileId, bool *ok = nullptr) const
    {
        QList<Segment> out;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT seg_pos, seg_size, seg_id, seg_uploaded FROM segments WHERE file_id=? "
                                 "ORDER BY seg_id"));
        q.addBindValue(qlonglong(fileId));
        const bool done = q.exec();
        if (ok)
            *ok = done;
        while (done && q.next())
            out << Segment{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                           q.value(3).toString()};
        return out;
    }

private:
    QString m_name;
};

// The blocks of a file: seg_id 0..n-1, each starting where the previous
// ended; returns the end of the last one, or -1 with a message.
inline qint64 checkContiguous(const QList<Catalogue::Segment> &segs, QString *why)
{
    qint64 end = 0;
    for (int i = 0; i < segs.size(); ++i) {
        if (segs[i].id != i) {
            *why = QStringLiteral("seg_id %1 at %2").arg(segs[i].id).arg(i);
            return -1;
        }
        if (segs[i].pos != end) {
            *why = QStringLiteral("seg_pos %1, expected %2").arg(segs[i].pos).arg(end);
            return -1;
        }
        end += segs[i].size;
    }
    return end;
}

// A row of the catalogue under dir is finalised, its blocks are exactly
// the file, and the file plays with its two streams.
inline void verifyRowWhole(const Catalogue &cat, const Catalogue::FileRow &row, const QString &dir)
{
    QCOMPARE(row.finalized, QStringLiteral("true"));
    const QString path = dir + QStringLiteral("/files/") + row.name;
    QString why;
    const QList<Catalogue::Segment> segs = cat.segments(row.id);
    QCOMPARE(checkContiguous(segs, &why), row.size);
    QCOMPARE(row.segmentsCount, qint64(segs.size()));
    QCOMPARE(QFileInfo(path).size(), row.size);
    const QString errors = decodeErrors(path);
    const QList<StreamInfo> streams = probeStreams(path);
    if (!errors.isEmpty()) {
        // What each stream holds tells a stream left empty from a damaged one.
        QString held;
        for (const StreamInfo &s : streams)
            held += QStringLiteral("; %1: %2 packets, %3 s").arg(s.codec).arg(s.packets).arg(s.duration);
        QFAIL(qPrintable(errors + held));
    }
    QCOMPARE(streams.size(), 2);
    QVERIFY2(streams.at(0).packets > 0, "no video in the file");
}

// The catalogue under dir holds one row, and its file is whole.
inline void verifyOnlyRowFinalised(const QString &dir)
{
    Catalogue cat(dir + QStringLiteral("/db"));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 1);
    verifyRowWhole(cat, rows.first(), dir);
}

} // namespace rectest
