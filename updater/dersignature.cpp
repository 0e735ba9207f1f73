#include "updater/dersignature.h"

namespace {

// Short DER INTEGERs cannot be a DSA value over a 160-bit q.
constexpr int kMinIntegerLength = 16;
constexpr int kDsaValueLength = 20;
// A length byte from 0x80 on starts a long-form length, which this layout
// never uses.
constexpr int kLongForm = 0x80;

void dropSignBytes(QByteArray &value)
{
    while (value.size() > kDsaValueLength && value.at(0) == 0)
        value.remove(0, 1);
}

} // namespace

DerSignature decodeDerSignature(const QByteArray &der)
{
    DerSignature d;
    const qsizetype n = der.size();
    // Bytes past the end read as 0, which every check below refuses.
    const auto at = [&](qsizetype i) { return i >= 0 && i < n ? static_cast<unsigned char>(der.at(i)) : 0; };
    const auto fail = [&d](DerSignature::Fault fault) {
        d.fault = fault;
        return d;
    };

    if (n == 0)
        return fail(DerSignature::Empty);
    if (n < 2 || at(0) != 0x30 || at(1) >= kLongForm || at(1) != n - 2)
        return fail(DerSignature::Sequence);
    d.rTag = at(2);
    if (d.rTag != 0x02)
        return fail(DerSignature::RTag);
    // The sequence's short length keeps n below 130, so a long-form length
    // byte of r or s overruns the text and is refused as a length.
    d.rLength = at(3);
    if (d.rLength < kMinIntegerLength || d.rLength > n - 4)
        return fail(DerSignature::RLength);
    if (d.rLength + 6 > n)
        return fail(DerSignature::SOffset);
    d.sTag = at(4 + d.rLength);
    d.sLength = at(5 + d.rLength);
    if (d.sTag != 0x02)
        return fail(DerSignature::STag);
    // s ends the sequence: nothing may follow it.
    if (d.sLength < kMinIntegerLength || 6 + d.rLength + d.sLength != n)
        return fail(DerSignature::SLength);

    d.r = der.mid(4, d.rLength);
    d.s = der.mid(6 + d.rLength, d.sLength);
    dropSignBytes(d.r);
    dropSignBytes(d.s);
    return d;
}
