#pragma once
#include <QByteArray>

// The DSA signature of an update in DER: a SEQUENCE of the INTEGERs r and s,
// every length in one byte. The one decoder of both signature checks, the
// full download's and the partial update's signed central directory.
struct DerSignature
{
    // The first check that failed, in the order they run.
    enum Fault { None, Empty, Sequence, RTag, RLength, SOffset, STag, SLength };
    Fault fault = None;
    // The tag and length bytes read for r and s, for the log.
    int rTag = 0;
    int rLength = 0;
    int sTag = 0;
    int sLength = 0;
    // r and s, big-endian, each without the leading zero bytes that make it
    // longer than 20 bytes (DER's sign byte). A value that stays longer is
    // not below q, which the verification refuses.
    QByteArray r;
    QByteArray s;
};

DerSignature decodeDerSignature(const QByteArray &der);
