// The recorder thread: start sequence, supervision, finishing and the
// packet writer.
#include "ffmpegmux.h"

#include "core/crashevents.h"
#include "core/database.h"
#include "core/desktopswitch.h"
#include "platform/micinput.h"
#include "recording/ffmpegaudiocap.h"
#include "recording/ffmpegaudiomixenc.h"
#include "recording/ffmpegvideocap.h"
#include "recording/ffmpegvideoenc.h"
#include "recording/wasapiaudioloopback.h"
#include "recording/wasapiaudiosilence.h"
#include "recording/workerprotocol.h"

#include <QDateTime>
#include <QDebug>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSqlQuery>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

namespace {

const char kSystemSoundDevice[] = "audio={8E146464-DB61-4309-AFA1-3578E927E935}";
const char kSysDisabledMessage[] = "<h1>WARNING: System Sound Recording is DISABLED!</h1>";
// How long a terminated worker may take to end before it is given up.
constexpr int kTerminateWaitMs = 2000;
// How long a sound input that is late at the stop is given to end at its
// next pass once it no longer waits for the sound up to the stop: a read
// from a sound server that answers at all returns within it.
constexpr int kLateInputEndMs = 2000;

const char *workerName(int bit)
{
    switch (bit) {
    case 1: return "ACAP";
    case 2: return "ASYS";
    case 4: return "AMIX";
    case 8: return "VCAP";
    case 16: return "VENC";
    case 32: return "ASIL";
    default: return "?";
    }
}

// How large blocks are allocated while a recording runs and after it.
// A recording allocates and frees large picture and encoder buffers on threads
// that come and go; with the allocator's sliding threshold they move into the
// threads' heaps, where freeing them gives nothing back, and every recording
// left more memory behind. While it runs, blocks from 256 kB on are mappings
// of their own, given back when freed. That setting is the whole process's,
// though: left on, every large block of the interface became a fresh mapping
// faulted in page by page, and a web view that allocates its picture's
// storage for every frame spent half the GUI thread on it. So once the
// recording is over, large blocks come from the heaps again (up to 32 MB,
// kept for reuse), and what the recording left free is given back at once.
void recordingAllocation(bool recording)
{
#if defined(__GLIBC__)
    if (recording) {
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    } else {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        malloc_trim(0);
    }
#else
    Q_UNUSED(recording);
#endif
}

void logFailure(const char *text, int code)
{
    qDebug().noquote() << QString::fromLatin1(text) + QLatin1Char(' ') + ffErrorText(code);
}

} // namespace

ffmpegMux::ffmpegMux(QObject *parent)
    : QThread(parent)
{
    qDebug() << "[MUX]: ffmpegEncode::ffmpegEncode()...";
    vcap = new ffmpegVideoCap();
    arec = new ffmpegAudioCap();
    connect(arec, &ffmpegAudioCap::audioPopup, this, &ffmpegMux::handleAudioPopup);
    asys = new wasapiAudioLoopback();
    asil = new wasapiAudioSilence();
    connect(asys, &wasapiAudioLoopback::audioPopup, this, &ffmpegMux::handleAudioPopup);
    free(asys->deviceName);
    asys->deviceName = strdup(kSystemSoundDevice);
    asys->name = QStringLiteral("[ASYS]:");
    amix = new ffmpegAudioMixEnc();
    venc = new ffmpegVideoEnc();
}

ffmpegMux::~ffmpegMux()
{
    qDebug() << "[MUX]: thread destroying...";
}

void ffmpegMux::setCaptureParams(int x, int y, int width, int height)
{
    vcap->x = x;
    vcap->y = y;
    vcap->width = width;
    vcap->height = height;
}

