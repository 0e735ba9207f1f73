#include "gifwriter.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void putLe16(FILE *f, uint32_t v)
{
    fputc(int(v & 0xff), f);
    fputc(int((v >> 8) & 0xff), f);
}

void swapPixels(uint8_t *image, int a, int b)
{
    uint8_t tmp[4];
    std::memcpy(tmp, image + a * 4, 4);
    std::memcpy(image + a * 4, image + b * 4, 4);
    std::memcpy(image + b * 4, tmp, 4);
}

// Partitions [left, right) around the pivot's component value and returns the
// pivot's final position. Every other value equal to the pivot goes to the
// lower side, so long runs of one value still split near their middle.
int partition(uint8_t *image, int left, int right, int elt, int pivotIndex)
{
    const uint8_t pivotValue = image[pivotIndex * 4 + elt];
    swapPixels(image, pivotIndex, right - 1);
    int store = left;
    bool split = false;
    for (int i = left; i < right - 1; ++i) {
        const uint8_t v = image[i * 4 + elt];
        if (v < pivotValue) {
            swapPixels(image, i, store);
            ++store;
        } else if (v == pivotValue) {
            if (split) {
                swapPixels(image, i, store);
                ++store;
            }
            split = !split;
        }
    }
    swapPixels(image, store, right - 1);
    return store;
}

// Quickselect: afterwards the pixel at neededCenter holds the value a sort on
// the component would put there.
void partitionByMedian(uint8_t *image, int left, int right, int elt, int neededCenter)
{
    while (left < right - 1) {
        const int pivot = partition(image, left, right, elt, left + (right - left) / 2);
        if (pivot > neededCenter)
            right = pivot;
        else if (pivot < neededCenter)
            left = pivot + 1;
        else
            return;
    }
}

void splitPalette(uint8_t *image, int numPixels, int firstElt, int lastElt, int splitElt,
                  int splitDist, int treeNode, bool dither, GifPalette *pal)
{
    if (lastElt <= firstElt || numPixels == 0)
        return;

    if (lastElt == firstElt + 1) {
        // In dither mode the first and last entries take the darkest and
        // brightest colour, so that the extremes can be reproduced.
        const bool darkest = firstElt == 1;
        if (dither && (darkest || firstElt == (1 << pal->bitDepth) - 1)) {
            int c[3];
            for (int k = 0; k < 3; ++k) {
                c[k] = darkest ? 255 : 0;
                for (int i = 0; i < numPixels; ++i)
                    c[k] = darkest ? std::min<int>(c[k], image[i * 4 + k])
                                   : std::max<int>(c[k], image[i * 4 + k]);
            }
            pal->r[firstElt] = uint8_t(c[0]);
            pal->g[firstElt] = uint8_t(c[1]);
            pal->b[firstElt] = uint8_t(c[2]);
            return;
        }
        uint64_t r = 0, g = 0, b = 0;
        for (int i = 0; i < numPixels; ++i) {
            r += image[i * 4 + 0];
            g += image[i * 4 + 1];
            b += image[i * 4 + 2];
        }
        const uint64_t n = uint64_t(numPixels);
        pal->r[firstElt] = uint8_t((r + n / 2) / n);
        pal->g[firstElt] = uint8_t((g + n / 2) / n);
        pal->b[firstElt] = uint8_t((b + n / 2) / n);
        return;
    }

    int minR = 255, maxR = 0, minG = 255, maxG = 0, minB = 255, maxB = 0;
    for (int i = 0; i < numPixels; ++i) {
        const int r = image[i * 4 + 0], g = image[i * 4 + 1], b = image[i * 4 + 2];
        minR = std::min(minR, r);
        maxR = std::max(maxR, r);
        minG = std::min(minG, g);
        maxG = std::max(maxG, g);
        minB = std::min(minB, b);
        maxB = std::max(maxB, b);
    }
    const int rRange = maxR - minR, gRange = maxG - minG, bRange = maxB - minB;
    int splitCom = 1;
    if (bRange > gRange)
        splitCom = 2;
    if (rRange > bRange && rRange > gRange)
        splitCom = 0;

    const int subPixelsA =
        int(int64_t(numPixels) * (splitElt - firstElt) / (lastElt - firstElt));
    const int subPixelsB = numPixels - subPixelsA;

    partitionByMedian(image, 0, numPixels, splitCom, subPixelsA);

    pal->treeSplitElt[treeNode] = uint8_t(splitCom);
    pal->treeSplit[treeNode] = image[subPixelsA * 4 + splitCom];

    splitPalette(image, subPixelsA, firstElt, splitElt, splitElt - splitDist, splitDist / 2,
                 treeNode * 2, dither, pal);
    splitPalette(image + subPixelsA * 4, subPixelsB, splitElt, lastElt, splitElt + splitDist,
                 splitDist / 2, treeNode * 2 + 1, dither, pal);
}

