#include "core/ffmpeglogcallback.h"
#include "platform/threadtermination.h"

#include <QDebug>
#include <QString>
#include <atomic>

extern "C" {
#include <libavutil/log.h>
}

namespace {
// av_log_format_line's "start of a new line" flag, carried across calls.
std::atomic<int> g_printPrefix{1};

void logLine(int level, const QString &text)
{
    if (level <= AV_LOG_PANIC)
        qCritical().noquote() << "[FFmpeg] PANIC" << text;
    else if (level <= AV_LOG_FATAL)
        qCritical().noquote() << "[FFmpeg] FATAL" << text;
    else if (level <= AV_LOG_ERROR)
        qCritical().noquote() << "[FFmpeg] ERROR" << text;
    else if (level <= AV_LOG_WARNING)
        qWarning().noquote() << "[FFmpeg] WARNING" << text;
    else if (level <= AV_LOG_INFO)
        qInfo().noquote() << "[FFmpeg] INFO" << text;
    else if (level <= AV_LOG_VERBOSE)
        qDebug().noquote() << "[FFmpeg] VERBOSE" << text;
    else if (level <= AV_LOG_DEBUG)
        qDebug().noquote() << "[FFmpeg] DEBUG" << text;
    else if (level <= AV_LOG_TRACE)
        qDebug().noquote() << "[FFmpeg] TRACE" << text;
    else
        qDebug().noquote() << "[FFmpeg]" << text;
}

// The encoder name in "... MFT name: 'X Encoder'": after the first
// apostrophe that follows the label, up to the line's last character.
QString mftName(const QString &line)
{
    const int label = line.indexOf(QLatin1String("MFT name:"));
    if (label < 0)
        return {};
    const int quote = line.indexOf(QLatin1Char('\''), label);
    if (quote < 0 || quote + 1 > line.size() - 1)
        return {};
    return line.mid(quote + 1, line.size() - 1 - (quote + 1));
}
} // namespace

void ffmpegLogCallback(void *context, int level, const char *format, va_list arguments)
{
    if (level > av_log_get_level())
        return;
    if (level >= AV_LOG_INFO && (!context || av_default_get_category(context) != AV_CLASS_CATEGORY_ENCODER))
        return;
    // May run inside a worker's read that accepts termination: a line half
    // written must not end the thread (nor, through Qt's logging, the process).
    const platform::TerminationHeldOff heldOff;

    char buffer[1024];
    int printPrefix = g_printPrefix.load();
    av_log_format_line(context, level, format, arguments, buffer, sizeof buffer, &printPrefix);
    g_printPrefix.store(printPrefix);
    const QString text = QString::fromUtf8(buffer, int(qstrnlen(buffer, sizeof buffer))).trimmed();

    logLine(level, text);
    if (level > AV_LOG_WARNING && level <= AV_LOG_INFO && text.startsWith(QLatin1String("[h264_mf ")))
        qInfo().noquote() << "[VENC]: MFT name:" << mftName(text);
}

void ffmpegStandardErrorLogCallback(void *context, int level, const char *format, va_list arguments)
{
    // FFmpeg's own output holds FFmpeg's log lock while it writes.
    const platform::TerminationHeldOff heldOff;
    av_log_default_callback(context, level, format, arguments);
}