void ffmpegMux::setInputOutput(const char *videoDevice, const char *audioDevice, const QString &name,
                               quint32 continueId, const QString &dir, int quality)
{
    qDebug() << "[MUX]: vdev: " << videoDevice << "(ddagrab:" << useDdagrab << "), adev: " << audioDevice
             << "out: " << name << "hd_rec:" << quality;
    vcap->deviceName = QString::fromUtf8(videoDevice ? videoDevice : "");
    vcap->started = 0;
    vcap->stopRequest = false;
    vcap->useDdagrab = useDdagrab;
    vcap->clickHighlight = bool(clickHighlight);
    venc->clickHighlight = bool(clickHighlight);

    switch (quality) {
    case 1:
        venc->bitRateFactor = 2100;
        amix->bitRate = 128000;
        venc->maxWidth = 1920;
        venc->maxHeight = 1200;
        break;
    case 2:
        venc->bitRateFactor = 3200;
        amix->bitRate = 128000;
        venc->maxWidth = 3840;
        venc->maxHeight = 2400;
        break;
    default:
        venc->bitRateFactor = 1100;
        amix->bitRate = 64000;
        venc->maxWidth = 1280;
        venc->maxHeight = 800;
        codecQuality = -1;
        break;
    }

    arec->setDeviceName(audioDevice);
    arec->started = 0;
    arec->ready = false;

    outputDir = dir;
    started = 0;
    firstPacketWritten = false;
    continueFileId = continueId;
    fileName = name;
    setThumbnailPaths(vcap, outputDir, fileName + QStringLiteral(".gif"), fileName + QStringLiteral(".jpg"));
    qDebug() << "[MUX]: setInputOutput() done";
}

void ffmpegMux::fitVideoSize(int &width, int &height, int maxWidth, int maxHeight)
{
    if (width > maxWidth && width > 0) {
        const int w = width, h = height;
        height = int(int64_t(height) * maxWidth / width);
        width = maxWidth;
        qDebug("[MUX]: video W scaled %dx%d => %dx%d", w, h, width, height);
    }
    if (height > maxHeight && height > 0) {
        const int w = width, h = height;
        width = int(int64_t(width) * maxHeight / height);
        height = maxHeight;
        qDebug("[MUX]: video H scaled %dx%d => %dx%d", w, h, width, height);
    }
    if (width & 1)
        --width;
    if (height & 1)
        --height;
}

VideoParams ffmpegMux::outputVideoParams(const VideoParams &in, int maxWidth, int maxHeight)
{
    VideoParams out = in;
    out.time_base = AVRational{1, 12800};
    out.pix_fmt = AV_PIX_FMT_YUV420P;
    fitVideoSize(out.width, out.height, maxWidth, maxHeight);
    return out;
}

int ffmpegMux::failureTimeoutBase(int cpu)
{
    if (cpu >= 95)
        return 2000;
    if (cpu >= 90)
        return 1000;
    return 500;
}

void ffmpegMux::setMute(bool val)
{
    micMute = val;
    arec->mute = val;
    qDebug() << "[MUX]:" << "setMute" << " MUTE:" << val;
}

void ffmpegMux::setMikeLevel(int val)
{
    micLevel = val;
    arec->volume = val;
    qDebug() << "[MUX]:" << "setMikeLevel" << " MIKE:" << val;
}

void ffmpegMux::setSys(bool val)
{
    sysMute = val;
    asys->mute = val;
}

void ffmpegMux::setSysLevel(int val)
{
    sysLevel = val;
    asys->volume = val;
}

void ffmpegMux::handleAudioPopup(int devid, QString msg)
{
    qDebug() << "[MUX]:" << "handleAudioPopup" << "devid:" << devid << ", msg:" << msg;
    emit AudioPopup(devid, msg);
}

void ffmpegMux::setThumbnailPaths(ffmpegVideoCap *worker, const QString &dir, const QString &gifName,
                                  const QString &jpegName)
{
    worker->outputDir = dir;
    worker->gifName = gifName;
    worker->jpegName = jpegName;
}

double ffmpegMux::micLevelNow() const
{
    return arec ? double(arec->level) : 0.0;
}

int64_t ffmpegMux::videoSeconds(int64_t ticks) const
{
    AVFormatContext *ctx = outputContext;
    if (!ctx || ctx->nb_streams < 1 || ctx->streams[0]->time_base.den == 0)
        return 0;
    const AVRational tb = ctx->streams[0]->time_base;
    return ticks * tb.num / tb.den;
}

// ---------------------------------------------------------------------------
// Packet writer (recorder thread)

void ffmpegMux::takeEncodedPacket(void *p_enc_pkt)
{
    AVPacket *pkt = static_cast<AVPacket *>(p_enc_pkt);
    {
        QMutexLocker lock(&m_packetLock);
        if (m_takingPackets) {
            m_takenPackets.append(pkt);
            return;
        }
    }
    av_packet_free(&pkt);
}

void ffmpegMux::writeTakenPackets()
{
    QList<void *> packets;
    {
        QMutexLocker lock(&m_packetLock);
        packets.swap(m_takenPackets);
    }
    for (void *p : std::as_const(packets))
        handleEncodedFrame(p);
}

