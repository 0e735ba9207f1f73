/*
 * Wraps a PulseAudio context on a mainloop that only the calling thread runs. Nothing moves on the
 * server connection except inside iterate, and waitFor calls it in slices of at most 20 ms. A wait
 * ends when its condition holds, the deadline passes, aborted() reports true or the context fails.
 * Each query and stream operation is started asynchronously and then driven to its end through
 * waitFor, so no call blocks longer than its timeout. PulseStream runs its own operations on the
 * connection's loop and moves sound with peek/drop and begin_write/write. Channel-map, silence and
 * thread-priority helpers complete it.
 */
#include "pulseconnection.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>

namespace platform {

namespace {

// Longest single pass of a wait, so that an abort flag is seen promptly.
constexpr int kWaitSliceMs = 20;

// Loaded atomically for each fragment copied in take, so setFragmentHeldHook may change it from
// another thread.
std::atomic<FragmentHeldHook> g_fragmentHeldHook{nullptr};

PulseDeviceInfo toDevice(const pa_sink_info *i)
{
    PulseDeviceInfo d;
    d.name = QString::fromUtf8(i->name);
    d.description = QString::fromUtf8(i->description ? i->description : i->name);
    d.monitorSource = QString::fromUtf8(i->monitor_source_name ? i->monitor_source_name : "");
    d.rate = int(i->sample_spec.rate);
    d.channels = i->sample_spec.channels;
    d.sampleFormat = i->sample_spec.format;
    return d;
}

PulseDeviceInfo toDevice(const pa_source_info *i)
{
    PulseDeviceInfo d;
    d.name = QString::fromUtf8(i->name);
    d.description = QString::fromUtf8(i->description ? i->description : i->name);
    // A source is a monitor exactly when it names the sink it monitors.
    d.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
    d.rate = int(i->sample_spec.rate);
    d.channels = i->sample_spec.channels;
    d.sampleFormat = i->sample_spec.format;
    return d;
}

struct ListResult {
    QList<PulseDeviceInfo> *list;
    bool failed = false;
};

// Info-list callback for sinks or sources.
template<class PaInfo>
void collect(pa_context *, const PaInfo *i, int eol, void *ud)
{
    auto *r = static_cast<ListResult *>(ud);
    // A negative eol marks a failed listing and a positive one its end; entries collected before a
    // failure stay in the list.
    if (eol < 0)
        r->failed = true;
    else if (eol == 0 && i)
        r->list->append(toDevice(i));
}

struct InfoResult {
    PulseDeviceInfo *info;
    bool found = false;
};

// Info callback for one sink or source asked for by name.
template<class PaInfo>
void collectOne(pa_context *, const PaInfo *i, int eol, void *ud)
{
    auto *r = static_cast<InfoResult *>(ud);
    // Only a found entry is copied; an error or the end of the list leaves *info untouched and
    // found false, so the caller returns false.
    if (eol == 0 && i) {
        *r->info = toDevice(i);
        r->found = true;
    }
}

} // namespace

PulseConnection::PulseConnection() = default;

PulseConnection::~PulseConnection()
{
    // The context is disconnected and released before the loop it was made on is freed.
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop)
        pa_mainloop_free(m_loop);
}

bool PulseConnection::connect(const char *clientName, int timeoutMs)
{
    // A second connect only reports the state of the first.
    if (m_context)
        return isReady();
    m_loop = pa_mainloop_new();
    if (!m_loop)
        return false;
    m_context = pa_context_new(pa_mainloop_get_api(m_loop), clientName);
    if (!m_context)
        return false;
    // NOAUTOSPAWN starts no server when none runs, so the connection fails instead; nullptr
    // selects the default server.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    return waitFor([this] { return isReady(); }, timeoutMs);
}

