#include "gifwriter.h"

#include <QFile>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void putLe16(FILE *f, uint32_t v)
{
    fputc(int(v & 0xff), f);
    fputc(int((v >> 8) & 0xff), f);
}

// Pixels of the palette's working copy are RGBA read as little-endian words:
// red in the low byte, the component c at bit 8 * c.
static_assert(std::endian::native == std::endian::little);

inline uint32_t component(uint32_t pixel, int shift)
{
    return (pixel >> shift) & 0xff;
}

// Partitions [left, right) around the pivot's component value and returns the
// pivot's final position. Every other value equal to the pivot goes to the
// lower side, so long runs of one value still split near their middle.
//
// The pixels are swapped one by one as they are met, a pixel sent to the lower
// side changing places with the first one not sent. A pixel is only looked
// at before anything moves it, so which pixels go down can be found for a
// block of 64 at once; only those then take part in a swap.
template <int shift>
int partition(uint32_t *px, int left, int right, int pivotIndex)
{
    const uint32_t pivotValue = component(px[pivotIndex], shift);
    std::swap(px[pivotIndex], px[right - 1]);
    const int end = right - 1;
    int store = left;
    bool split = false;
    int i = left;
#if defined(__SSE2__)
    const __m128i pivot = _mm_set1_epi32(int(pivotValue));
    const __m128i byteMask = _mm_set1_epi32(0xff);
    for (; i + 64 <= end; i += 64) {
        uint64_t less = 0, equal = 0;
        for (int j = 0; j < 64; j += 4) {
            const __m128i v = _mm_and_si128(
                _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(px + i + j)), shift),
                byteMask);
            less |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(v, pivot)))) << j;
            equal |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, pivot)))) << j;
        }
        // Bit j of odd: an odd count of equal values up to j. An equal value
        // goes down when the toggle is set before it.
        uint64_t odd = equal;
        odd ^= odd << 1;
        odd ^= odd << 2;
        odd ^= odd << 4;
        odd ^= odd << 8;
        odd ^= odd << 16;
        odd ^= odd << 32;
        uint64_t down = less | (equal & (split ? odd : ~odd));
        split ^= (odd >> 63) != 0;
        while (down) {
            const int k = i + __builtin_ctzll(down);
            down &= down - 1;
            std::swap(px[k], px[store]);
            ++store;
        }
    }
#endif
    for (; i < end; ++i) {
        const uint32_t v = component(px[i], shift);
        if (v < pivotValue) {
            std::swap(px[i], px[store]);
            ++store;
        } else if (v == pivotValue) {
            if (split) {
                std::swap(px[i], px[store]);
                ++store;
            }
            split = !split;
        }
    }
    std::swap(px[store], px[end]);
    return store;
}

// Quickselect: afterwards the pixel at neededCenter holds the value a sort on
// the component would put there.
template <int shift>
void partitionByMedian(uint32_t *px, int left, int right, int neededCenter)
{
    while (left < right - 1) {
        const int pivot = partition<shift>(px, left, right, left + (right - left) / 2);
        if (pivot > neededCenter)
            right = pivot;
        else if (pivot < neededCenter)
            left = pivot + 1;
        else
            return;
    }
}

// Per-byte minimum and maximum over the pixels: bytes 0 to 2 of the results
// are those of red, green and blue.
void componentRange(const uint32_t *px, int numPixels, uint32_t &lowest, uint32_t &highest)
{
    int i = 0;
#if defined(__SSE2__)
    __m128i lo = _mm_set1_epi8(char(0xff));
    __m128i hi = _mm_setzero_si128();
    for (; i + 4 <= numPixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + i));
        lo = _mm_min_epu8(lo, v);
        hi = _mm_max_epu8(hi, v);
    }
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 8));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 4));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 8));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 4));
    uint32_t mn = uint32_t(_mm_cvtsi128_si32(lo));
    uint32_t mx = uint32_t(_mm_cvtsi128_si32(hi));
#else
    uint32_t mn = 0xffffffffu, mx = 0;
