#pragma once
#include <cstdarg>

// FFmpeg's log output as the program's own log lines, tagged "[FFmpeg]" with
// FFmpeg's level. Errors and warnings pass from every component,
// informational and more verbose lines only from encoders. Install with
// av_log_set_callback; may run on several threads at once.
void ffmpegLogCallback(void *context, int level, const char *format, va_list arguments);
