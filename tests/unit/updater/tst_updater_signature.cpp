/*
 * Tests the updater's DSA signature path: parsing a Base64 DER signature into r and s, checking an
 * archive digest through FvUpdater, and the result codes of the lower-level verifier. Real
 * signatures come from the openssl command-line tool and a private key in the test data directory.
 * Hand-built short-form DER drives each parse failure, and the log line it produces is compared.
 * initTestCase must run first: it signs the shared data once and makes the untrusted second key
 * that verify_data relies on.
 */
#include "tests/fixtures/logcapture.h"
#include "updatearchive.h"
#include "updater/dsaverify.h"
#include "updater/fvupdater.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kKeyDir = QStringLiteral(VELLARO_SOURCE_DIR "/tests/unit/updater/data");

// Builds a DER INTEGER with a one-byte short-form length, so it only fits values under 128 bytes.
// Leading zeros are kept exactly as given. For example, 20 bytes become 02 14 followed by the
// bytes, 22 bytes in all.
QByteArray derInteger(const QByteArray &value)
{
    return QByteArray(1, 0x02) + char(value.size()) + value;
}

// Same short-form encoding as derInteger, with the SEQUENCE tag 0x30.
QByteArray derSequence(const QByteArray &body)
{
    return QByteArray(1, 0x30) + char(body.size()) + body;
}

// r and s as DER carries them (sign bytes kept); the layout is short-form.
void splitDer(const QByteArray &der, QByteArray &r, QByteArray &s)
{
    // Assumes the layout 30 L 02 lr r 02 ls s. With lr = 21, r is bytes 4..24, the length of s
    // sits at byte 26 and s starts at byte 27.
    const int lr = uchar(der.at(3));
    r = der.mid(4, lr);
    s = der.mid(6 + lr, uchar(der.at(5 + lr)));
}

QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// q of the key this test build trusts, read from the key blob.
QByteArray keyQ()
{
    // The blob is read as three values, each preceded by a two-byte big-endian length. The third
    // value is taken as q.
    const UpdateSigningKey key = updateSigningKey();
    const unsigned char *pos = key.blob;
    QByteArray values[3];
    for (QByteArray &v : values) {
        const int len = (pos[0] << 8) | pos[1];
        v = QByteArray(reinterpret_cast<const char *>(pos + 2), len);
        pos += 2 + len;
    }
    QByteArray q = values[2];
    // Drops leading zero bytes only while q is longer than 20 bytes. A 21-byte q with a sign byte
    // becomes the 20-byte form that the signature integers are compared against.
    while (q.size() > 20 && q.at(0) == 0)
        q.remove(0, 1);
    return q;
}

} // namespace

class TestUpdaterSignature : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void parseFailures_data();
    void parseFailures();
    void parseStripsSignBytesOnlyAboveTwentyBytes_data();
    void parseStripsSignBytesOnlyAboveTwentyBytes();
    void parseLogsTheIntegers();
    void verify_data();
    void verify();
    void verifierResultCodes();

private:
    // DER signature over data by the given private key, made by openssl.
    QByteArray sign(const QByteArray &data, const QString &privateKey);
    // Holds the scratch file written by sign() and the second key. It lives as long as the test
    // object.
    QTemporaryDir m_tmp;
    // The phrase is 21 bytes, so the signed data is 21000 bytes.
    QByteArray m_data;
    // openssl's DER signature over m_data, made with the trusted test key.
    QByteArray m_der;
    // Path to the private key whose signatures must never verify.
    QString m_otherKey;
};