#endif
    for (; i < numPixels; ++i) {
        uint32_t nmn = 0, nmx = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t v = component(px[i], shift);
            nmn |= std::min(component(mn, shift), v) << shift;
            nmx |= std::max(component(mx, shift), v) << shift;
        }
        mn = nmn;
        mx = nmx;
    }
    lowest = mn;
    highest = mx;
}

void splitPalette(uint32_t *px, int numPixels, int firstElt, int lastElt, int splitElt,
                  int splitDist, int treeNode, bool dither, GifPalette *pal)
{
    if (lastElt <= firstElt || numPixels == 0)
        return;

    if (lastElt == firstElt + 1) {
        // In dither mode the first and last entries take the darkest and
        // brightest colour, so that the extremes can be reproduced.
        const bool darkest = firstElt == 1;
        if (dither && (darkest || firstElt == (1 << pal->bitDepth) - 1)) {
            uint32_t lowest, highest;
            componentRange(px, numPixels, lowest, highest);
            const uint32_t c = darkest ? lowest : highest;
            pal->r[firstElt] = uint8_t(component(c, 0));
            pal->g[firstElt] = uint8_t(component(c, 8));
            pal->b[firstElt] = uint8_t(component(c, 16));
            return;
        }
        uint64_t r = 0, g = 0, b = 0;
        for (int i = 0; i < numPixels; ++i) {
            r += component(px[i], 0);
            g += component(px[i], 8);
            b += component(px[i], 16);
        }
        const uint64_t n = uint64_t(numPixels);
        pal->r[firstElt] = uint8_t((r + n / 2) / n);
        pal->g[firstElt] = uint8_t((g + n / 2) / n);
        pal->b[firstElt] = uint8_t((b + n / 2) / n);
        return;
    }

    uint32_t lowest, highest;
    componentRange(px, numPixels, lowest, highest);
    const int rRange = int(component(highest, 0)) - int(component(lowest, 0));
    const int gRange = int(component(highest, 8)) - int(component(lowest, 8));
    const int bRange = int(component(highest, 16)) - int(component(lowest, 16));
    int splitCom = 1;
    if (bRange > gRange)
        splitCom = 2;
    if (rRange > bRange && rRange > gRange)
        splitCom = 0;

    const int subPixelsA =
        int(int64_t(numPixels) * (splitElt - firstElt) / (lastElt - firstElt));
    const int subPixelsB = numPixels - subPixelsA;

    // The component as a constant keeps the extraction in the hot loop cheap.
    if (splitCom == 0)
        partitionByMedian<0>(px, 0, numPixels, subPixelsA);
    else if (splitCom == 1)
        partitionByMedian<8>(px, 0, numPixels, subPixelsA);
    else
        partitionByMedian<16>(px, 0, numPixels, subPixelsA);

    pal->treeSplitElt[treeNode] = uint8_t(splitCom);
    pal->treeSplit[treeNode] = uint8_t(component(px[subPixelsA], splitCom * 8));

    splitPalette(px, subPixelsA, firstElt, splitElt, splitElt - splitDist, splitDist / 2,
                 treeNode * 2, dither, pal);
    splitPalette(px + subPixelsA, subPixelsB, splitElt, lastElt, splitElt + splitDist,
                 splitDist / 2, treeNode * 2 + 1, dither, pal);
}

// LZW codes packed least significant bit first.
class CodeWriter {
public:
    explicit CodeWriter(uint8_t *out) : out(out) {}
    void put(uint32_t code, uint32_t length)
    {
        bits |= uint64_t(code & ((1u << length) - 1)) << count;
        count += length;
        while (count >= 8) {
            *out++ = uint8_t(bits);
            bits >>= 8;
            count -= 8;
        }
    }
    // Pads the last byte with zero bits; returns the end of the bytes.
    uint8_t *finish()
    {
        if (count)
            *out++ = uint8_t(bits);
        bits = 0;
        count = 0;
        return out;
    }

private:
    uint8_t *out;
    uint64_t bits = 0;
    uint32_t count = 0;
};

