#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct pa_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;
struct pa_channel_map;

// Synchronous, deadline-bounded access to the PulseAudio server for a thread
// that drives the connection itself: every wait runs the connection's own main
// loop on the calling thread, so nothing here blocks past its time-out and no
// helper thread is involved. One connection belongs to one thread.
namespace platform {

// A sink or source as the server describes it.
struct PulseDeviceInfo {
    QString name;
    QString description;
    QString monitorSource;   // sinks: the name of their monitor source
    bool isMonitor = false;  // sources: the monitor of a sink
    int rate = 0;
    int channels = 0;
    int sampleFormat = -1;   // pa_sample_format_t
};

class PulseConnection
{
public:
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Waits end early (returning false) once *flag reads 0: a worker passes its
    // running flag so that clearing it also ends an open in progress.
    void setAbortFlag(const std::atomic<int> *flag) { m_abort = flag; }
    // Waits end early once `abort` holds (asked on the connection's thread;
    // empty: never), for a worker whose stop does not end every wait.
    void setAbortWhen(std::function<bool()> abort) { m_abortWhen = std::move(abort); }

    // Connects to the server of the environment; never starts a server.
    bool connect(const char *clientName, int timeoutMs);
    bool isReady() const;
    // One pass of the main loop: waits up to timeoutMs for events and
    // dispatches them. False when the connection has failed.
    bool iterate(int timeoutMs);
    // Runs the main loop until done() holds; false on time-out, abort or a
    // failed connection.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

    bool sinkInfo(const char *sinkName, PulseDeviceInfo *out, int timeoutMs);
    bool listSinks(QList<PulseDeviceInfo> *out, int timeoutMs);
    bool listSources(QList<PulseDeviceInfo> *out, int timeoutMs);
    bool sourceInfo(const char *sourceName, PulseDeviceInfo *out, int timeoutMs);
    bool serverDefaults(QString *sink, QString *source, int timeoutMs);

    pa_context *context() const { return m_context; }
    // The last PulseAudio error code of this connection (0: none).
    int error() const;
    bool aborted() const { return (m_abort && m_abort->load() == 0) || (m_abortWhen && m_abortWhen()); }

private:
    bool runOperation(pa_operation *op, int timeoutMs);

    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    const std::atomic<int> *m_abort = nullptr;
    std::function<bool()> m_abortWhen;
};

// One record or playback stream on a PulseConnection, used from the
// connection's thread.
class PulseStream
{
public:
    enum Direction { Record, Playback };

    explicit PulseStream(PulseConnection &connection);
    ~PulseStream();
    PulseStream(const PulseStream &) = delete;
    PulseStream &operator=(const PulseStream &) = delete;

    // channelMask: channel positions as the WAVE/FFmpeg channel-mask bits
    // (0: the server's default order for the count); sampleFormat a
    // pa_sample_format_t, -1 for signed 16-bit little-endian.
    // `name`: how the server lists the stream (null: by its direction).
    bool create(Direction direction, int rate, int channels, uint64_t channelMask,
                int sampleFormat = -1, const char *name = nullptr);
    // Connects corked. bufferBytes/fragmentBytes 0 take the server's defaults;
    // when playing, fragmentBytes is the size the server asks for at once.
    // `stayOnDevice` (recording): the server never moves the stream to
    // another source; when the source goes, the stream fails.
    bool connect(const char *device, uint32_t bufferBytes, uint32_t fragmentBytes,
                 int timeoutMs, bool stayOnDevice = false);
    // The stream's buffer: maxlength when recording, tlength when playing.
    uint32_t bufferBytes() const;
    // Playing: the least the server asks for at once (minreq); 0 if unknown.
    uint32_t requestBytes() const;
    size_t frameBytes() const;
    bool setCorked(bool corked, int timeoutMs);
    bool isGood() const;

    // Recording: takes the captured sound the server has handed over,
    // without waiting, up to `upTo` bytes (at least one chunk as the server
    // sent it): copies it into *out (a stretch the server marks as missing
    // comes as the format's silence) and gives the server's memory back at
    // once. Nothing may call into the connection while a chunk of that
    // memory is held: the library frees a dead connection's shared memory
    // only once every chunk of it is given back, and waits for that.
    // 1: sound taken, 0: nothing pending, -1: the stream failed (the server
    // or the device is gone).
    int take(QByteArray *out, size_t upTo = 0);
    // Recording: when the byte `back` bytes before the next one to take was
    // taken (0: the next one; the size of the chunk just taken: its first
    // byte), in microseconds on the steady clock (std::chrono::steady_clock),
    // by the server's account of the stream asked for now (the device's
    // latency and what the server and this client still hold); false when
    // the server does not answer within timeoutMs.
    bool readTakenAt(int timeoutMs, int64_t *steadyUs, size_t back = 0);

    // Playing: bytes the server takes now (-1: failed); a buffer to fill and
    // its size (at most *bytes); queue a filled buffer.
    long writableBytes();
    void *beginWrite(size_t *bytes);
    bool write(void *data, size_t bytes);
    // Fills with the stream format's silence.
    void fillSilence(void *data, size_t bytes) const;

private:
    using SuccessCallback = void (*)(pa_stream *, int, void *);
    int peek(const void **data, size_t *bytes);
    // Starts an operation on the stream and waits for its answer: true when
    // the server answered success in time.
    bool runOperation(const std::function<pa_operation *(pa_stream *, SuccessCallback, void *)> &start, int timeoutMs);

    PulseConnection &m_connection;
    pa_stream *m_stream = nullptr;
    Direction m_direction = Record;
    QByteArray m_name;
};

// Channel positions for a WAVE/FFmpeg channel mask of the given count; a
// single channel is mono. False when the mask does not name that many
// channels.
bool channelMapFromMask(uint64_t mask, int channels, pa_channel_map *out);

// Tests only: called on the reading thread each time a record stream holds
// a fragment of the server's memory, with the stream's name (as create gave
// it), so that a test can act on the server at that moment. Null: none.
using FragmentHeldHook = void (*)(const char *streamName);
void setFragmentHeldHook(FragmentHeldHook hook);

// Best-effort real-time scheduling for the calling audio thread; false with
// the system's error code when not permitted.
bool raiseAudioThreadPriority(unsigned *error);
void restoreAudioThreadPriority();

} // namespace platform
