#pragma once
#include <QString>
#include <cstdint>
#include <cstdio>
#include <vector>

// The preview writer's own GIF89a encoder: one median-cut palette per frame
// (entry 0 is the transparent black and never chosen), Floyd-Steinberg
// dithering in fixed point, pixels unchanged since the previous frame made
// transparent, LZW with an 8-bit minimum code size.

struct GifPalette {
    int bitDepth = 8;
    uint8_t r[256] = {};
    uint8_t g[256] = {};
    uint8_t b[256] = {};
    // k-d tree over the entries: inner node n (1..255) splits on component
    // treeSplitElt[n] (0 red, 1 green, 2 blue) at value treeSplit[n]; its
    // children are 2n and 2n + 1; node 256 + i is the leaf of entry i.
    uint8_t treeSplitElt[256] = {};
    uint8_t treeSplit[256] = {};
};

// Working memory of one frame's steps, kept by the writer from frame to frame
// so that a frame neither allocates nor clears megabytes.
struct GifWorkspace {
    std::vector<uint32_t> pixels;        // the palette's reordered copy of the frame
    std::vector<int32_t> rows;           // the dithering's rows of colours with spread error
    std::vector<uint32_t> nearest;       // nearest-entry cache: a slot filled for an
    uint32_t nearestStamp = 0;           // earlier frame has an older stamp
    std::vector<uint32_t> lzwDictionary; // the LZW strings as a hash table
    std::vector<uint8_t> lzwBytes;       // one frame's packed codes
};

struct GifWriter {
    FILE *f = nullptr;
    // The last frame as written: its colours, with each pixel's palette
    // index in the fourth byte.
    uint8_t *oldImage = nullptr;
    bool firstFrame = true;
    GifWorkspace work;
};

// Creates a file that did not exist, never following a link at its name:
// null (errno set) when anything is already there or creation fails.
FILE *createNewFile(const QString &path);

// Creates the file (as createNewFile) and writes the header with the looping
// extension. False when the file cannot be created (the writer then stays
// closed).
bool gifBegin(GifWriter *writer, const QString &path, uint32_t width, uint32_t height);

// Appends one RGBA frame (width x height x 4 bytes) with an 8-bit dithered
// palette, delay in hundredths of a second; nothing when the GIF is not open.
void gifWriteFrame(GifWriter *writer, const uint8_t *image, uint32_t width, uint32_t height,
                   uint32_t delay);

// Writes the trailer, closes the file and frees the previous frame and the
// working memory.
void gifEnd(GifWriter *writer);

// The steps of one frame, for whoever needs to look inside.
void gifMakePalette(const uint8_t *image, uint32_t width, uint32_t height, int bitDepth,
                    bool dither, GifPalette *palette);
void gifDitherImage(const uint8_t *previous, const uint8_t *image, uint8_t *output,
                    uint32_t width, uint32_t height, const GifPalette *palette);
void gifClosestPaletteColor(const GifPalette *palette, int r, int g, int b, int &bestIndex,
                            int &bestDistance, int treeRoot = 1);
