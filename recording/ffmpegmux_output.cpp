// The recorder's output: the fragmented MP4 file behind a custom write
// callback, one catalogue row per block written, and the final rows.
#include "ffmpegmux.h"

#include "core/database.h"
#include "recording/ffmpegaudiomixenc.h"
#include "recording/ffmpegvideocap.h"
#include "recording/ffmpegvideoenc.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator64>
#include <QSqlError>
#include <QSqlQuery>

#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

OutputSink ffmpegMux::sink;

namespace {

// Forces what was written so far to the disk, so that a row naming those
// bytes never exists before the bytes do.
void flushToDisk(FILE *file)
{
    if (!file)
        return;
    fflush(file);
    const int fd = fileno(file);
    if (fd >= 0)
        fsync(fd);
}

// "name.mp4" -> "name (n).mp4"; a name without a dot gets the suffix at its end.
QString numberedName(const QString &fileName, int n)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return fileName + suffix;
    return fileName.left(dot) + suffix + fileName.mid(dot);
}

PendingRow segmentRow(quint32 fileId, quint64 pos, quint64 size, quint32 segId)
{
    return PendingRow{QStringLiteral("INSERT INTO segments VALUES(?,?,?,?,?)"),
                      {fileIdValue(fileId), qulonglong(pos), qulonglong(size), QStringLiteral("false"),
                       qlonglong(segId)}};
}

void queueRow(OutputSink *s, PendingRow row)
{
    if (s->owner) {
        QMutexLocker lock(&s->owner->mutex);
        s->pendingRows.append(std::move(row));
    } else {
        s->pendingRows.append(std::move(row));
    }
}

// A failed output takes nothing more: the first error is kept and returned
// for every later block, and the muxer ends the recording on it.
int failOutput(OutputSink *s, int err)
{
    if (!s->error)
        s->error = err;
    if (s->owner) {
        s->owner->outputFailed = true;
        int none = 0;
        s->owner->outputError.compare_exchange_strong(none, err);
    }
    return AVERROR(s->error);
}

// SQLITE_BUSY and SQLITE_LOCKED, also in their extended forms: another
// connection holds the catalogue; the row can be written later.
bool isBusy(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;
}

// True when the open file has been unlinked (its folder removed, say).
bool fileRemoved(FILE *file)
{
    struct stat st {};
    return file && fstat(fileno(file), &st) == 0 && st.st_nlink == 0;
}

} // namespace