struct BitStatus {
    uint8_t bitIndex = 0;
    uint8_t byte = 0;
    uint32_t chunkIndex = 0;
    uint8_t chunk[256] = {};
};

void writeBit(BitStatus &stat, uint32_t bit)
{
    stat.byte |= uint8_t((bit & 1) << stat.bitIndex);
    ++stat.bitIndex;
    if (stat.bitIndex > 7) {
        stat.chunk[stat.chunkIndex++] = stat.byte;
        stat.bitIndex = 0;
        stat.byte = 0;
    }
}

void writeChunk(FILE *f, BitStatus &stat)
{
    fputc(int(stat.chunkIndex), f);
    fwrite(stat.chunk, 1, stat.chunkIndex, f);
    stat.bitIndex = 0;
    stat.byte = 0;
    stat.chunkIndex = 0;
}

void writeCode(FILE *f, BitStatus &stat, uint32_t code, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        writeBit(stat, code);
        code >>= 1;
        if (stat.chunkIndex == 255)
            writeChunk(f, stat);
    }
}

struct LzwNode {
    uint16_t next[256];
};

void writeLzwImage(FILE *f, const uint8_t *image, uint32_t left, uint32_t top, uint32_t width,
                   uint32_t height, uint32_t delay, const GifPalette *pal)
{
    // Graphic control extension: leave the previous frame in place, index 0
    // is transparent.
    fputc(0x21, f);
    fputc(0xf9, f);
    fputc(0x04, f);
    fputc(0x05, f);
    putLe16(f, delay);
    fputc(0, f);
    fputc(0, f);

    // Image descriptor with a local colour table of 2^bitDepth entries.
    fputc(0x2c, f);
    putLe16(f, left);
    putLe16(f, top);
    putLe16(f, width);
    putLe16(f, height);
    fputc(0x80 + pal->bitDepth - 1, f);

    fputc(0, f);
    fputc(0, f);
    fputc(0, f);
    for (int i = 1; i < (1 << pal->bitDepth); ++i) {
        fputc(pal->r[i], f);
        fputc(pal->g[i], f);
        fputc(pal->b[i], f);
    }

    const int minCodeSize = pal->bitDepth;
    const uint32_t clearCode = 1u << pal->bitDepth;
    fputc(minCodeSize, f);

    std::unique_ptr<LzwNode[]> codetree(new LzwNode[4096]);
    std::memset(codetree.get(), 0, sizeof(LzwNode) * 4096);
    // The links made since the last clear: undoing them is far cheaper than
    // zeroing the whole 2 MB tree each time the dictionary fills up.
    std::vector<uint32_t> links;
    links.reserve(4096);
    int curCode = -1;
    uint32_t codeSize = uint32_t(minCodeSize) + 1;
    uint32_t maxCode = clearCode + 1;

    BitStatus stat;
    writeCode(f, stat, clearCode, codeSize);

    const size_t count = size_t(width) * height;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t nextValue = image[k * 4 + 3];
        if (curCode < 0) {
            curCode = nextValue;
        } else if (codetree[curCode].next[nextValue]) {
            curCode = codetree[curCode].next[nextValue];
        } else {
            writeCode(f, stat, uint32_t(curCode), codeSize);
            codetree[curCode].next[nextValue] = uint16_t(++maxCode);
            links.push_back(uint32_t(curCode) << 8 | nextValue);
            if (maxCode >= (1u << codeSize))
                ++codeSize;
            if (maxCode == 4095) {
                // The dictionary is full: start over.
                writeCode(f, stat, clearCode, codeSize);
                for (const uint32_t link : links)
                    codetree[link >> 8].next[link & 0xff] = 0;
                links.clear();
                codeSize = uint32_t(minCodeSize) + 1;
                maxCode = clearCode + 1;
            }
            curCode = nextValue;
        }
    }

    writeCode(f, stat, uint32_t(curCode), codeSize);
    writeCode(f, stat, clearCode, codeSize);
    writeCode(f, stat, clearCode + 1, uint32_t(minCodeSize) + 1);

    while (stat.bitIndex)
        writeBit(stat, 0);
    if (stat.chunkIndex)
        writeChunk(f, stat);
    fputc(0, f);
}

} // namespace