void ffmpegMux::dropTakenPackets()
{
    QList<void *> packets;
    {
        QMutexLocker lock(&m_packetLock);
        m_takingPackets = false;
        packets.swap(m_takenPackets);
    }
    for (void *p : std::as_const(packets)) {
        AVPacket *pkt = static_cast<AVPacket *>(p);
        av_packet_free(&pkt);
    }
}

void ffmpegMux::handleEncodedFrame(void *p_enc_pkt)
{
    AVPacket *pkt = static_cast<AVPacket *>(p_enc_pkt);
    // Held while a packet is written, so that the output cannot be detached
    // in the middle of a write.
    QMutexLocker lock(&m_writerLock);
    AVFormatContext *ctx = outputContext;
    if (!pkt || !ctx || pkt->stream_index < 0 || unsigned(pkt->stream_index) >= ctx->nb_streams
        || !ctx->streams[pkt->stream_index]) {
        av_packet_free(&pkt);
        return;
    }
    const int index = pkt->stream_index;
    AVStream *st = ctx->streams[index];
    if (pkt->time_base.num > 0 && pkt->time_base.den > 0)
        av_packet_rescale_ts(pkt, pkt->time_base, st->time_base);
    if (index == 0)
        videoEnd = pkt->pts + pkt->duration;
    if (index < 3)
        streamDuration[index] += pkt->duration;
    if (index == 0)
        ++videoPackets;
    else if (index == 1)
        ++audioPackets;
    else
        ++otherPackets;

    if (av_interleaved_write_frame(ctx, pkt) != 0) {
        qDebug() << "[MUX]: av_interleaved_write_frame error!";
        running = 0;
    }
    firstPacketWritten = true;
    av_packet_free(&pkt);
}

// ---------------------------------------------------------------------------
// Recorder thread

int ffmpegMux::finishWorker(QThread *worker, int timeoutMs, int bit)
{
    if (!worker || worker->wait(QDeadlineTimer(timeoutMs)))
        return 0;
    // A sound input still handing over the sound up to the stop (its server
    // is slow to send the last block) stops waiting for it and ends at its
    // next pass; only a read that does not return is terminated.
    std::atomic<qint64> *handOverUntil = worker == arec ? &arec->stopAtMs
                                         : worker == asys ? &asys->stopAtMs
                                                          : nullptr;
    if (handOverUntil && *handOverUntil >= 0) {
        qDebug() << "[MUX]: finalizing" << workerName(bit)
                 << "is late, it ends without waiting for the sound up to the stop";
        *handOverUntil = -1;
        if (worker->wait(QDeadlineTimer(kLateInputEndMs)))
            return 0;
    }
    worker->terminate();
    qDebug() << "[MUX]: finalizing" << workerName(bit) << "takes too long, terminating thread.";
    // The worker ends at its next point that accepts termination (its loop's
    // next pass, or the wait of a read from a device), where it holds none of
    // its own locks: ended so, it is as reusable as after a normal end. One
    // whose library call never returns may never come back: it is given up
    // rather than waited for without end, and the recorder refuses further
    // recordings instead of reusing it.
    if (!worker->wait(QDeadlineTimer(kTerminateWaitMs))) {
        qCritical() << "[MUX]: finalizing" << workerName(bit) << "did not end after termination";
        m_givenUp |= bit;
        unusable = true;
    }
    if (worker == arec)
        arec->started = 0;
    else if (worker == asys)
        asys->started = 0;
    else if (worker == amix)
        amix->started = 0;
    else if (worker == vcap)
        vcap->started = 0;
    else if (worker == venc)
        venc->started = 0;
    else if (worker == asil)
        asil->playing = 0;
    return bit;
}

void ffmpegMux::logFrameCounts()
{
    // Every frame the grabber took for the recording either reached the
    // encoder or was dropped on its way; the encoder also got the repeats
    // that held the last picture to the stop.
    const quint64 grabbed = vcap->framesGrabbed;
    const quint64 dropped = grabbed - std::min<quint64>(grabbed, vcap->framesPassed) + venc->framesDropped;
    qDebug().noquote() << QStringLiteral("[MUX]: video frames grabbed: %1, dropped before encoding: %2, encoded: %3 "
                                         "(%4 of them the last picture held to the stop)")
                              .arg(grabbed)
                              .arg(dropped)
                              .arg(quint64(venc->framesEncoded))
                              .arg(quint64(venc->framesRepeated));
}

