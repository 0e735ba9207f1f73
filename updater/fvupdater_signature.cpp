// The signature check of downloads: the DER decode of the signature text and
// the whole check against the key this build trusts.
#include "updater/fvupdater.h"

#include "updater/dsaverify.h"

#include <QDebug>

namespace {

// Short DER INTEGERs cannot be a DSA value over a 160-bit q.
constexpr int kMinIntegerLength = 16;
constexpr int kDsaValueLength = 20;

QString tagText(int byte)
{
    return QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

bool FvUpdater::parseAsn1DsaSignature(const QString &base64Signature, QByteArray &sigR, QByteArray &sigS)
{
    qDebug() << "[FW]: parseAsn1DsaSignature: base64Signature = " << base64Signature;
    const QByteArray ba = QByteArray::fromBase64(base64Signature.toLocal8Bit());
    qDebug() << "[FW]: ba = " << ba.toHex();

    const int n = ba.size();
    // Bytes past the end read as 0, which every check below refuses.
    auto at = [&](int i) { return i >= 0 && i < n ? static_cast<unsigned char>(ba.at(i)) : 0; };

    if (n == 0) {
        qWarning() << "[FW]: ASN1 parsing failed: Base64 decode returned empty array";
        return false;
    }
    if (n < 2 || at(0) != 0x30 || at(1) != n - 2) {
        qWarning() << "[FW]: ASN1 parsing failed: Invalid sequence tag, or length";
        return false;
    }
    if (at(2) != 0x02) {
        qWarning() << "[FW]: ASN1 parsing failed: Invalid R tag, expected 0x02, got" << tagText(at(2));
        return false;
    }
    const int lr = at(3);
    if (lr < kMinIntegerLength || lr > n - 4) {
        qWarning() << "[FW]: ASN1 parsing failed: Invalid R length:" << lr;
        return false;
    }
    if (lr + 6 > n) {
        qWarning() << "[FW]: ASN1 parsing failed: S component offset out of bounds";
        return false;
    }
    const int sTag = at(4 + lr);
    const int ls = at(5 + lr);
    qDebug() << "[FW]: sigR_info: " << tagText(at(2)) << ", sigR_len:" << lr;
    qDebug() << "[FW]: sigS_info: " << tagText(sTag) << ", sigS_len:" << ls;
    if (sTag != 0x02) {
        qWarning() << "[FW]: ASN1 parsing failed: Invalid S tag, expected 0x02, got" << tagText(sTag);
        return false;
    }
    if (ls < kMinIntegerLength || 6 + lr + ls > n) {
        qWarning() << "[FW]: ASN1 parsing failed: Invalid S length:" << ls;
        return false;
    }

    sigR = ba.mid(4, lr);
    sigS = ba.mid(6 + lr, ls);
    // DER adds a 0x00 sign byte to values with the top bit set.
    while (sigR.size() > kDsaValueLength && sigR.at(0) == 0)
        sigR.remove(0, 1);
    while (sigS.size() > kDsaValueLength && sigS.at(0) == 0)
        sigS.remove(0, 1);

    qDebug() << "[FW]: sigR:" << sigR.toHex().toUpper() << ", len:" << sigR.size();
    qDebug() << "[FW]: sigS:" << sigS.toHex().toUpper() << ", len:" << sigS.size();
    return true;
}

bool FvUpdater::verifyUpdateSignature(const QByteArray &sha1Digest, const QString &base64Signature)
{
    const UpdateSigningKey key = updateSigningKey();
    if (key.size == 0) {
        qWarning() << "[FW]: No update signing key is built into this program; every update signature is refused.";
        return false;
    }
    if (sha1Digest.size() != kDsaValueLength)
        return false;
    QByteArray r, s;
    if (!parseAsn1DsaSignature(base64Signature, r, s))
        return false;
    const QByteArray rHex = r.toHex().toUpper();
    const QByteArray sHex = s.toHex().toUpper();
    return verifyDsaSignature(sha1Digest.constData(), static_cast<unsigned>(sha1Digest.size()), key.blob,
                              rHex.constData(), sHex.constData())
        == 1;
}
