#include "mediaparams.h"

#include <algorithm>
#include <chrono>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

qint64 recorderClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double recorderClockMsExact()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// Blocks that come after one before its place is decided.
constexpr int kDecideAfter = 2;
// How far from where it would follow on a block must have been taken, by
// its own measurement and those after it, for its stamp to jump there: far
// above what measurements stray, well below what anyone hears out of step.
constexpr double kJumpMs = 30;
// The measurements of this much sound give where the stamps are steered to.
constexpr double kSteerWindowMs = 2000;
// Offsets of neighbouring blocks that differ by more than this are a jump
// between them (steering moves them by fractions of a sample).
constexpr double kJoinMs = 1;
// How far back the reads go that tell how long the sound waits to be read:
// several of a source's deliveries (a sound server's test source hands over
// two seconds at a time), while a stall long past no longer counts.
constexpr double kLagWindowMs = 10000;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

void CaptureTimeline::reset(int rate)
{
    *this = CaptureTimeline();
    m_rate = rate;
}

void CaptureTimeline::add(int samples, double takenMs, double readMs)
{
    if (samples <= 0 || m_rate <= 0)
        return;
    if (!qIsNaN(takenMs) && !qIsNaN(readMs)) {
        while (!m_lags.isEmpty() && m_lags.first().readMs < readMs - kLagWindowMs)
            m_lags.removeFirst();
        m_lags.append({readMs, readMs - takenMs});
    }
    Block b;
    b.from = m_read;
    b.samples = samples;
    b.measured = qQNaN();
    if (!qIsNaN(takenMs)) {
        if (qIsNaN(m_originMs))
            m_originMs = takenMs - double(m_read) * 1000.0 / m_rate;
        b.measured = (takenMs - m_originMs) * m_rate / 1000.0 - double(m_read);
    }
    m_blocks.append(b);
    m_read += samples;
    while (m_undecided + kDecideAfter < m_blocks.size())
        decide(size_t(m_undecided++));
}

void CaptureTimeline::decideAll()
{
    while (m_undecided < m_blocks.size())
        decide(size_t(m_undecided++));
}

void CaptureTimeline::decide(size_t i)
{
    Block &b = m_blocks[qsizetype(i)];
    const double jump = kJumpMs * m_rate / 1000.0;
    // What the blocks after this one measured: two of them, fewer only
    // once the input has ended (a block without a measurement says
    // nothing).
    QList<double> after;
    for (qsizetype j = qsizetype(i) + 1; j < m_blocks.size() && j <= qsizetype(i) + kDecideAfter; ++j)
        if (!qIsNaN(m_blocks.at(j).measured))
            after.append(m_blocks.at(j).measured);
    const bool atTheEnd = qsizetype(i) + kDecideAfter >= m_blocks.size();
    if (!m_placed && !qIsNaN(b.measured)) {
        // The stamps start where the first measurements agree, so that a
        // stray first one moves nothing. Where the next two both put the
        // sound later than the first, though, sound went missing right
        // after the first block (a stray measurement lies late: a thread
        // held up before it read the clock): the first block stays where
        // it was taken, and the next one jumps past the gap.
        m_placed = true;
        const bool gapAfter = after.size() == kDecideAfter
                              && std::all_of(after.cbegin(), after.cend(),
                                             [&](double m) { return m - b.measured > jump; });
        m_offset = m_target = gapAfter ? b.measured : median(after + QList<double>{b.measured});
    }
    if (!qIsNaN(b.measured)) {
        if (std::fabs(b.measured - m_offset) > jump) {
            // A jump is believed only when the blocks after this one all
            // confirm it: each measured far from where it would follow on
            // too (at the end of the input, those there are). Its place:
            // the middle of the three, or of two the one nearer to where
            // the block would follow on.
            const bool confirmed = (atTheEnd || !after.isEmpty())
                                   && std::all_of(after.cbegin(), after.cend(),
                                                  [&](double m) { return std::fabs(m - m_offset) > jump; });
            if (confirmed) {
                const QList<double> v = QList<double>{b.measured} + after;
                double at = v.first();
                if (v.size() >= 3)
                    at = median(v);
                else if (v.size() == 2)
                    at = std::fabs(v[0] - m_offset) < std::fabs(v[1] - m_offset) ? v[0] : v[1];
                m_lastJump = std::llround(at - m_offset);
                ++m_jumps;
                m_offset = at;
                m_target = at;
                m_window.clear();
                m_windowSamples = 0;
            }
        } else {
            m_window.append(b.measured);
        }
    }
    m_windowSamples += b.samples;
    if (m_windowSamples >= kSteerWindowMs * m_rate / 1000.0) {
        if (!m_window.isEmpty())
            m_target = median(m_window);
        m_window.clear();
        m_windowSamples = 0;
    }
    b.offset = m_offset;
    b.decided = true;
    m_decided = b.from + b.samples;
    // The blocks after it move towards the target, a sample in a thousand
    // at most.
    const double step = b.samples / 1000.0;
    m_offset += std::clamp(m_target - m_offset, -step, step);
}