void ffmpegMux::freeUnused()
{
    qDebug() << "[MUX]: freeUnused()...";
    fileName = QString();
    // A worker that never came back from its termination may still use its
    // resources: they are left alone.
    if (!(m_givenUp & 8))
        vcap->freeUnused();
    if (!(m_givenUp & 1))
        arec->freeUnused();
    if (!(m_givenUp & 2))
        asys->freeUnused();
    if (!(m_givenUp & 4))
        amix->freeUnused();
    if (!(m_givenUp & 16))
        venc->freeUnused();
    if (!(m_givenUp & 32))
        asil->freeUnused();
    comInitialized = false;
    recordingAllocation(false);
}

void ffmpegMux::runExit(int ret, int reason)
{
    qDebug() << "[MUX]:" << "runExit" << "ret:" << ret << ", reason:" << reason;
    disconnect(arec, &ffmpegAudioCap::audioPopup, this, &ffmpegMux::handleAudioPopup);
    disconnect(asys, &wasapiAudioLoopback::audioPopup, this, &ffmpegMux::handleAudioPopup);
    started = 0;
    // Only an output opened by this run names this run's file.
    fileId = m_openedOutput ? sink.fileId : 0;
    emit recordingDone(ret);
    emit recordingFailed(reason);
    freeUnused();
}

void ffmpegMux::releaseOutput()
{
    if (m_avio) {
        av_freep(&m_avio->buffer);
        avio_context_free(&m_avio);
    }
    if (m_muxer) {
        avformat_free_context(m_muxer);
        m_muxer = nullptr;
    }
}

void ffmpegMux::stopInputs()
{
    vcap->running = 0;
    arec->running = 0;
    asys->running = 0;
    asys->stop();
    asil->running = 0;
    asil->stop();
}

void ffmpegMux::endMixerInput(int index)
{
    amix->endOfInput(index, amix->graphGeneration());
}

int ffmpegMux::finishWorkers(bool afterFailure)
{
    const int t = failureTimeoutBase(averageCpu);
    int bits = 0;
    // A microphone that has not delivered yet waits in its read for the
    // source's first samples (a waking source can take seconds): it ends
    // once they come, where termination would cut its read off and leave
    // its input behind. One that has delivered is given the time it waits
    // for the sound up to the stop, and a little more.
    bits |= finishWorker(arec, afterFailure ? t : (arec->started ? int(arec->handOverMs) + 800 : 5000), 1);
    disconnect(arec, &ffmpegAudioCap::passAudioToMixEnc, amix, &ffmpegAudioMixEnc::passAudioToMixEnc);
    if (m_micTakesPart)
        endMixerInput(0);
    bits |= finishWorker(asys, afterFailure ? t : 2000, 2);
    disconnect(asys, &wasapiAudioLoopback::passAudioToMixEnc, amix, &ffmpegAudioMixEnc::passAudioToMixEnc);
    if (m_sysInput >= 0)
        endMixerInput(m_sysInput);
    stopReceivingWorker(amix->inputLock, amix->inputWait, amix->running);
    bits |= finishWorker(amix, afterFailure ? 2 * t : 5000, 4);
    disconnect(amix, &ffmpegAudioMixEnc::frameEncoded, this, &ffmpegMux::takeEncodedPacket);
    bits |= finishWorker(vcap, afterFailure ? t : 5000, 8);
    disconnect(vcap, &ffmpegVideoCap::passVideoToEnc, venc, &ffmpegVideoEnc::passVideoToEnc);
    disconnect(vcap, &ffmpegVideoCap::passAudioToMixEnc, amix, &ffmpegAudioMixEnc::passAudioToMixEnc);
    stopReceivingWorker(venc->mutex, venc->waitCondition, venc->running);
    bits |= finishWorker(venc, afterFailure ? 2 * t : 10000, 16);
    disconnect(venc, &ffmpegVideoEnc::frameEncoded, this, &ffmpegMux::takeEncodedPacket);
    if (!m_silenceFinishedAtStart)
        bits |= finishWorker(asil, afterFailure ? t : 1000, 32);
    return bits;
}