QByteArray TestUpdaterSignature::sign(const QByteArray &data, const QString &privateKey)
{
    const QString in = m_tmp.filePath(QStringLiteral("data.bin"));
    QFile f(in);
    // A failed or short write returns an empty result, which callers catch with their isEmpty
    // checks.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return {};
    f.close();
    QProcess p;
    // Each call overwrites data.bin. The signature comes from stdout as raw DER.
    p.start(QStringLiteral("openssl"), {"dgst", "-sha1", "-sign", privateKey, in});
    // A timeout after 30 seconds or a nonzero exit also yields an empty result.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

void TestUpdaterSignature::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY2(updateSigningKey().size > 0, "the test build carries the test key");
    m_data = QByteArray("update archive bytes ").repeated(1000);
    m_der = sign(m_data, kKeyDir + QStringLiteral("/test_dsa_priv.pem"));
    QVERIFY(!m_der.isEmpty());

    // A second key with other domain parameters, trusted by nobody.
    m_otherKey = UpdateArchive::otherKey(m_tmp.path());
    QVERIFY(!m_otherKey.isEmpty());
}

void TestUpdaterSignature::parseFailures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning");
    // A well-formed body here is two 22-byte integers, 44 bytes in all.
    const QByteArray r20(20, '\x11'), s20(20, '\x22');
    const QString empty = "[FW]: ASN1 parsing failed: Base64 decode returned empty array";
    const QString seq = "[FW]: ASN1 parsing failed: Invalid sequence tag, or length";
    auto b64 = [](const QByteArray &der) { return QString::fromLatin1(der.toBase64()); };
    const QByteArray body = derInteger(r20) + derInteger(s20);

    QTest::newRow("empty text") << QString() << empty;
    // Input with no Base64 characters decodes to nothing, so it gets the same warning as empty
    // text.
    QTest::newRow("no Base64 characters") << "!!!!" << empty;
    QTest::newRow("set instead of sequence") << b64(QByteArray(1, 0x31) + char(body.size()) + body) << seq;
    // The sequence length is 43 against a 44-byte body.
    QTest::newRow("length one short") << b64(QByteArray(1, 0x30) + char(body.size() - 1) + body) << seq;
    // The 0x81 long-form prefix is rejected even when the byte after it is the correct length.
    QTest::newRow("long-form length")
        << b64(QByteArray("\x30\x81", 2) + char(body.size()) + body) << seq;
    QTest::newRow("one byte") << b64(QByteArray(1, 0x30)) << seq;
    // 0x81 equals the length that follows it here, but as a length byte it
    // starts a long form.
    const QByteArray padded =
        derInteger(QByteArray(42, '\0') + r20) + derInteger(QByteArray(43, '\0') + s20);
    // The body is (2 + 62) + (2 + 63) = 129 bytes, so 0x81 is numerically right but must still be
    // treated as a long-form marker.
    QTest::newRow("length 0x81 read as one byte") << b64(QByteArray("\x30\x81", 2) + padded) << seq;
    QTest::newRow("R tag")
        << b64(derSequence(QByteArray(1, 0x03) + char(20) + r20 + derInteger(s20)))
        << "[FW]: ASN1 parsing failed: Invalid R tag, expected 0x02, got \"0x03\"";
    // 15 bytes is rejected, while the 16-byte row in the stripping test parses.
    QTest::newRow("R of 15 bytes") << b64(derSequence(derInteger(QByteArray(15, '\x11')) + derInteger(s20)))
                                   << "[FW]: ASN1 parsing failed: Invalid R length: 15";
    QTest::newRow("R longer than the text")
        << b64(derSequence(QByteArray(1, 0x02) + char(60) + r20 + derInteger(s20)))
        << "[FW]: ASN1 parsing failed: Invalid R length: 60";
    QTest::newRow("ends after R") << b64(derSequence(derInteger(r20)))
                                  << "[FW]: ASN1 parsing failed: S component offset out of bounds";
    QTest::newRow("S tag")
        << b64(derSequence(derInteger(r20) + QByteArray(1, 0x04) + char(20) + s20))
        << "[FW]: ASN1 parsing failed: Invalid S tag, expected 0x02, got \"0x04\"";
    QTest::newRow("S of 15 bytes") << b64(derSequence(derInteger(r20) + derInteger(QByteArray(15, '\x22'))))
                                   << "[FW]: ASN1 parsing failed: Invalid S length: 15";
    QTest::newRow("S cut short")
        << b64(derSequence(derInteger(r20) + QByteArray(1, 0x02) + char(20) + QByteArray(10, '\x22')))
        << "[FW]: ASN1 parsing failed: Invalid S length: 20";
    // A trailing byte after S is reported as a bad S length, so S must end exactly where the
    // sequence ends.
    QTest::newRow("byte after S") << b64(derSequence(body + QByteArray(1, '\0')))
                                  << "[FW]: ASN1 parsing failed: Invalid S length: 20";
}

