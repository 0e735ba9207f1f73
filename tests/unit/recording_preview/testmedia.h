#pragma once
#include <QString>

// Small fragmented MP4 recordings made with the FFmpeg API for the tests:
// a moving test pattern encoded with libx264, optionally a sine tone in AAC
// and a timecode (data) track, written with the same fragmenting flags as
// the recorder.
struct TestMediaOptions {
    int frames = 30;
    int width = 320;
    int height = 240;
    int gop = 10;
    bool audio = true;
    bool timecode = false;
    // Random pixels encoded losslessly: every packet is about a raw frame.
    bool noise = false;
};

// Empty on success, otherwise what failed.
QString writeFragmentedMp4(const QString &path, const TestMediaOptions &options = {});