void gifMakePalette(const uint8_t *image, uint32_t width, uint32_t height, int bitDepth,
                    bool dither, GifPalette *palette)
{
    *palette = GifPalette{};
    palette->bitDepth = bitDepth;

    // The split reorders pixels, so it works on a copy.
    const size_t bytes = size_t(width) * height * 4;
    std::vector<uint8_t> copy(image, image + bytes);

    const int lastElt = 1 << bitDepth;
    const int splitElt = lastElt / 2;
    const int splitDist = splitElt / 2;
    splitPalette(copy.data(), int(width * height), 1, lastElt, splitElt, splitDist, 1, dither,
                 palette);

    // Node of entries 0 and 1: everything goes to entry 1, entry 0 stays the
    // transparent black.
    palette->treeSplitElt[lastElt / 2] = 0;
    palette->treeSplit[lastElt / 2] = 0;
    palette->r[0] = palette->g[0] = palette->b[0] = 0;
}

void gifClosestPaletteColor(const GifPalette *pal, int r, int g, int b, int &bestIndex,
                            int &bestDistance, int treeRoot)
{
    const int leaves = 1 << pal->bitDepth;
    if (treeRoot > leaves - 1) {
        const int index = treeRoot - leaves;
        if (index == 0)
            return;
        const int distance =
            std::abs(r - pal->r[index]) + std::abs(g - pal->g[index]) + std::abs(b - pal->b[index]);
        if (distance < bestDistance) {
            bestIndex = index;
            bestDistance = distance;
        }
        return;
    }

    const int comps[3] = {r, g, b};
    const int splitComp = comps[pal->treeSplitElt[treeRoot]];
    const int splitPos = pal->treeSplit[treeRoot];
    if (splitPos > splitComp) {
        gifClosestPaletteColor(pal, r, g, b, bestIndex, bestDistance, treeRoot * 2);
        if (bestDistance > splitPos - splitComp)
            gifClosestPaletteColor(pal, r, g, b, bestIndex, bestDistance, treeRoot * 2 + 1);
    } else {
        gifClosestPaletteColor(pal, r, g, b, bestIndex, bestDistance, treeRoot * 2 + 1);
        if (bestDistance > splitComp - splitPos)
            gifClosestPaletteColor(pal, r, g, b, bestIndex, bestDistance, treeRoot * 2);
    }
}