void writeLzwImage(FILE *f, const uint8_t *image, uint32_t left, uint32_t top, uint32_t width,
                   uint32_t height, uint32_t delay, const GifPalette *pal, GifWorkspace &work)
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

    // The dictionary maps a code and the next index to the code of the
    // longer string. It never holds more than 4096 codes, so an open hash
    // table of 8192 words (the link in the high 20 bits, the code in the low
    // 12; 0 is free) stays in the first-level cache, unlike a table of 256
    // children for every code.
    constexpr uint32_t kSlots = 8192;
    std::vector<uint32_t> &dictionary = work.lzwDictionary;
    dictionary.assign(kSlots, 0);
    auto clearDictionary = [&] { std::fill(dictionary.begin(), dictionary.end(), 0u); };

    const size_t count = size_t(width) * height;
    // At most one code of 12 bits per pixel, plus the clear and end codes.
    work.lzwBytes.resize(count * 2 + 16);
    CodeWriter codes(work.lzwBytes.data());

    int curCode = -1;
    uint32_t codeSize = uint32_t(minCodeSize) + 1;
    uint32_t maxCode = clearCode + 1;
    codes.put(clearCode, codeSize);

    for (size_t k = 0; k < count; ++k) {
        const uint8_t nextValue = image[k * 4 + 3];
        if (curCode < 0) {
            curCode = nextValue;
            continue;
        }
        const uint32_t link = uint32_t(curCode) << 8 | nextValue;
        uint32_t slot = (link * 2654435761u) >> 19;
        while (dictionary[slot] && dictionary[slot] >> 12 != link)
            slot = (slot + 1) & (kSlots - 1);
        if (dictionary[slot]) {
            curCode = int(dictionary[slot] & 0xfff);
        } else {
            codes.put(uint32_t(curCode), codeSize);
            dictionary[slot] = link << 12 | ++maxCode;
            if (maxCode >= (1u << codeSize))
                ++codeSize;
            if (maxCode == 4095) {
                // The dictionary is full: start over.
                codes.put(clearCode, codeSize);
                clearDictionary();
                codeSize = uint32_t(minCodeSize) + 1;
                maxCode = clearCode + 1;
            }
            curCode = nextValue;
        }
    }
    codes.put(uint32_t(curCode), codeSize);
    codes.put(clearCode, codeSize);
    codes.put(clearCode + 1, uint32_t(minCodeSize) + 1);
    const uint8_t *end = codes.finish();

    // Sub-blocks of at most 255 bytes, then the block terminator.
    for (const uint8_t *p = work.lzwBytes.data(); p < end;) {
        const size_t n = std::min<size_t>(255, size_t(end - p));
        fputc(int(n), f);
        fwrite(p, 1, n, f);
        p += n;
    }
    fputc(0, f);
}

// Nearest palette entry by the k-d tree, depth first with the nearer child
// first; a far child is visited only while the best distance is still above
// its distance from the split. The far children wait on a stack, so the
// visiting order (and with it the choice among equally near entries) is that
// of the plain recursive walk.
void nearestEntry(const GifPalette *pal, int r, int g, int b, int &bestIndex, int &bestDistance,
                  int node)
{
    const int leaves = 1 << pal->bitDepth;
    const int comps[3] = {r, g, b};
    int farNode[32];
    int farGap[32];
    int depth = 0;
    for (;;) {
        while (node < leaves) {
            const int c = comps[pal->treeSplitElt[node]];
            const int v = pal->treeSplit[node];
            if (v > c) {
                farNode[depth] = node * 2 + 1;
                farGap[depth++] = v - c;
                node *= 2;
            } else {
                farNode[depth] = node * 2;
                farGap[depth++] = c - v;
                node = node * 2 + 1;
            }
        }
        const int index = node - leaves;
        if (index != 0) {
            const int distance = std::abs(r - pal->r[index]) + std::abs(g - pal->g[index]) +
                                 std::abs(b - pal->b[index]);
            if (distance < bestDistance) {
                bestIndex = index;
                bestDistance = distance;
            }
        }
        for (;;) {
            if (depth == 0)
                return;
            --depth;
            if (bestDistance > farGap[depth]) {
                node = farNode[depth];
                break;
            }
        }
    }
}

