#pragma once
#include <cstddef>

// DSA verification (FIPS 186) of a digest against a public key blob: y, p, q
// and g one after the other, each a 2-byte big-endian length followed by
// that many bytes of big-endian magnitude. r and s are hexadecimal texts.
// 1: valid; 0: not valid; -1: r or s is zero or not below q; other negative
// values: the big-integer library's error code (-2 out of memory, -3 bad value).
int verifyDsaSignature(const char *digest, unsigned digestLength, const unsigned char *keyBlob,
                       const char *rHex, const char *sHex);

// The update signing key this build trusts (set at build time); size 0
// when the build has none.
struct UpdateSigningKey
{
    const unsigned char *blob;
    std::size_t size;
};
UpdateSigningKey updateSigningKey();