bool CaptureTimeline::stamps(int64_t from, int samples, QList<Piece> *out) const
{
    out->clear();
    if (samples <= 0 || from + samples > m_decided)
        return false;
    const double join = kJoinMs * m_rate / 1000.0;
    const int64_t end = from + samples;
    // The first block that ends after `from`.
    qsizetype i = std::partition_point(m_blocks.cbegin(), m_blocks.cend(),
                                       [from](const Block &b) { return b.from + b.samples <= from; })
        - m_blocks.cbegin();
    if (i == m_blocks.size() || m_blocks.at(i).from > from)
        return false; // released already
    Piece piece;
    piece.from = from;
    piece.stamp = std::llround(double(from) + m_blocks.at(i).offset);
    double offset = m_blocks.at(i).offset;
    for (; i < m_blocks.size() && m_blocks.at(i).from < end; ++i) {
        const Block &b = m_blocks.at(i);
        if (b.from > piece.from && std::fabs(b.offset - offset) > join) {
            piece.samples = int(b.from - piece.from);
            out->append(piece);
            piece.from = b.from;
            piece.stamp = std::llround(double(b.from) + b.offset);
        }
        offset = b.offset;
    }
    piece.samples = int(end - piece.from);
    out->append(piece);
    return true;
}

void CaptureTimeline::release(int64_t upTo)
{
    qsizetype n = 0;
    while (n < m_blocks.size() && m_blocks.at(n).decided && m_blocks.at(n).from + m_blocks.at(n).samples <= upTo)
        ++n;
    // The last decided block stays: its offset is where the next one
    // starts from.
    if (n > 0 && n == m_blocks.size())
        --n;
    m_blocks.remove(0, n);
    m_undecided -= n;
}

double CaptureTimeline::readLagMs() const
{
    double lag = 0;
    for (const Lag &l : m_lags)
        lag = std::max(lag, l.lagMs);
    return lag;
}

double CaptureTimeline::endMs() const
{
    if (qIsNaN(m_originMs) || m_rate <= 0)
        return qQNaN();
    double offset = m_offset;
    // Blocks still waiting that were measured far from where they would
    // follow on end where they were measured.
    if (!m_blocks.isEmpty()) {
        const Block &last = m_blocks.last();
        if (!last.decided && !qIsNaN(last.measured) && std::fabs(last.measured - m_offset) > kJumpMs * m_rate / 1000.0)
            offset = last.measured;
    }
    return m_originMs + (double(m_read) + offset) * 1000.0 / m_rate;
}

AVFrame *audioFramePart(const AVFrame *frame, int from, int count)
{
    AVFrame *t = av_frame_alloc();
    if (!t)
        return nullptr;
    t->format = frame->format;
    t->sample_rate = frame->sample_rate;
    t->nb_samples = count;
    if (count <= 0 || from < 0 || from + count > frame->nb_samples
        || av_channel_layout_copy(&t->ch_layout, &frame->ch_layout) < 0 || av_frame_get_buffer(t, 0) < 0) {
        av_frame_free(&t);
        return nullptr;
    }
    av_samples_copy(t->extended_data, frame->extended_data, 0, from, count, t->ch_layout.nb_channels,
                    static_cast<AVSampleFormat>(t->format));
    t->time_base = frame->time_base;
    return t;
}

uint64_t defaultChannelMask(int channels)
{
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

QString ffErrorText(int code)
{
    char buf[64] = {0};
    av_strerror(code, buf, sizeof buf);
    return QString::asprintf("(%d  %s)", code, buf);
}