void TestUpdaterSignature::parseFailures()
{
    QFETCH(QString, text);
    QFETCH(QString, warning);
    LogCapture log;
    QByteArray r("keep"), s("keep");
    QVERIFY(!FvUpdater::parseAsn1DsaSignature(text, r, s));
    // The warning is the last log line, and the first line always echoes the input text.
    QCOMPARE(log.lines().last(), warning);
    QCOMPARE(log.lines().first(), QStringLiteral("[FW]: parseAsn1DsaSignature: base64Signature =  \"%1\"").arg(text));
}

void TestUpdaterSignature::parseStripsSignBytesOnlyAboveTwentyBytes_data()
{
    QTest::addColumn<QByteArray>("rDer");
    QTest::addColumn<QByteArray>("rExpected");
    // The first byte 0x81 has its high bit set, which is why DER needs the zero sign byte in the
    // rows below.
    const QByteArray v20 = QByteArray(1, '\x81') + QByteArray(19, '\x33');
    QTest::newRow("21 bytes with sign byte") << QByteArray(1, 0) + v20 << v20;
    QTest::newRow("22 bytes, two zeros") << QByteArray(2, 0) + v20 << v20;
    QTest::newRow("19 bytes") << QByteArray(19, '\x33') << QByteArray(19, '\x33');
    // Only values longer than 20 bytes are stripped, so this zero survives.
    QTest::newRow("20 bytes with a leading zero kept")
        << QByteArray(1, 0) + QByteArray(19, '\x33') << QByteArray(1, 0) + QByteArray(19, '\x33');
    QTest::newRow("16 bytes") << QByteArray(16, '\x44') << QByteArray(16, '\x44');
}

void TestUpdaterSignature::parseStripsSignBytesOnlyAboveTwentyBytes()
{
    QFETCH(QByteArray, rDer);
    QFETCH(QByteArray, rExpected);
    // s carries a sign byte and is expected back as its 20 bytes of 0x7f.
    const QByteArray s = QByteArray(1, 0) + QByteArray(20, '\x7f');
    QByteArray r1, s1;
    LogCapture log;
    QVERIFY(FvUpdater::parseAsn1DsaSignature(QString::fromLatin1(derSequence(derInteger(rDer) + derInteger(s)).toBase64()), r1, s1));
    QCOMPARE(r1, rExpected);
    QCOMPARE(s1, QByteArray(20, '\x7f'));
}

void TestUpdaterSignature::parseLogsTheIntegers()
{
    const QByteArray r = QByteArray(1, 0) + QByteArray(20, '\xab');
    const QByteArray s = QByteArray(19, '\x0c');
    const QByteArray der = derSequence(derInteger(r) + derInteger(s));
    const QString text = QString::fromLatin1(der.toBase64());
    LogCapture log;
    QByteArray r1, s1;
    QVERIFY(FvUpdater::parseAsn1DsaSignature(text, r1, s1));
    // R is logged at its DER length of 21, then as uppercase hex after stripping to 20 bytes. S at
    // 19 bytes is logged unchanged.
    const QStringList expected = {
        QStringLiteral("[FW]: parseAsn1DsaSignature: base64Signature =  \"%1\"").arg(text),
        QStringLiteral("[FW]: ba =  \"%1\"").arg(QString::fromLatin1(der.toHex())),
        QStringLiteral("[FW]: sigR_info:  \"0x02\" , sigR_len: 21"),
        QStringLiteral("[FW]: sigS_info:  \"0x02\" , sigS_len: 19"),
        QStringLiteral("[FW]: sigR: \"%1\" , len: 20").arg(QString(20, 'A').replace("A", "AB")),
        QStringLiteral("[FW]: sigS: \"%1\" , len: 19").arg(QString(19, 'A').replace("A", "0C")),
    };
    QCOMPARE(log.lines(), expected);
}