bool PulseConnection::isReady() const
{
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

int PulseConnection::error() const
{
    return m_context ? pa_context_errno(m_context) : PA_ERR_CONNECTIONREFUSED;
}

bool PulseConnection::iterate(int timeoutMs)
{
    if (!m_loop || !m_context)
        return false;
    // One pass of the loop: prepare takes the timeout in microseconds (20 ms becomes 20000), poll
    // waits at most that long, and dispatch runs the callbacks that became due.
    if (pa_mainloop_prepare(m_loop, std::max(0, timeoutMs) * 1000) < 0
        || pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
        return false;
    const pa_context_state_t s = pa_context_get_state(m_context);
    // A context still connecting counts as alive; only a failed or terminated one ends the waits.
    return s != PA_CONTEXT_FAILED && s != PA_CONTEXT_TERMINATED;
}

bool PulseConnection::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // done is checked first, so a condition already true returns at once even with a zero timeout.
    while (!done()) {
        if (aborted())
            return false;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        // Each slice is the remaining time capped at kWaitSliceMs: with 45 ms left the passes wait
        // 20, 20 and 5 ms.
        if (!iterate(int(std::min<qint64>(left, kWaitSliceMs))))
            return false;
    }
    return true;
}

bool PulseConnection::runOperation(pa_operation *op, int timeoutMs)
{
    if (!op)
        return false;
    const bool done = waitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                              timeoutMs);
    // A time-out cancels the operation, so its callback, which writes through a pointer into the
    // caller's frame, is never run later.
    if (!done)
        pa_operation_cancel(op);
    // An operation the server cancelled ends as CANCELLED, not DONE, and so counts as failed.
    const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return ok;
}

bool PulseConnection::sinkInfo(const char *sinkName, PulseDeviceInfo *out, int timeoutMs)
{
    if (!isReady())
        return false;
    InfoResult result{out};
    pa_operation *op =
        pa_context_get_sink_info_by_name(m_context, sinkName, collectOne<pa_sink_info>, &result);
    return runOperation(op, timeoutMs) && result.found;
}

bool PulseConnection::sourceInfo(const char *sourceName, PulseDeviceInfo *out, int timeoutMs)
{
    if (!isReady())
        return false;
    InfoResult result{out};
    pa_operation *op =
        pa_context_get_source_info_by_name(m_context, sourceName, collectOne<pa_source_info>, &result);
    return runOperation(op, timeoutMs) && result.found;
}

bool PulseConnection::listSinks(QList<PulseDeviceInfo> *out, int timeoutMs)
{
    if (!isReady())
        return false;
    // Entries are appended to out; it is not cleared first.
    ListResult result{out};
    return runOperation(pa_context_get_sink_info_list(m_context, &collect<pa_sink_info>, &result),
                        timeoutMs)
        && !result.failed;
}

bool PulseConnection::listSources(QList<PulseDeviceInfo> *out, int timeoutMs)
{
    if (!isReady())
        return false;
    ListResult result{out};
    return runOperation(pa_context_get_source_info_list(m_context, &collect<pa_source_info>, &result),
                        timeoutMs)
        && !result.failed;
}

bool PulseConnection::serverDefaults(QString *sink, QString *source, int timeoutMs)
{
    if (!isReady())
        return false;
    struct Result {
        QString *sink, *source;
        bool found = false;
    } result{sink, source};
    // A captureless lambda converts to the C callback pointer; either output may be null to skip
    // that name.
    auto cb = [](pa_context *, const pa_server_info *i, void *ud) {
        auto *r = static_cast<Result *>(ud);
        if (!i)
            return;
        if (r->sink)
            *r->sink = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
        if (r->source)
            *r->source = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
        r->found = true;
    };
    return runOperation(pa_context_get_server_info(m_context, cb, &result), timeoutMs)
        && result.found;
}

// ---------------------------------------------------------------------------

PulseStream::PulseStream(PulseConnection &connection) : m_connection(connection) {}