int ffmpegMux::open_output_dest(const QString &name, quint32 continueId)
{
    qDebug() << "[MUX]: " << "open_output_dest";
    sink.fileId = 0;
    sink.segmentIndex = 0;
    sink.path.clear();
    sink.file = nullptr;
    sink.writePosition = 0;
    sink.owner = this;
    sink.error = 0;
    {
        QMutexLocker lock(&mutex);
        sink.pendingRows.clear();
    }
    outputError = 0;
    catalogueBehind = false;

    // Opened exclusively: a recording never overwrites an existing file (two
    // starts within one second get the same name).
    QString actualName = name;
    FILE *file = nullptr;
    int err = 0;
    if (continueId != 0) {
        sink.path = outputDir + QLatin1Char('/') + actualName;
        file = fopen(QFile::encodeName(sink.path).constData(), "ab");
        err = file ? 0 : errno;
    } else {
        for (int n = 0; n < 1000; ++n) {
            actualName = n == 0 ? name : numberedName(name, n);
            sink.path = outputDir + QLatin1Char('/') + actualName;
            file = fopen(QFile::encodeName(sink.path).constData(), "wbx");
            err = file ? 0 : errno;
            if (file || err != EEXIST)
                break;
        }
    }
    if (!file) {
        qCritical() << "[MUX]: " << "file error: " << QString::fromLocal8Bit(strerror(err));
        qCritical() << "[MUX]: " << "Could not open file '" << sink.path << "'";
        sink.path.clear();
        return AVERROR(err ? err : EIO);
    }
    // Unbuffered: a block that fails leaves nothing behind in the stream
    // that a later flush could still add to the file.
    setvbuf(file, nullptr, _IONBF, 0);
    // Held while the file is written: the start-up repair leaves a locked
    // file alone.
    flock(fileno(file), LOCK_EX | LOCK_NB);
    sink.file = file;
    m_openedOutput = true;
    const QString fname = QFileInfo(sink.path).fileName();
    if (fname != fileName)
        fileName = fname;

    QSqlDatabase db = threadDatabase();
    quint32 id = continueId;
    if (id == 0) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT _rowid_ FROM files WHERE file_id=? AND file_finalized='true'"));
        for (;;) {
            id = quint32(QRandomGenerator64::global()->generate());
            if (id == 0)
                continue;
            q.addBindValue(fileIdValue(id));
            if (q.exec() && q.next())
                continue;
            break;
        }
    }
    sink.fileId = id;
    fileId = id;

    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (!buffer)
        return AVERROR(ENOMEM);

    if (continueId != 0) {
        QSqlQuery d(db);
        d.prepare(QStringLiteral("SELECT file_duration FROM files WHERE file_id=?"));
        d.addBindValue(fileIdValue(id));
        if (d.exec() && d.next())
            videoEnd = d.value(0).toLongLong();
        queueRow(&sink, PendingRow{QStringLiteral("UPDATE files SET file_finalized='false', file_size=0, "
                                                  "file_duration=0, file_segments_count=0 WHERE file_id=?"),
                                   {fileIdValue(id)}});
    } else {
        const int dot = fname.lastIndexOf(QLatin1Char('.'));
        queueRow(&sink, PendingRow{QStringLiteral("INSERT INTO files VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                                   {fname, fileIdValue(id), QDateTime::currentSecsSinceEpoch(), 0,
                                    QStringLiteral("false"), fname + QStringLiteral(".jpg"), QStringLiteral("false"),
                                    uploadAfterRecording ? QStringLiteral("true") : QStringLiteral("false"), 0,
                                    fname.left(dot), QString(QLatin1String("")), QStringLiteral("false"), 0,
                                    QStringLiteral("true")}});
    }

    setThumbnailPaths(vcap, outputDir, fname + QStringLiteral(".gif"), fname + QStringLiteral(".jpg"));

    m_avio = avio_alloc_context(buffer, kIoBufferSize, 1, &sink, nullptr, &ffmpegMux::write_packet, nullptr);
    if (!m_avio) {
        av_free(buffer);
        qDebug() << "[MUX]: " << "open_output_dest" << "avio_ctx allocation failed";
        return AVERROR(ENOMEM);
    }

    AVFormatContext *ctx = nullptr;
    int ret = avformat_alloc_output_context2(&ctx, nullptr, "mp4", nullptr);
    if (ret < 0 || !ctx) {
        qDebug() << "[MUX]: " << "Could not create output context";
        return ret < 0 ? ret : AVERROR(ENOMEM);
    }
    ctx->pb = m_avio;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_muxer = ctx;
    qDebug() << "[MUX]: " << "open_output_dest" << "avio & afvormat ctx allocated";

    av_opt_set(ctx, "movflags", "+empty_moov+frag_keyframe+omit_tfhd_offset+default_base_moof",
               AV_OPT_SEARCH_CHILDREN);
    av_opt_set(ctx, "frag_size", "2000000", AV_OPT_SEARCH_CHILDREN);
    av_opt_set(ctx, "frag_duration", "5000000", AV_OPT_SEARCH_CHILDREN);
    av_opt_set(ctx, "min_frag_duration", "2000000", AV_OPT_SEARCH_CHILDREN);

    ret = venc->addToOutput_crop(ctx, 0, outputVideo.width, outputVideo.height);
    if (ret < 0)
        return ret;
    ret = amix->addToOutput(ctx, ctx->nb_streams > 0 ? 1 : 0, &outputAudio);
    if (ret < 0)
        return ret;

    qDebug() << "[MUX]: " << "open_output_dest" << "output format:" << "mp4";
    av_dump_format(ctx, 0, sink.path.toLocal8Bit().constData(), 1);

    ret = avformat_write_header(ctx, nullptr);
    if (ret < 0) {
        qDebug() << "[MUX]: " << "open_output_dest" << "Error occurred when opening output file: can't write header";
        return ret;
    }
    // The row and the header's blocks, unless another process holds the
    // catalogue: then they follow from the recorder's loop.
    writePendingRows(&sink, QDeadlineTimer(0));
    outputContext = ctx;
    return 0;
}