void gifDitherImage(const uint8_t *previous, const uint8_t *image, uint8_t *output,
                    uint32_t width, uint32_t height, const GifPalette *pal)
{
    const size_t numPixels = size_t(width) * height;

    // Colours in 8.8 fixed point, so the spread error keeps its fractions.
    std::vector<int32_t> quant(numPixels * 4);
    for (size_t i = 0; i < numPixels * 4; ++i)
        quant[i] = int32_t(image[i]) * 256;

    auto spread = [&](size_t index, const int32_t err[3], int weight) {
        if (index >= numPixels)
            return;
        int32_t *px = &quant[index * 4];
        for (int c = 0; c < 3; ++c) {
            const int32_t share = err[c] * weight / 16;
            px[c] += std::max(share, -px[c]);
        }
    };

    // The nearest entry depends only on the colour: neighbouring pixels of a
    // picture repeat colours, so a cache saves most tree walks. The spread
    // error pushes many colours past 255 (never below 0): they are cached
    // too, up to 1023.
    constexpr int kCacheBits = 17;
    std::vector<uint32_t> cacheKey(size_t(1) << kCacheBits, 0);
    std::vector<uint8_t> cacheIndex(size_t(1) << kCacheBits);
    auto closest = [&](int r, int g, int b) {
        int bestIndex = 0;
        int bestDistance = 1000000;
        if ((r | g | b) & ~0x3ff) {
            gifClosestPaletteColor(pal, r, g, b, bestIndex, bestDistance);
            return bestIndex;
        }
        const uint32_t key = uint32_t(r) << 20 | uint32_t(g) << 10 | uint32_t(b);
        const uint32_t slot = (key * 2654435761u) >> (32 - kCacheBits);
        if (cacheKey[slot] == key + 1)
            return int(cacheIndex[slot]);
        gifClosestPaletteColor(pal, r, g, b, bestIndex, bestDistance);
        cacheKey[slot] = key + 1;
        cacheIndex[slot] = uint8_t(bestIndex);
        return bestIndex;
    };

    for (uint32_t yy = 0; yy < height; ++yy) {
        for (uint32_t xx = 0; xx < width; ++xx) {
            const size_t k = size_t(yy) * width + xx;
            int32_t *nextPix = &quant[k * 4];
            const int32_t rr = (nextPix[0] + 127) / 256;
            const int32_t gg = (nextPix[1] + 127) / 256;
            const int32_t bb = (nextPix[2] + 127) / 256;

            if (previous && previous[k * 4] == rr && previous[k * 4 + 1] == gg &&
                previous[k * 4 + 2] == bb) {
                nextPix[0] = rr;
                nextPix[1] = gg;
                nextPix[2] = bb;
                nextPix[3] = 0;
                continue;
            }

            const int bestIndex = closest(rr, gg, bb);

            const int32_t err[3] = {nextPix[0] - int32_t(pal->r[bestIndex]) * 256,
                                    nextPix[1] - int32_t(pal->g[bestIndex]) * 256,
                                    nextPix[2] - int32_t(pal->b[bestIndex]) * 256};
            nextPix[0] = pal->r[bestIndex];
            nextPix[1] = pal->g[bestIndex];
            nextPix[2] = pal->b[bestIndex];
            nextPix[3] = bestIndex;

            // Neighbours by linear index: at a row's end they wrap to the
            // next row.
            const size_t below = size_t(yy + 1) * width + xx;
            spread(k + 1, err, 7);
            spread(below - 1, err, 3);
            spread(below, err, 5);
            spread(below + 1, err, 1);
        }
    }

    for (size_t i = 0; i < numPixels * 4; ++i)
        output[i] = uint8_t(quant[i] & 0xff);
}

FILE *createNewFile(const QString &path)
{
    // O_EXCL also refuses a symbolic link at the name, dangling or not.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

bool gifBegin(GifWriter *writer, const QString &path, uint32_t width, uint32_t height)
{
    writer->f = createNewFile(path);
    if (!writer->f)
        return false;

    writer->firstFrame = true;
    writer->oldImage = static_cast<uint8_t *>(std::malloc(size_t(width) * height * 4));
    if (!writer->oldImage) {
        std::fclose(writer->f);
        writer->f = nullptr;
        return false;
    }

    FILE *f = writer->f;
    std::fputs("GIF89a", f);
    putLe16(f, width);
    putLe16(f, height);
    fputc(0xf0, f); // global colour table of 2 entries, 8-bit colour resolution
    fputc(0, f);    // background colour index
    fputc(0, f);    // pixel aspect ratio
    for (int i = 0; i < 6; ++i)
        fputc(0, f); // two black entries

    // Loop for ever.
    fputc(0x21, f);
    fputc(0xff, f);
    fputc(11, f);
    std::fputs("NETSCAPE2.0", f);
    fputc(3, f);
    fputc(1, f);
    fputc(0, f);
    fputc(0, f);
    fputc(0, f);
    return true;
}

void gifWriteFrame(GifWriter *writer, const uint8_t *image, uint32_t width, uint32_t height,
                   uint32_t delay)
{
    if (!writer->f)
        return;

    const uint8_t *previous = writer->firstFrame ? nullptr : writer->oldImage;
    writer->firstFrame = false;

    GifPalette pal;
    // Every pixel takes part, changed or not.
    gifMakePalette(image, width, height, 8, true, &pal);
    gifDitherImage(previous, image, writer->oldImage, width, height, &pal);
    writeLzwImage(writer->f, writer->oldImage, 0, 0, width, height, delay, &pal);
}

void gifEnd(GifWriter *writer)
{
    if (!writer->f)
        return;
    fputc(0x3b, writer->f);
    std::fclose(writer->f);
    std::free(writer->oldImage);
    writer->f = nullptr;
    writer->oldImage = nullptr;
}
