#pragma once

// Copies the video, audio and subtitle packets of a (fragmented) MP4 into a
// regular MP4 with its index at the front. Paths are UTF-8. progress, when
// given, is called with step 1, 2, 3, ... each time another MiB has been
// copied; a negative return cancels.
// Returns 0 on success, 1 on an error, 2 when cancelled; after a non-zero
// result remuxMessage() says what went wrong.
int remuxFile(const char *inPath, const char *outPath, void *context,
              int (*progress)(void *context, int step));

// The text of the last remux's message, empty when there was none. One remux
// at a time: the text is valid until the next call.
const char *remuxMessage();
