#include "ffthumbcreator.h"

#include "platform/threadtermination.h"
#include "recording/gifwriter.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The JPEG, created the way the GIF is: never over an existing name.
bool saveJpeg(const QImage &image, const QString &path)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "jpg", -1))
        return false;
    FILE *f = createNewFile(path);
    if (!f) {
        qDebug() << "[TC]: cannot create" << path << QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(data.constData(), 1, size_t(data.size()), f) == size_t(data.size());
    return std::fclose(f) == 0 && ok;
}

// The encoders ignore alpha; the picture is kept as the RGBA scaler gives it.
void makeOpaque(uint8_t *rgb0, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i)
        rgb0[i * 4 + 3] = 0xff;
}

} // namespace

QSize ffThumbCreator::previewSizeFor(int width, int height)
{
    if (width / 2 > 1024 || height / 2 >= 801)
        return QSize(width / 3, height / 3);
    return QSize(width / 2, height / 2);
}

ffThumbCreator::ffThumbCreator(QObject *parent, int frameLimit, int width, int height,
                               int pixelFormat)
    : QThread(parent)
    , sourceWidth(width)
    , sourceHeight(height)
    , sourcePixelFormat(pixelFormat)
    , frameLimit(frameLimit)
    , frames(size_t(std::max(frameLimit, 0)) + 2, nullptr)
{
    const QSize preview = previewSizeFor(width, height);
    previewWidth = preview.width();
    previewHeight = preview.height();

    // Scaling a source without alpha (the capture's bgr0) to RGBA first
    // copies the whole source with its unused byte set to 255 and then
    // filters that opaque alpha down with the colours: a fifth of the
    // scaler's time. To RGB0 the colours come out the same.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(pixelFormat));
    opaqueSource = desc && !(desc->flags & AV_PIX_FMT_FLAG_ALPHA);
    scaler = sws_getContext(width, height, AVPixelFormat(pixelFormat), previewWidth,
                            previewHeight, opaqueSource ? AV_PIX_FMT_RGB0 : AV_PIX_FMT_RGBA,
                            SWS_BICUBIC, nullptr, nullptr, nullptr);
    av_image_fill_linesizes(lineSizes, AV_PIX_FMT_RGBA, previewWidth);
    writer = new GifWriter;
    image = new QImage(previewWidth, previewHeight, QImage::Format_RGBA8888);
    image->fill(0);
}

ffThumbCreator::~ffThumbCreator()
{
    qDebug() << "[TC]:" << "~ffThumbCreator" << " destroying...";

    if (isRunning()) {
        {
            QMutexLocker locker(&mutex);
            accepting = false;
            waitCondition.wakeAll();
        }
        if (!wait(500)) {
            terminate();
            wait();
        }
    }

    // A GIF still open here belongs to a thread that was terminated (by its
    // owner or just above): finish the frames it holds rather than leave a
    // file without its trailer.
    if (isFinished() && writer->f) {
        accepting = false;
        qDebug() << "[TC]:" << "~ffThumbCreator" << " terminated, but gif not finalized, fixing that";
        gifEnd(writer);
    }

    freeStoredFrames(0);
    sws_freeContext(scaler);
    delete writer;
    delete image;
}

void ffThumbCreator::stopAccepting()
{
    QMutexLocker locker(&mutex);
    accepting = false;
    waitCondition.wakeAll();
}

void ffThumbCreator::passFrameToThumbCreator(void *p)
{
    if (!accepting || collected > frameLimit || !isRunning())
        return;

    AVFrame *f = static_cast<AVFrame *>(p);
    if (f && (f->width != sourceWidth || f->height != sourceHeight || !f->data[0] ||
              f->format != sourcePixelFormat)) {
        qDebug().noquote() << QString::asprintf("[TC]: frame:%p, data:%p, width:%d, height:%d",
                                                static_cast<void *>(f),
                                                static_cast<void *>(f->data[0]), f->width,
                                                f->height);
        if (QObject *s = sender())
            qDebug() << "[TC]: sender: " << s->objectName();
        else
            qDebug() << "[TC]: sender: none";
        return;
    }

    QMutexLocker locker(&mutex);
    if (f && accepting && collected <= frameLimit) {
        frames[size_t(collected.load())] = av_frame_clone(f);
        ++collected;
    }
    waitCondition.wakeAll();
}

void ffThumbCreator::run()
{
    platform::holdOffTermination();
    // Preview names are predictable: whatever is already at one (a file, a
    // link) is left alone and that preview is not written.
    const QString gifPath = outputDir + "/" + gifName;
    if (!gifBegin(writer, gifPath, uint32_t(previewWidth), uint32_t(previewHeight)))
        qDebug() << "[TC]: cannot create" << gifPath << QString::fromLocal8Bit(strerror(errno));

    // The first pass also takes frames that came before the owner ended the
    // collection.
    do {
        platform::acceptTermination();
        {
            QMutexLocker locker(&mutex);
            if (collected > frameLimit) {
                accepting = false;
            } else {
                // Waiting only while nothing is pending cannot miss a frame or
                // an end that arrived before the wait began.
                while (accepting && processed >= collected)
                    waitCondition.wait(&mutex);
            }
        }

        while (processed < collected) {
            platform::acceptTermination();
            qDebug() << "[TC]:" << "run" << "processed:" << processed.load()
                     << "collected:" << collected.load();

            AVFrame *frame = nullptr;
            {
                QMutexLocker locker(&mutex);
                std::swap(frame, frames[size_t(processed.load())]);
            }
            if (frame && scaler) {
                uint8_t *dst[4] = {image->bits(), nullptr, nullptr, nullptr};
                sws_scale(scaler, frame->data, frame->linesize, 0, sourceHeight, dst, lineSizes);
                if (opaqueSource)
                    makeOpaque(image->bits(), size_t(previewWidth) * previewHeight);
            }
            av_frame_free(&frame);

            // The JPEG is the first frame, also when more frames arrived while
            // it was being converted (a busy machine must not lose it).
            if (processed == 0 && !jpegName.isEmpty() && !saveJpeg(*image, outputDir + "/" + jpegName))
                qDebug() << "[TC]: image.save() error!";

            gifWriteFrame(writer, image->constBits(), uint32_t(previewWidth),
                          uint32_t(previewHeight), 20);
            ++processed;

            if (writer->f && std::ftell(writer->f) > gifSizeLimit) {
                accepting = false;
                break;
            }
            QThread::msleep(100);
        }
    } while (accepting);

    // Terminated meanwhile: it ends here rather than finish the preview.
    platform::acceptTermination();
    accepting = false;
    gifEnd(writer);

    qDebug() << "[TC]: preview is saved with " << processed.load() << " frames to" << gifName;

    freeStoredFrames(processed);
}

void ffThumbCreator::freeStoredFrames(int from)
{
    QMutexLocker locker(&mutex);
    for (size_t i = size_t(std::max(from, 0)); i < frames.size(); ++i)
        av_frame_free(&frames[i]);
}