int ffmpegMux::write_packet(void *opaque, uint8_t *buf, int buf_size)
{
    auto *s = static_cast<OutputSink *>(opaque);
    if (buf_size < 1 || buf_size > kWarnBlockSize)
        qDebug() << "[MUX]:" << "write_packet" << " pos:" << s->writePosition << " << file size:" << getFileSize(s)
                 << " size:" << buf_size;
    // Every failure is returned to the muxer: a block left out would leave a
    // hole in a file that would still be finalised and uploaded.
    if (buf_size > kMaxBlockSize) {
        qDebug() << "[MUX]:" << "write_packet" << "ERROR: too large segment!!!" << buf_size;
        return failOutput(s, EFBIG);
    }
    if (buf_size < 0) {
        qDebug() << "[MUX]:" << "write_packet" << "negative size!!!!";
        return failOutput(s, EINVAL);
    }
    if (!s->file)
        return failOutput(s, EBADF);
    if (s->error)
        return AVERROR(s->error);
    if (buf_size > 0) {
        errno = 0;
        const size_t written = fwrite(buf, 1, size_t(buf_size), s->file);
        if (written != size_t(buf_size)) {
            const int err = errno ? errno : EIO;
            qDebug() << "[MUX]:" << "write_packet" << "write error: " << qulonglong(written)
                     << " to write: " << buf_size << "ferror: " << ferror(s->file)
                     << " error:" << QString::fromLocal8Bit(strerror(err));
            // The part of the block that did reach the disk goes again, so
            // that the file ends with the last block written whole, the last
            // one the catalogue names.
            if (written > 0 && ftruncate(fileno(s->file), off_t(s->writePosition)) != 0)
                qDebug() << "[MUX]:" << "write_packet" << "cannot cut the partial block:"
                         << QString::fromLocal8Bit(strerror(errno));
            return failOutput(s, err);
        }
    }
    flushToDisk(s->file);
    // Its folder was removed: the bytes go nowhere anyone can read.
    if (fileRemoved(s->file)) {
        qDebug() << "[MUX]:" << "write_packet" << "the file was removed:" << s->path;
        return failOutput(s, ENOENT);
    }
    if (buf_size == 0)
        return 0;
    if (!s->owner) {
        qDebug() << "[MUX]: parent class is incorrect!";
        return AVERROR(EINVAL);
    }

    qDebug("[MUX]: DB <=file[%u|%u]: pos:%llu segsz:%llu fsz:%llu|%llu", s->fileId, s->segmentIndex,
           (unsigned long long)s->writePosition, (unsigned long long)buf_size,
           (unsigned long long)(s->writePosition + quint64(buf_size)), (unsigned long long)getFileSize(s));
    // The row follows the bytes; the recorder thread writes it.
    queueRow(s, segmentRow(s->fileId, s->writePosition, quint64(buf_size), s->segmentIndex));
    ++s->segmentIndex;
    s->writePosition += quint64(buf_size);
    return buf_size;
}

bool ffmpegMux::writePendingRows(OutputSink *s, QDeadlineTimer deadline)
{
    QMutex *lock = s->owner ? &s->owner->mutex : nullptr;
    const auto take = [&](PendingRow *row) {
        if (lock)
            lock->lock();
        const bool any = !s->pendingRows.isEmpty();
        if (any)
            *row = s->pendingRows.first();
        if (lock)
            lock->unlock();
        return any;
    };
    const auto drop = [&] {
        if (lock)
            lock->lock();
        if (!s->pendingRows.isEmpty())
            s->pendingRows.removeFirst();
        if (lock)
            lock->unlock();
    };
    QSqlDatabase db = threadDatabase();
    PendingRow row;
    while (take(&row)) {
        QSqlQuery q(db);
        q.prepare(row.sql);
        for (const QVariant &v : std::as_const(row.values))
            q.addBindValue(v);
        if (q.exec()) {
            drop();
            continue;
        }
        if (isBusy(q.lastError())) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(100);
            continue;
        }
        // Not a matter of waiting: the row is lost and the file cannot be
        // taken as complete.
        qCritical() << "[MUX]:" << "catalogue row not written:" << q.lastError().text();
        if (s->owner)
            s->owner->outputFailed = true;
        drop();
    }
    return true;
}