void makePalette(const uint8_t *image, uint32_t width, uint32_t height, int bitDepth, bool dither,
                 GifPalette *palette, GifWorkspace &work)
{
    *palette = GifPalette{};
    palette->bitDepth = bitDepth;

    // The split reorders pixels, so it works on a copy.
    const size_t count = size_t(width) * height;
    work.pixels.resize(count);
    std::memcpy(work.pixels.data(), image, count * 4);

    const int lastElt = 1 << bitDepth;
    const int splitElt = lastElt / 2;
    const int splitDist = splitElt / 2;
    splitPalette(work.pixels.data(), int(count), 1, lastElt, splitElt, splitDist, 1, dither,
                 palette);

    // Node of entries 0 and 1: everything goes to entry 1, entry 0 stays the
    // transparent black.
    palette->treeSplitElt[lastElt / 2] = 0;
    palette->treeSplit[lastElt / 2] = 0;
    palette->r[0] = palette->g[0] = palette->b[0] = 0;
}

// When every entry lies on its own side of each split above it (true
// whenever no part of the tree went without pixels), the walk finds an entry
// at the least distance, and among several the first it reaches: measuring
// all entries at once and breaking ties by that order gives the same index
// without the walk's unpredictable branches.
class FlatSearch {
public:
    explicit FlatSearch(const GifPalette *pal) : pal(pal)
    {
        usable = pal->bitDepth == 8 && entriesOnTheirSides();
        for (int i = 0; i < 256; ++i) {
            r[i] = pal->r[i];
            g[i] = pal->g[i];
            b[i] = pal->b[i];
        }
        // Entry 0 is never chosen: put it beyond any colour searched for
        // (at most 1023 per component).
        r[0] = g[0] = b[0] = 2047;
    }
    bool isUsable() const { return usable; }

    // For components 0 to 1023.
    int nearest(int cr, int cg, int cb) const
    {
        alignas(16) int16_t dist[256];
        int best;
#if defined(__SSE2__)
        const __m128i vr = _mm_set1_epi16(int16_t(cr));
        const __m128i vg = _mm_set1_epi16(int16_t(cg));
        const __m128i vb = _mm_set1_epi16(int16_t(cb));
        const __m128i zero = _mm_setzero_si128();
        auto absDiff = [&](const int16_t *p, __m128i v) {
            const __m128i d = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(p)), v);
            return _mm_max_epi16(d, _mm_sub_epi16(zero, d));
        };
        __m128i low = _mm_set1_epi16(0x7fff);
        for (int i = 0; i < 256; i += 8) {
            const __m128i d = _mm_add_epi16(_mm_add_epi16(absDiff(r + i, vr), absDiff(g + i, vg)),
                                            absDiff(b + i, vb));
            _mm_store_si128(reinterpret_cast<__m128i *>(dist + i), d);
            low = _mm_min_epi16(low, d);
        }
        low = _mm_min_epi16(low, _mm_srli_si128(low, 8));
        low = _mm_min_epi16(low, _mm_srli_si128(low, 4));
        low = _mm_min_epi16(low, _mm_srli_si128(low, 2));
        best = int16_t(_mm_cvtsi128_si32(low));
        const __m128i target = _mm_set1_epi16(int16_t(best));
        int found = -1;
        for (int i = 0; i < 256; i += 8) {
            unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(dist + i)), target)));
            while (mask) {
                const int index = i + __builtin_ctz(mask) / 2;
                mask &= mask - 1;
                mask &= mask - 1;
                if (found < 0 || reachedFirst(index, found, cr, cg, cb))
                    found = index;
            }
        }
        return found;
#else
        best = 0x7fff;
        for (int i = 0; i < 256; ++i) {
            dist[i] = int16_t(std::abs(cr - r[i]) + std::abs(cg - g[i]) + std::abs(cb - b[i]));
            best = std::min<int>(best, dist[i]);
        }
        int found = -1;
        for (int i = 0; i < 256; ++i)
            if (dist[i] == best && (found < 0 || reachedFirst(i, found, cr, cg, cb)))
                found = i;
        return found;
#endif
    }