void ffmpegMux::abandonStart()
{
    // Whatever was started ends before its resources are released, and the
    // output is closed; its row stays unfinalised.
    stopInputs();
    finishWorkers(false);
    dropTakenPackets();
    outputContext = nullptr;
    releaseOutput();
    if (sink.file) {
        fclose(sink.file);
        sink.file = nullptr;
    }
    sink.path.clear();
    // The row of a file that was created stays, unfinalised.
    writePendingRows(&sink, QDeadlineTimer(0));
    QMutexLocker lock(&mutex);
    sink.pendingRows.clear();
}

void ffmpegMux::checkSoundSources()
{
    // A capture worker that ends on its own during the recording has lost
    // its source (the sound server went away, the device was unplugged): its
    // mixer input goes on as silence so that the sound keeps step with the
    // picture to the end, and the user is told once.
    bool lost = false;
    if (m_micTakesPart && !m_micLost && arec->isFinished()) {
        m_micLost = true;
        lost = true;
        qWarning() << "[MUX]: microphone capture ended during the recording, going on with silence";
        amix->fillWithSilence(0);
    }
    if (m_sysInput >= 0 && !m_sysLost && asys->isFinished()) {
        m_sysLost = true;
        lost = true;
        qWarning() << "[MUX]: system sound capture ended during the recording, going on with silence";
        amix->fillWithSilence(m_sysInput);
    }
    if (lost && !m_lostNoticeSent) {
        m_lostNoticeSent = true;
        emit recordingAudioFails(1);
    }
}

