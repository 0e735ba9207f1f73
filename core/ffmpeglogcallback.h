#pragma once
#include <cstdarg>

// FFmpeg's log output as the program's own log lines, tagged "[FFmpeg]" with
// FFmpeg's level. Errors and warnings pass from every component,
// informational and more verbose lines only from encoders. Install with
// av_log_set_callback; may run on several threads at once.
void ffmpegLogCallback(void *context, int level, const char *format, va_list arguments);

// FFmpeg's own output on standard error, for when its messages are asked for
// there; like the callback above it never ends a thread that is being
// terminated in the middle of a line.
void ffmpegStandardErrorLogCallback(void *context, int level, const char *format, va_list arguments);