quint64 ffmpegMux::getFileSize(OutputSink *s)
{
    // The open file is the one written, wherever its name now points.
    struct stat st {};
    if (s->file && fstat(fileno(s->file), &st) == 0)
        return quint64(st.st_size);
    const qint64 size = s->path.isEmpty() ? -1 : QFileInfo(s->path).size();
    if (size >= 0 && QFileInfo::exists(s->path))
        return quint64(size);
    long end = -1;
    if (s->file) {
        const long here = ftell(s->file);
        if (fseek(s->file, 0, SEEK_END) == 0)
            end = ftell(s->file);
        if (here >= 0)
            fseek(s->file, here, SEEK_SET);
    }
    if (end < 0) {
        qDebug() << "[MUX]: getFileSize << " << size << "|" << qlonglong(end) << "ferror: "
                 << (s->file ? ferror(s->file) : 0) << " error:" << QString::fromLocal8Bit(strerror(errno));
        return 0;
    }
    return quint64(end);
}

bool ffmpegMux::finishOutput(qint64 durationSeconds)
{
    if (!sink.file) {
        sink.path.clear();
        return false;
    }
    qDebug() << "[MUX]: trace last segment";
    flushToDisk(sink.file);
    const quint64 size = getFileSize(&sink);
    bool finalize = !outputFailed;
    if (fileRemoved(sink.file)) {
        qCritical() << "[MUX]:" << "the file was removed while it was written:" << sink.path;
        failOutput(&sink, ENOENT);
        finalize = false;
    }
    if (size < sink.writePosition) {
        // The catalogue names bytes the file does not hold: not finalised,
        // so that nobody takes the file as complete.
        qCritical() << "Error: segment_pos is greater than file size";
        finalize = false;
    } else if (!sink.error) {
        // After a failed write the file ends with the last block written
        // whole; nothing else is named.
        const quint64 rest = size - sink.writePosition;
        if (rest > 0) {
            qDebug("[MUX]: DB|LAST <= file[%u|%u]: pos:%llu segsz:%llu filesz:%llu|%llu", sink.fileId,
                   sink.segmentIndex, (unsigned long long)sink.writePosition, (unsigned long long)rest,
                   (unsigned long long)(sink.writePosition + rest), (unsigned long long)size);
            queueRow(&sink, segmentRow(sink.fileId, sink.writePosition, rest, sink.segmentIndex));
            ++sink.segmentIndex;
            sink.writePosition += rest;
        }
    }
    fclose(sink.file);
    sink.file = nullptr;

    // Another process may hold the catalogue for a while: the rows are
    // written late rather than lost, within the finishing time.
    const QDeadlineTimer deadline(kLateCatalogueWaitMs);
    bool written = writePendingRows(&sink, deadline);
    qDebug("[MUX]: DB|FIN <= file[%u|%u]: filesz:%llu|%llu", sink.fileId, sink.segmentIndex,
           (unsigned long long)sink.writePosition, (unsigned long long)size);
    finalize = finalize && !outputFailed;
    if (finalize && written) {
        queueRow(&sink, PendingRow{QStringLiteral("UPDATE files SET file_finalized='true', file_size=?, "
                                                  "file_duration=?, file_segments_count=? WHERE file_id=?"),
                                   {qulonglong(size), qlonglong(durationSeconds), qlonglong(sink.segmentIndex),
                                    fileIdValue(sink.fileId)}});
        written = writePendingRows(&sink, deadline);
        finalize = written && !outputFailed;
    }
    if (!written) {
        catalogueBehind = true;
        finalize = false;
        qCritical() << "[MUX]:" << "catalogue busy, file row left unfinalised, file id:" << sink.fileId;
        QMutexLocker lock(&mutex);
        sink.pendingRows.clear();
    } else if (!finalize) {
        qCritical() << "[MUX]:" << "file row left unfinalised, file id:" << sink.fileId;
    }
    sink.path.clear();
    return finalize;
}