void ffmpegMux::run()
{
    recordingAllocation(true);
    videoEnd = 0;
    startTimeMs = 0;
    videoPackets = 0;
    audioPackets = 0;
    otherPackets = 0;
    outputContext = nullptr;
    for (auto &d : streamDuration)
        d = 0;
    int reason = 2;
    outputFailed = false;
    // A cause left by an earlier recording must not explain this one.
    outputError = 0;
    catalogueBehind = false;
    m_openedOutput = false;
    m_micTakesPart = false;
    // Disabled system sound takes no part at all.
    m_sysLeftOut = disableSys;
    m_silenceFinishedAtStart = false;
    m_micLost = false;
    m_sysLost = false;
    m_sysInput = -1;
    m_lostNoticeSent = false;
    m_beginMs = -1;
    vcap->framesGrabbed = 0;
    vcap->framesPassed = 0;
    venc->framesDropped = 0;
    venc->framesEncoded = 0;
    venc->framesRepeated = 0;
    arec->stopAtMs = -1;
    asys->stopAtMs = -1;
    qDebug() << "[MUX]: starting encoder...";

    // No COM here: nothing to initialise.
    comInitialized = false;
    // A catalogue held by another process is tried again from the loop
    // below: one attempt must not hold the supervision up for long.
    QSqlQuery(threadDatabase()).exec(QStringLiteral("PRAGMA busy_timeout=200"));
    if (unusable) {
        qCritical() << "[MUX]: a worker of an earlier recording could not be ended, recording refused";
        runExit(AVERROR(EBUSY), 2);
        return;
    }
    // The forwarding is cut by a failed start; every recording makes it anew.
    connect(arec, &ffmpegAudioCap::audioPopup, this, &ffmpegMux::handleAudioPopup, Qt::UniqueConnection);
    connect(asys, &wasapiAudioLoopback::audioPopup, this, &ffmpegMux::handleAudioPopup, Qt::UniqueConnection);

    const auto failStart = [this](const char *text, int code) {
        logFailure(text, code);
        abandonStart();
        runExit(code, 2);
    };

    int ret = vcap->open_input_device(vcap->deviceName.toUtf8().constData());
    if (ret < 0) {
        failStart("[MUX]: vcap->open_input_device failed", ret);
        return;
    }

    if (!disableSys) {
        asil->start(QThread::TimeCriticalPriority);
        // Up to 50 checks 100 ms apart, looked at every 10 ms so that a
        // renderer playing at once does not hold up the start.
        int polls = 0;
        bool ok = false;
        while (polls < 500) {
            QThread::msleep(10);
            ++polls;
            if (asil->isFinished())
                break;
            if (polls < 490 && asil->playing) {
                ok = true;
                break;
            }
        }
        const int checks = (polls + 9) / 10;
        if (!ok) {
            const QString text = QStringLiteral("ASIL: Silence player timeouted:%1/%2, isFinished:%3! Recording could be unstable!")
                                     .arg(checks)
                                     .arg(50)
                                     .arg(asil->isFinished() ? QStringLiteral("true") : QStringLiteral("false"));
            qWarning().noquote() << QStringLiteral("[MUX]: ") + text;
            reportWarningEvent(QStringLiteral("[MUX]"), text);
        }
        qDebug() << "[MUX]: OPEN ASYS:" << asys->deviceName;
        if (asil->isFinished()) {
            m_sysLeftOut = true;
            m_silenceFinishedAtStart = true;
            handleAudioPopup(1, QString::fromLatin1(kSysDisabledMessage));
        } else {
            asys->mute = bool(sysMute);
            asys->volume = int(sysLevel);
            asys->start(QThread::TimeCriticalPriority);
        }
    }

    // An empty microphone device records without a microphone.
    const bool wantMic = arec->deviceName && arec->deviceName[0];
    qDebug() << "[MUX]: OPEN ADEV:" << arec->deviceName;
    if (wantMic) {
        ret = arec->open_input_device(arec->deviceName);
        // Without a sound server the device cannot be opened, as when it fails.
        if (platform::microphoneOpenError(ret) == AVERROR(EIO)) {
            logFailure("[MUX]: arec->open_input_device failed", ret);
            emit recordingAudioFails(1);
            arec->freeUnused();
        } else if (ret < 0) {
            failStart("[MUX]: arec->open_input_device failed", ret);
            return;
        } else {
            arec->mute = bool(micMute);
            arec->volume = int(micLevel);
            arec->start(QThread::TimeCriticalPriority);
            m_micTakesPart = true;
        }
    }

    outputAudio.sample_rate = 44100;
    outputAudio.channels = 2;
    outputAudio.channel_layout = 3;
    outputAudio.time_base = AVRational{1, 44100};
    outputAudio.sample_fmt = AV_SAMPLE_FMT_S16;

    if (vcap->getVideoParams(inputVideo) > 0) {
        qDebug() << "[MUX]: FRAMERATE: " << inputVideo.frame_rate.num << "/" << inputVideo.frame_rate.den;
        outputVideo = outputVideoParams(inputVideo, venc->maxWidth, venc->maxHeight);
    }
    ret = venc->init_video_codec(preferredCodec, outputVideo, codecQuality, hwAccel);
    if (ret < 0) {
        failStart("[MUX]: enc->init_video_codec failed", ret);
        return;
    }
    ret = venc->init_video_filters(inputVideo, outputVideo);
    if (ret < 0) {
        failStart("[MUX]: enc->init_video_filters failed", ret);
        return;
    }

    ret = open_output_dest(fileName, continueFileId);
    if (ret < 0) {
        failStart("[MUX]: open_output_dest failed", ret);
        return;
    }
    qDebug() << "[MUX]: opened output dest...";
    vcap->start(QThread::InheritPriority);

    int count = 0;
    if (m_micTakesPart) {
        if (arec->fillAudioParams(&audioInputs[0]) > 0)
            count = 1;
        else
            m_micTakesPart = false;
    }
    if (disableSys) {
        asys->ready = true;
    } else if (!m_sysLeftOut) {
        if (asys->fillAudioParams(&audioInputs[count]) > 0) {
            asys->setStreamIndex(count);
            m_sysInput = count;
            ++count;
        } else {
            qDebug() << "[MUX]: waiting for asys->fillAudioParams() timed-out or other issue with system audio capture";
            asys->running = 0;
            asys->stop();
            finishWorker(asys, 500, 2);
            if (!(m_givenUp & 2))
                asys->freeUnused();
            m_sysLeftOut = true;
        }
    }

    const int r = amix->init_audio_filters(audioInputs, count, &outputAudio);
    if (r < 0) {
        failStart("[MUX]: enc->init_audio_filters failed", r);
        return;
    }
    // Without any sound input the mixer's stand-in input is its only one.
    const bool silentOnly = count == 0;
    qDebug() << "[MUX]: filters inited (" << vcap->decoderCount() + 1 << " streams)...";

    // Frames and packets go from worker to worker directly, each receiver
    // taking them under its own lock: what the workers make never waits for
    // the GUI thread, which may be busy for seconds (drawing, a loaded
    // machine) just when the recording stops.
    const auto direct = Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection);
    {
        QMutexLocker lock(&m_packetLock);
        m_takingPackets = true;
    }
    connect(venc, &ffmpegVideoEnc::frameEncoded, this, &ffmpegMux::takeEncodedPacket, direct);
    connect(vcap, &ffmpegVideoCap::passVideoToEnc, venc, &ffmpegVideoEnc::passVideoToEnc, direct);
    venc->start(QThread::InheritPriority);
    connect(vcap, &ffmpegVideoCap::passAudioToMixEnc, amix, &ffmpegAudioMixEnc::passAudioToMixEnc, direct);
    if (m_micTakesPart)
        connect(arec, &ffmpegAudioCap::passAudioToMixEnc, amix, &ffmpegAudioMixEnc::passAudioToMixEnc, direct);
    if (!m_sysLeftOut)
        connect(asys, &wasapiAudioLoopback::passAudioToMixEnc, amix, &ffmpegAudioMixEnc::passAudioToMixEnc,
                direct);
    connect(amix, &ffmpegAudioMixEnc::frameEncoded, this, &ffmpegMux::takeEncodedPacket, direct);
    amix->start(QThread::HighestPriority);
    qDebug() << "[MUX]: " << " av threads started...";

    running = 1;
    bool firstWatchdog = true;
    int countdown = firstWatchdogTicks;
    int tick = 0;
    bool go = false;
    QDeadlineTimer nextCatalogueTry(0);

    do {
        QThread::usleep(10000);
        ++tick;
        writeTakenPackets();
        // The segment rows of the blocks the packet writer wrote.
        if (nextCatalogueTry.hasExpired() && !writePendingRows(&sink, QDeadlineTimer(0)))
            nextCatalogueTry.setRemainingTime(500);
        if (!go) {
            // The picture sets the start, once the encoders run: the
            // recording's first moment is its first picture (the screen as
            // it was then), the beginning of its sound and its "started".
            // Each sound input takes its place by the moment its samples
            // were taken: sound buffered before the start is left out, and
            // an input that sends its first samples only later (a sound
            // server wakes a quiet device slowly) joins after silence, in
            // step with the picture.
            if (vcap->ready && venc->started && amix->started) {
                const bool micReady = !m_micTakesPart || arec->ready;
                const bool sysReady = m_sysLeftOut || asys->ready;
                if (micReady && sysReady)
                    qDebug() << "[MUX]: All streams are ready, encoding...";
                else
                    qDebug() << "[MUX]: Picture is ready, encoding; sound joins when it comes (mic:" << micReady
                             << ", system:" << sysReady << ")";
                const qint64 beginMs = recorderClockMs();
                const qint64 beginWallMs = QDateTime::currentMSecsSinceEpoch();
                m_beginMs = beginMs;
                if (m_micTakesPart) {
                    amix->joinLate(0, beginMs, &arec->originMs);
                    arec->forwarding = true;
                }
                if (!m_sysLeftOut) {
                    amix->joinLate(m_sysInput, beginMs, &asys->originMs);
                    asys->forwarding = true;
                }
                vcap->beginMs = beginMs;
                vcap->forwarding = true;
                if (silentOnly)
                    amix->fillWithSilence(0);
                go = true;
                started = 1;
                startTimeMs = beginWallMs;
                emit recordingStarted(r);
            } else if (tick >= startWaitTicks) {
                qDebug() << "[MUX]: Waiting too long for data appears, failed!";
                reason = 1;
                vcap->stopRequest = true;
                arec->stopRequest = true;
                asys->stopRequest = true;
                running = 0;
                go = true;
            } else {
                continue;
            }
        }
        if (running)
            checkSoundSources();
        bool report = true;
        if (!started) {
            if (vcap->started && venc->started && amix->started) {
                started = 1;
                startTimeMs = QDateTime::currentMSecsSinceEpoch();
                emit recordingStarted(r);
            } else {
                report = false;
            }
        }
        if (report && outputContext && tick >= 4) {
            const int64_t startMs = startTimeMs;
            const int64_t elapsed = startMs > 0 ? (QDateTime::currentMSecsSinceEpoch() - startMs) / 1000 : 0;
            const int64_t video = videoSeconds(videoEnd);
            emit updateLevelDuration(qlonglong(std::max(elapsed, video)), micLevelNow());
            tick = 0;
        }
        if (countdown > 0) {
            --countdown;
        } else {
            qDebug() << "[MUX]: AV Watchdog(10s): V:" << qulonglong(videoPackets) << "|" << int(venc->dropped)
                     << ", A:" << qulonglong(audioPackets) << ", U:" << qulonglong(otherPackets);
            const QThread::Priority p = vcap->priority();
            if (p == QThread::NormalPriority && averageCpu >= 95) {
                vcap->setPriority(QThread::LowPriority);
                venc->setPriority(QThread::LowPriority);
            } else if (p == QThread::LowPriority && averageCpu < 80) {
                vcap->setPriority(QThread::NormalPriority);
                venc->setPriority(QThread::NormalPriority);
            }
            venc->dropped = 0;
            if (firstWatchdog) {
                firstWatchdog = false;
            } else if (videoPackets < 5 && !desktopSwitched) {
                qDebug() << "[MUX]: Video capture is too slow, ending!";
                reason = 0;
                vcap->stopRequest = true;
                venc->stopRequest = true;
                arec->stopRequest = true;
                asys->stopRequest = true;
                running = 0;
            } else if (audioPackets < 20) {
                qDebug() << "[MUX]: Audio capture is too slow, ending!";
                reason = 1;
                vcap->stopRequest = true;
                venc->stopRequest = true;
                amix->stopRequest = true;
                running = 0;
            }
            videoPackets = 0;
            audioPackets = 0;
            otherPackets = 0;
            countdown = watchdogTicks;
        }
    } while (running);

    // Finishing.
    qDebug() << "[MUX]: finalize threads...";
    if (reason == 2) {
        // A normal stop: picture and sound run to this moment. The inputs
        // hand over what they took up to it, the mixer gives out everything
        // it holds, and the picture last grabbed before it is held to it.
        const qint64 stopMs = recorderClockMs();
        amix->endAt(stopMs);
        arec->stopAtMs = stopMs;
        asys->stopAtMs = stopMs;
        vcap->stopAtMs = stopMs;
        if (m_beginMs >= 0)
            venc->endAtMs = stopMs - m_beginMs;
    }
    stopInputs();
    // After a normal stop the inputs are waited for as they hand over their
    // last sound; a fixed pause on top would only lengthen the stop.
    if (reason != 2)
        QThread::msleep(100);
    qDebug() << "[MUX]: wait threads reason:" << reason << "... AVG CPU:" << int(averageCpu);
    const int bits = finishWorkers(reason < 2);
    qDebug("[MUX]: wait threads result:0x%02x == 0?", bits);
    logFrameCounts();

    // Every encoder has ended (or was given up) and its connection is cut:
    // all it made is kept here, down to the packets of its last flush, and
    // goes into the file before the trailer.
    {
        QMutexLocker lock(&m_packetLock);
        m_takingPackets = false;
    }
    writeTakenPackets();
    {
        QMutexLocker lock(&m_writerLock);
        outputContext = nullptr;
    }

    qDebug() << "[MUX]: av_write_trailer..." << qulonglong(sink.writePosition) << qulonglong(getFileSize(&sink));
    if (sink.file) {
        fflush(sink.file);
        if (fileno(sink.file) >= 0)
            fsync(fileno(sink.file));
    }
    int64_t seconds = 0;
    if (m_muxer) {
        if (av_write_trailer(m_muxer) < 0)
            qCritical() << "[MUX]:" << "av_write_trailer failed";
        const int64_t before = videoEnd;
        const AVRational tb = m_muxer->nb_streams > 0 ? m_muxer->streams[0]->time_base : AVRational{0, 1};
        seconds = tb.den ? before * tb.num / tb.den : 0;
        videoEnd = seconds;
        qDebug("[MUX]: duration = %lld (%lld s)", (long long)before, (long long)seconds);
        emit updateLevelDuration(qlonglong(seconds), micLevelNow());
        for (unsigned i = 0; i < 3 && i < m_muxer->nb_streams; ++i) {
            const AVRational stb = m_muxer->streams[i]->time_base;
            const int64_t d = streamDuration[i];
            qDebug() << "[MUX]: avr[" << i << "] = " << qlonglong(d) << "(" << (stb.den ? qlonglong(d * stb.num / stb.den) : 0)
                     << "s), tb:" << stb.num << "/" << stb.den;
        }
    }
    releaseOutput();
    const bool finalised = finishOutput(seconds);

    started = 0;
    fileId = sink.fileId;
    freeUnused();
    emit recordingDone(r);
    if (reason < 2)
        emit recordingFailed(reason);
    else if (outputFailed || (m_openedOutput && !finalised && !catalogueBehind))
        emit recordingFailed(2);
    vcap->stopRequest = false;
    venc->stopRequest = false;
    amix->stopRequest = false;
    arec->ready = false;
    asys->ready = false;
}