private:
    // Whether the walk reaches entry i before entry j: at the node where
    // their paths part it takes the nearer side first.
    bool reachedFirst(int i, int j, int cr, int cg, int cb) const
    {
        const unsigned a = 256u + unsigned(i), other = 256u + unsigned(j);
        const int k = 31 - __builtin_clz(a ^ other);
        const unsigned node = a >> (k + 1);
        const int comps[3] = {cr, cg, cb};
        const int c = comps[pal->treeSplitElt[node]];
        const unsigned nearSide = pal->treeSplit[node] > c ? 0u : 1u;
        return ((a >> k) & 1u) == nearSide;
    }

    bool entriesOnTheirSides() const
    {
        const uint8_t *comps[3] = {pal->r, pal->g, pal->b};
        for (int node = 1; node < 256; ++node) {
            const int depth = 31 - __builtin_clz(unsigned(node));
            const int span = 1 << (8 - depth); // leaves below the node
            const int first = (node << (8 - depth)) - 256;
            const uint8_t *c = comps[pal->treeSplitElt[node]];
            const int v = pal->treeSplit[node];
            for (int i = std::max(first, 1); i < first + span; ++i)
                if (i < first + span / 2 ? c[i] > v : c[i] < v)
                    return false;
        }
        return true;
    }

    const GifPalette *pal;
    bool usable;
    alignas(16) int16_t r[256];
    alignas(16) int16_t g[256];
    alignas(16) int16_t b[256];
};

// The nearest entry depends only on the colour: neighbouring pixels of a
// picture repeat colours, so a cache saves most searches. The spread error
// pushes many colours past 255 (never below 0): they are cached too, up to
// 1023. A slot holds the stamp of the frame that filled it, the low bits of
// the colour's hash (which with the slot number give back the colour) and the
// entry.
constexpr int kNearestBits = 16; // 256 KB: stays in the core's own cache
constexpr int kTagBits = 32 - kNearestBits;
constexpr uint32_t kMaxStamp = (1u << (32 - 8 - kTagBits)) - 1;

class NearestCache {
public:
    NearestCache(const GifPalette *pal, GifWorkspace &work) : pal(pal), flat(pal)
    {
        if (work.nearest.empty() || work.nearestStamp >= kMaxStamp) {
            work.nearest.assign(size_t(1) << kNearestBits, 0);
            work.nearestStamp = 0;
        }
        stamp = ++work.nearestStamp;
        table = work.nearest.data();
    }
    int operator()(int r, int g, int b)
    {
        int bestIndex = 0;
        int bestDistance = 1000000;
        if ((r | g | b) & ~0x3ff) {
            nearestEntry(pal, r, g, b, bestIndex, bestDistance, 1);
            return bestIndex;
        }
        const uint32_t key = uint32_t(r) << 20 | uint32_t(g) << 10 | uint32_t(b);
        // Flat areas give the same colour many pixels in a row.
        if (key == lastKey)
            return lastIndex;
        lastKey = key;
        const uint32_t hash = key * 2654435761u;
        uint32_t &slot = table[hash >> kTagBits];
        const uint32_t tag = stamp << kTagBits | (hash & ((1u << kTagBits) - 1));
        if (slot >> 8 == tag) {
            lastIndex = int(slot & 0xff);
            return lastIndex;
        }
        if (flat.isUsable())
            bestIndex = flat.nearest(r, g, b);
        else
            nearestEntry(pal, r, g, b, bestIndex, bestDistance, 1);
        slot = tag << 8 | uint32_t(bestIndex);
        lastIndex = bestIndex;
        return bestIndex;
    }

private:
    const GifPalette *pal;
    FlatSearch flat;
    uint32_t *table;
    uint32_t stamp;
    uint32_t lastKey = ~0u;
    int lastIndex = 0;
};

