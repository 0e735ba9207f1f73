#pragma once
// How the worker threads of a recording hand frames and packets on.
//
// Frames and packets travel as void* pointing to an AVFrame or AVPacket in
// signals from a worker thread to its receiver, connected directly: the
// receiving slot runs on the emitter's thread and takes the data under the
// receiver's own lock, so nothing of a recording waits for the GUI thread,
// where the receivers live. Ownership travels with the signal: the
// receiver frees what it receives, also when it drops it, and an emitter
// whose signal has no receiver frees the data itself instead of emitting it
// (inside the worker: isSignalConnected(QMetaMethod::fromSignal(&X::signal))).
//
// A receiving worker (mixer, video encoder) puts what it receives into its
// input under its own mutex and wakes its loop with its wait condition; it is
// ended by clearing its running flag and waking it under that same mutex.
//
// The flags a worker exposes to the recorder are std::atomic members named
// alike in every worker: running (the loop runs while non-zero; the owner
// clears it), started (the first pass is made), ready (first data is
// available), forwarding (data is passed on only while set), stopRequest
// (the recorder asks it to end after a failure), and for audio inputs level
// (mean absolute amplitude of the last frame, 0.0 to 1.0).

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QWaitCondition>
#include <atomic>
#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

struct AVFrameDeleter {
    void operator()(AVFrame *f) const noexcept { av_frame_free(&f); }
};
struct AVPacketDeleter {
    void operator()(AVPacket *p) const noexcept { av_packet_free(&p); }
};
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;

// Receiver side: take ownership of what a signal delivered.
inline AVFramePtr takeFrame(void *p)
{
    return AVFramePtr(static_cast<AVFrame *>(p));
}
inline AVPacketPtr takePacket(void *p)
{
    return AVPacketPtr(static_cast<AVPacket *>(p));
}

// Emitter side: hands a received packet on when someone listens (the
// receiver then owns it) and gives back a fresh packet for the next one;
// without a listener the packet is emptied and reused. False when no new
// packet could be allocated.
template <typename Emit>
bool handOnPacket(AVPacket *&pkt, bool connected, Emit &&emitPacket)
{
    if (!connected) {
        av_packet_unref(pkt);
        return true;
    }
    emitPacket(pkt);
    pkt = av_packet_alloc();
    return pkt != nullptr;
}

// Ends a receiving worker's loop: clears its running flag and wakes it under
// its input mutex, so that a loop about to wait cannot miss the end.
template <typename Flag>
void stopReceivingWorker(QMutex &mutex, QWaitCondition &wake, std::atomic<Flag> &running)
{
    QMutexLocker locker(&mutex);
    running = Flag{};
    wake.wakeAll();
}