PulseStream::~PulseStream()
{
    if (m_stream) {
        // Only a stream that is connecting or connected is disconnected; one never connected,
        // failed or terminated is only released.
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY
            || pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
}

bool PulseStream::create(Direction direction, int rate, int channels, uint64_t channelMask,
                         int sampleFormat, const char *name)
{
    if (m_stream || !m_connection.isReady())
        return false;
    m_direction = direction;
    pa_sample_spec spec;
    // A negative sampleFormat means signed 16-bit little-endian.
    spec.format = sampleFormat < 0 ? PA_SAMPLE_S16LE : pa_sample_format_t(sampleFormat);
    spec.rate = uint32_t(rate);
    spec.channels = uint8_t(channels);
    // Checked after filling spec, because the casts wrap: 300 channels become 44 as uint8_t, so
    // the int value is tested too.
    if (rate <= 0 || channels <= 0 || channels > int(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec))
        return false;
    pa_channel_map map;
    // A zero mask, or one whose set bits do not match channels, falls back to the library's
    // default layout for that channel count.
    if (!channelMask || !channelMapFromMask(channelMask, channels, &map)) {
        if (!pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
            return false;
    }
    // m_name also keeps the name's bytes alive for the hook in take.
    m_name = name ? name : direction == Record ? "System sound" : "Silence";
    m_stream = pa_stream_new(m_connection.context(), m_name.constData(), &spec, &map);
    return m_stream != nullptr;
}

bool PulseStream::connect(const char *device, uint32_t bufferBytes, uint32_t fragmentBytes,
                          int timeoutMs, bool stayOnDevice)
{
    if (!m_stream)
        return false;
    pa_buffer_attr attr;
    // uint32_t(-1) leaves an attribute to the server; for recording only maxlength and fragsize
    // come from the arguments.
    attr.maxlength = bufferBytes ? bufferBytes : uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = fragmentBytes ? fragmentBytes : uint32_t(-1);
    int r;
    if (m_direction == Record) {
        r = pa_stream_connect_record(
            m_stream, device, &attr,
            pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY
                              | (stayOnDevice ? PA_STREAM_DONT_MOVE : 0)));
    } else {
        // For playback the same two arguments set tlength and minreq; when both are zero no
        // attributes are passed at all.
        attr.maxlength = uint32_t(-1);
        attr.tlength = bufferBytes ? bufferBytes : uint32_t(-1);
        attr.minreq = fragmentBytes ? fragmentBytes : uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        r = pa_stream_connect_playback(m_stream, device, bufferBytes || fragmentBytes ? &attr : nullptr,
                                       PA_STREAM_START_CORKED, nullptr, nullptr);
    }
    if (r < 0)
        return false;
    pa_stream *s = m_stream;
    return m_connection.waitFor(
               [s] {
                   const pa_stream_state_t st = pa_stream_get_state(s);
                   // Waits only until the stream leaves the connecting states; READY and FAILED
                   // both end the wait, and isGood tells them apart.
                   return st != PA_STREAM_CREATING && st != PA_STREAM_UNCONNECTED;
               },
               timeoutMs)
        && isGood();
}

uint32_t PulseStream::bufferBytes() const
{
    if (!m_stream)
        return 0;
    const pa_buffer_attr *a = pa_stream_get_buffer_attr(m_stream);
    if (!a)
        return 0;
    // For recording maxlength bounds what the server holds; for playback tlength is its target
    // fill.
    return m_direction == Record ? a->maxlength : a->tlength;
}

uint32_t PulseStream::requestBytes() const
{
    const pa_buffer_attr *a = m_stream ? pa_stream_get_buffer_attr(m_stream) : nullptr;
    // 0 for recording streams, or when the server left minreq unset.
    return a && m_direction == Playback && a->minreq != uint32_t(-1) ? a->minreq : 0;
}

size_t PulseStream::frameBytes() const
{
    const pa_sample_spec *spec = m_stream ? pa_stream_get_sample_spec(m_stream) : nullptr;
    return spec ? pa_frame_size(spec) : 0;
}

bool PulseStream::setCorked(bool corked, int timeoutMs)
{
    // A lambda starts the cork request, and runOperation waits for its success callback like any
    // other stream operation.
    return isGood() && runOperation(
                           [corked](pa_stream *stream, SuccessCallback cb, void *ud) {
                               return pa_stream_cork(stream, corked ? 1 : 0, cb, ud);
                           },
                           timeoutMs);
}

bool PulseStream::runOperation(const std::function<pa_operation *(pa_stream *, SuccessCallback, void *)> &start,
                               int timeoutMs)
{
    struct Result {
        bool done = false, ok = false;
    } result;
    auto cb = [](pa_stream *, int success, void *ud) {
        auto *r = static_cast<Result *>(ud);
        r->done = true;
        r->ok = success != 0;
    };
    pa_operation *op = start(m_stream, cb, &result);
    if (!op)
        return false;
    // Completion is seen through the callback setting done, not by polling the operation's state
    // as PulseConnection::runOperation does; a time-out cancels it, so result is never written
    // after this frame is gone.
    const bool finished = m_connection.waitFor([&result] { return result.done; }, timeoutMs);
    if (!finished)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return finished && result.ok;
}

bool PulseStream::isGood() const
{
    return m_stream && m_connection.isReady() && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

int PulseStream::peek(const void **data, size_t *bytes)
{
    if (!isGood())
        return -1;
    *data = nullptr;
    *bytes = 0;
    // A hole comes back as bytes > 0 with data null; take fills it with silence.
    if (pa_stream_peek(m_stream, data, bytes) < 0)
        return -1;
    // 0 means nothing is buffered, and then nothing may be dropped.
    return *bytes > 0 ? 1 : 0;
}

int PulseStream::take(QByteArray *out, size_t upTo)
{
    // Pieces are appended until upTo bytes are reached or the buffer runs dry. The last piece is
    // taken whole, so the total may pass upTo: with upTo 19200 and pieces of 1800 bytes, eleven
    // are taken, 19800 bytes.
    out->resize(0);
    do {
        const void *data = nullptr;
        size_t bytes = 0;
        const int r = peek(&data, &bytes);
        // A failure after sound was taken shows at the next call.
        if (r <= 0)
            return out->isEmpty() ? r : 1;
        const qsizetype at = out->size();
        out->resize(at + qsizetype(bytes));
        if (data) {
            // The hook hears of each fragment copied from server memory, by stream name, before
            // the copy.
            if (FragmentHeldHook hook = g_fragmentHeldHook.load())
                hook(m_name.constData());
            memcpy(out->data() + at, data, bytes);
        } else {
            fillSilence(out->data() + at, bytes);
        }
        // Each piece peeked, sound or hole, is dropped so the read index moves past it.
        if (pa_stream_drop(m_stream) != 0)
            return -1;
    } while (size_t(out->size()) < upTo);
    return 1;
}

bool PulseStream::readTakenAt(int timeoutMs, int64_t *steadyUs, size_t back)
{
    if (!isGood() || m_direction != Record || !runOperation(pa_stream_update_timing_info, timeoutMs))
        return false;
    const pa_timing_info *t = pa_stream_get_timing_info(m_stream);
    if (!t || t->read_index_corrupt || t->write_index_corrupt)
        return false;
    // The newest byte the server holds for the stream was taken the device's
    // latency before the moment of the answer; the next one to read, as
    // many bytes before it as lie between them. (Not pa_stream_get_latency:
    // it never lets the stream's time go back, so after the server stalled
    // and dropped sound it reports the stall's length for as long again.)
    const pa_sample_spec *spec = pa_stream_get_sample_spec(m_stream);
    // write_index minus read_index is what the server still holds, and adding back (the bytes just
    // taken) reaches the first of them. For example, 3840 held plus 1920 taken at 48 kHz stereo
    // 16-bit is 5760 bytes, 30 ms.
    const int64_t between = t->write_index - t->read_index + int64_t(back);
    // Negative when more is counted as read than written; the sign is kept around the unsigned
    // conversion.
    const int64_t held = between >= 0 ? int64_t(pa_bytes_to_usec(uint64_t(between), spec))
                                      : -int64_t(pa_bytes_to_usec(uint64_t(-between), spec));
    // The answer's age and the steady clock read together, so that nothing
    // that holds this thread up in between moves the result.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    *steadyUs = now - (int64_t(pa_timeval_age(&t->timestamp)) + int64_t(t->source_usec) + held);
    return true;
}

long PulseStream::writableBytes()
{
    if (!isGood())
        return -1;
    const size_t n = pa_stream_writable_size(m_stream);
    return n == size_t(-1) ? -1 : long(n);
}

void *PulseStream::beginWrite(size_t *bytes)
{
    void *data = nullptr;
    // begin_write lends up to *bytes of the server's memory; write then sends data with a relative
    // seek, appending it after what was written before.
    if (!isGood() || pa_stream_begin_write(m_stream, &data, bytes) < 0)
        return nullptr;
    return data;
}

bool PulseStream::write(void *data, size_t bytes)
{
    return isGood() && pa_stream_write(m_stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0;
}

void PulseStream::fillSilence(void *data, size_t bytes) const
{
    const pa_sample_spec *spec = pa_stream_get_sample_spec(m_stream);
    int value = 0;
    // The three listed formats get the byte given for them; every other format is filled with zero
    // bytes, which is silence for signed and float samples.
    switch (spec ? spec->format : PA_SAMPLE_S16LE) {
    case PA_SAMPLE_U8: value = 0x80; break;
    case PA_SAMPLE_ALAW: value = 0xd5; break;
    case PA_SAMPLE_ULAW: value = 0xff; break;
    default: break;
    }
    memset(data, value, bytes);
}

void setFragmentHeldHook(FragmentHeldHook hook)
{
    g_fragmentHeldHook = hook;
}

// ---------------------------------------------------------------------------

bool channelMapFromMask(uint64_t mask, int channels, pa_channel_map *out)
{
    // A channel count outside 1..PA_CHANNELS_MAX is refused before out is touched.
    if (channels <= 0 || channels > int(PA_CHANNELS_MAX))
        return false;
    pa_channel_map_init(out);
    out->channels = uint8_t(channels);
    if (channels == 1) {
        // A single channel is mono whatever the mask says.
        out->map[0] = PA_CHANNEL_POSITION_MONO;
        return true;
    }
    // The channel-mask bits in their order (speaker positions of WAVE files,
    // which FFmpeg's masks follow).
    static const pa_channel_position_t byBit[] = {
        PA_CHANNEL_POSITION_FRONT_LEFT,        PA_CHANNEL_POSITION_FRONT_RIGHT,
        PA_CHANNEL_POSITION_FRONT_CENTER,      PA_CHANNEL_POSITION_LFE,
        PA_CHANNEL_POSITION_REAR_LEFT,         PA_CHANNEL_POSITION_REAR_RIGHT,
        PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
        PA_CHANNEL_POSITION_REAR_CENTER,       PA_CHANNEL_POSITION_SIDE_LEFT,
        PA_CHANNEL_POSITION_SIDE_RIGHT,        PA_CHANNEL_POSITION_TOP_CENTER,
        PA_CHANNEL_POSITION_TOP_FRONT_LEFT,    PA_CHANNEL_POSITION_TOP_FRONT_CENTER,
        PA_CHANNEL_POSITION_TOP_FRONT_RIGHT,   PA_CHANNEL_POSITION_TOP_REAR_LEFT,
        PA_CHANNEL_POSITION_TOP_REAR_CENTER,   PA_CHANNEL_POSITION_TOP_REAR_RIGHT,
    };
    int n = 0;
    // Each set bit, lowest first, takes the next channel. Mask 0x3 with 2 channels gives front
    // left and front right. A third set bit returns false at n == channels, and fewer set bits
    // fail at the end. Bits past the table get AUX0 + n.
    for (int bit = 0; bit < 64 && n <= channels; ++bit) {
        if (!(mask & (uint64_t(1) << bit)))
            continue;
        if (n == channels)
            return false;
        out->map[n] = bit < int(std::size(byBit)) ? byBit[bit]
                                                  : pa_channel_position_t(PA_CHANNEL_POSITION_AUX0 + n);
        ++n;
    }
    return n == channels;
}

bool raiseAudioThreadPriority(unsigned *error)
{
    sched_param param{};
    // Round-robin real-time scheduling at priority 10, or at the system's maximum when that is
    // lower.
    param.sched_priority = std::min(10, sched_get_priority_max(SCHED_RR));
    const int r = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    // error receives pthread's error number, for instance EPERM when the process may not use
    // real-time scheduling.
    if (error)
        *error = unsigned(r);
    return r == 0;
}

void restoreAudioThreadPriority()
{
    sched_param param{};
    param.sched_priority = 0;
    // Back to normal time-sharing, which takes priority 0; a failure here is ignored.
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

} // namespace platform