void ditherImage(const uint8_t *previous, const uint8_t *image, uint8_t *output, uint32_t width,
                 uint32_t height, const GifPalette *pal, GifWorkspace &work)
{
    const size_t numPixels = size_t(width) * height;
    const size_t w = width;
    NearestCache closest(pal, work);

    // Colours in 8.8 fixed point, so the spread error keeps its fractions.
    // The error only reaches the next row, so only a window is kept: the
    // current row, the next one and the first pixel after it (pixels by
    // linear index: at a row's end the neighbours wrap to the next row).
    // Slots past the picture's end take error that is never used.
    std::vector<int32_t> &rows = work.rows;
    rows.assign((2 * w + 2) * 4, 0);
    int32_t *win = rows.data();
    auto load = [&](size_t from, size_t to, size_t linear) {
        for (size_t off = from; off <= to; ++off, ++linear)
            for (int c = 0; c < 3; ++c)
                win[off * 4 + c] = linear < numPixels ? int32_t(image[linear * 4 + c]) * 256 : 0;
    };
    load(0, 2 * w, 0);

    auto spread = [](int32_t *px, const int32_t err[3], int weight) {
        for (int c = 0; c < 3; ++c) {
            const int32_t share = err[c] * weight / 16;
            px[c] += std::max(share, -px[c]);
        }
    };

    for (uint32_t yy = 0; yy < height; ++yy) {
        const size_t rowStart = size_t(yy) * w;
        for (size_t xx = 0; xx < w; ++xx) {
            const size_t k = rowStart + xx;
            int32_t *nextPix = win + xx * 4;
            uint8_t *out = output + k * 4;
            const int32_t rr = (nextPix[0] + 127) / 256;
            const int32_t gg = (nextPix[1] + 127) / 256;
            const int32_t bb = (nextPix[2] + 127) / 256;

            if (previous && previous[k * 4] == rr && previous[k * 4 + 1] == gg &&
                previous[k * 4 + 2] == bb) {
                out[0] = uint8_t(rr);
                out[1] = uint8_t(gg);
                out[2] = uint8_t(bb);
                out[3] = 0;
                continue;
            }

            const int bestIndex = closest(rr, gg, bb);

            const int32_t err[3] = {nextPix[0] - int32_t(pal->r[bestIndex]) * 256,
                                    nextPix[1] - int32_t(pal->g[bestIndex]) * 256,
                                    nextPix[2] - int32_t(pal->b[bestIndex]) * 256};
            out[0] = pal->r[bestIndex];
            out[1] = pal->g[bestIndex];
            out[2] = pal->b[bestIndex];
            out[3] = uint8_t(bestIndex);

            int32_t *below = win + (w + xx) * 4;
            spread(nextPix + 4, err, 7);
            spread(below - 4, err, 3);
            spread(below, err, 5);
            spread(below + 4, err, 1);
            if (w == 1) {
                // One pixel wide: the lower-left neighbour is the pixel
                // itself, already written, so its share lands on top of the
                // entry's colour.
                int32_t own[3] = {pal->r[bestIndex], pal->g[bestIndex], pal->b[bestIndex]};
                spread(own, err, 3);
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t(own[c] & 0xff);
            }
        }
        // Slide the window down one row.
        std::memmove(win, win + w * 4, (w + 1) * 4 * sizeof(int32_t));
        load(w + 1, 2 * w, rowStart + 2 * w + 1);
    }
}

} // namespace

void gifMakePalette(const uint8_t *image, uint32_t width, uint32_t height, int bitDepth,
                    bool dither, GifPalette *palette)
{
    GifWorkspace work;
    makePalette(image, width, height, bitDepth, dither, palette, work);
}

void gifClosestPaletteColor(const GifPalette *pal, int r, int g, int b, int &bestIndex,
                            int &bestDistance, int treeRoot)
{
    nearestEntry(pal, r, g, b, bestIndex, bestDistance, treeRoot);
}

void gifDitherImage(const uint8_t *previous, const uint8_t *image, uint8_t *output,
                    uint32_t width, uint32_t height, const GifPalette *pal)
{
    GifWorkspace work;
    ditherImage(previous, image, output, width, height, pal, work);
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
    makePalette(image, width, height, 8, true, &pal, writer->work);
    ditherImage(previous, image, writer->oldImage, width, height, &pal, writer->work);
    writeLzwImage(writer->f, writer->oldImage, 0, 0, width, height, delay, &pal, writer->work);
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
    writer->work = GifWorkspace{};
}
