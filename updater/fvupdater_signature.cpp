// The signature check of downloads: the DER decode of the signature text and
// the whole check against the key this build trusts.
#include "updater/fvupdater.h"

#include "updater/dersignature.h"
#include "updater/dsaverify.h"

#include <QDebug>

namespace {

// Length in bytes of a SHA-1 digest.
constexpr int kDigestLength = 20;

// Two hex digits with a 0x prefix: 2 becomes "0x02".
QString tagText(int byte)
{
    return QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

// Decodes the DER signature and turns each fault into its own warning; R and earlier faults return
// before the tag and length lines are logged, S faults after, so those lines show what was read.
bool FvUpdater::parseAsn1DsaSignature(const QString &base64Signature, QByteArray &sigR, QByteArray &sigS)
{
    qDebug() << "[FW]: parseAsn1DsaSignature: base64Signature = " << base64Signature;
    const QByteArray ba = QByteArray::fromBase64(base64Signature.toLocal8Bit());
    qDebug() << "[FW]: ba = " << ba.toHex();

    const DerSignature d = decodeDerSignature(ba);
    switch (d.fault) {
    case DerSignature::Empty:
        qWarning() << "[FW]: ASN1 parsing failed: Base64 decode returned empty array";
        return false;
    case DerSignature::Sequence:
        qWarning() << "[FW]: ASN1 parsing failed: Invalid sequence tag, or length";
        return false;
    case DerSignature::RTag:
        qWarning() << "[FW]: ASN1 parsing failed: Invalid R tag, expected 0x02, got" << tagText(d.rTag);
        return false;
    case DerSignature::RLength:
        qWarning() << "[FW]: ASN1 parsing failed: Invalid R length:" << d.rLength;
        return false;
    case DerSignature::SOffset:
        qWarning() << "[FW]: ASN1 parsing failed: S component offset out of bounds";
        return false;
    default:
        break;
    }
    qDebug() << "[FW]: sigR_info: " << tagText(d.rTag) << ", sigR_len:" << d.rLength;
    qDebug() << "[FW]: sigS_info: " << tagText(d.sTag) << ", sigS_len:" << d.sLength;
    if (d.fault == DerSignature::STag) {
        qWarning() << "[FW]: ASN1 parsing failed: Invalid S tag, expected 0x02, got" << tagText(d.sTag);
        return false;
    }
    if (d.fault == DerSignature::SLength) {
        qWarning() << "[FW]: ASN1 parsing failed: Invalid S length:" << d.sLength;
        return false;
    }

    // Only reached with no fault, so r and s hold the decoded integers.
    sigR = d.r;
    sigS = d.s;
    qDebug() << "[FW]: sigR:" << sigR.toHex().toUpper() << ", len:" << sigR.size();
    qDebug() << "[FW]: sigS:" << sigS.toHex().toUpper() << ", len:" << sigS.size();
    return true;
}

// Refuses when no key is built in, when the digest is not 20 bytes or when the DER decode fails;
// true only when the DSA check returns exactly 1.
bool FvUpdater::verifyUpdateSignature(const QByteArray &sha1Digest, const QString &base64Signature)
{
    const UpdateSigningKey key = updateSigningKey();
    if (key.size == 0) {
        qWarning() << "[FW]: No update signing key is built into this program; every update signature is refused.";
        return false;
    }
    if (sha1Digest.size() != kDigestLength)
        return false;
    QByteArray r, s;
    if (!parseAsn1DsaSignature(base64Signature, r, s))
        return false;
    // The verifier takes r and s as upper-case hex text.
    const QByteArray rHex = r.toHex().toUpper();
    const QByteArray sHex = s.toHex().toUpper();
    return verifyDsaSignature(sha1Digest.constData(), static_cast<unsigned>(sha1Digest.size()), key.blob,
                              rHex.constData(), sHex.constData())
        == 1;
}