void TestUpdaterSignature::verify_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("valid");

    QByteArray r, s;
    splitDer(m_der, r, s);
    auto text = [](const QByteArray &rr, const QByteArray &ss) {
        return QString::fromLatin1(derSequence(derInteger(rr) + derInteger(ss)).toBase64());
    };
    const QString good = QString::fromLatin1(m_der.toBase64());
    QByteArray flipped = m_data;
    // Flips the low bit of one byte in the data, so the digest changes while the signature stays
    // the same.
    flipped[100] = char(flipped[100] ^ 0x01);
    QByteArray sFlipped = s;
    // Flips the low bit of the last byte of s.
    sFlipped[sFlipped.size() - 1] = char(sFlipped.at(sFlipped.size() - 1) ^ 0x01);
    const QByteArray q = keyQ();
    const QByteArray zero20(20, '\0');

    QTest::newRow("openssl signature") << m_data << good << true;
    // A redundant zero on r must still verify, because the parser strips it above 20 bytes.
    QTest::newRow("extra leading zero on r") << m_data << text(QByteArray(1, 0) + r, s) << true;
    QTest::newRow("flipped data byte") << flipped << good << false;
    QTest::newRow("flipped signature byte") << m_data << text(r, sFlipped) << false;
    // q itself is outside the allowed range (0, q). The zero prefix keeps the high bit from making
    // it a negative integer.
    QTest::newRow("r = q") << m_data << text(QByteArray(1, 0) + q, s) << false;
    QTest::newRow("s = q") << m_data << text(r, QByteArray(1, 0) + q) << false;
    QTest::newRow("r = 0") << m_data << text(zero20, s) << false;
    // Dropping the last 8 Base64 characters cuts off part of s.
    QTest::newRow("truncated text") << m_data << good.left(good.size() - 8) << false;
    QTest::newRow("other key") << m_data << QString::fromLatin1(sign(m_data, m_otherKey).toBase64()) << false;
}

void TestUpdaterSignature::verify()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, signature);
    QFETCH(bool, valid);
    LogCapture log;
    // The verifier is given the SHA-1 digest, not the data itself.
    QCOMPARE(FvUpdater::verifyUpdateSignature(sha1(data), signature), valid);
}

// The verifier's own results: 1 only for a match, -1 for r or s outside
// (0, q), 0 for any other mismatch.
void TestUpdaterSignature::verifierResultCodes()
{
    QByteArray r, s;
    splitDer(m_der, r, s);
    const QByteArray digest = sha1(m_data);
    const UpdateSigningKey key = updateSigningKey();
    // r, s and q are handed to the verifier as uppercase hex strings.
    const QByteArray q = keyQ().toHex().toUpper();
    auto run = [&](const QByteArray &rr, const QByteArray &ss, const QByteArray &d) {
        // The digest length is fixed at 20, the size of SHA-1.
        return verifyDsaSignature(d.constData(), 20, key.blob, rr.constData(), ss.constData());
    };
    const QByteArray rHex = r.toHex().toUpper(), sHex = s.toHex().toUpper();
    QCOMPARE(run(rHex, sHex, digest), 1);
    QCOMPARE(run(rHex, sHex, sha1("other data")), 0);
    // A value equal to q is out of range and yields -1, not 0.
    QCOMPARE(run(q, sHex, digest), -1);
    QCOMPARE(run(rHex, q, digest), -1);
    QCOMPARE(run("0", sHex, digest), -1);
    QCOMPARE(run(rHex, "0", digest), -1);
    // A negative value also falls outside (0, q).
    QCOMPARE(run("-1", sHex, digest), -1);
    // Not hexadecimal: the library's "bad value".
    QCOMPARE(run("XYZ", sHex, digest), -3);
}

QTEST_GUILESS_MAIN(TestUpdaterSignature)
#include "tst_updater_signature.moc"
