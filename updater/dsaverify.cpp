/*
 * Verifies a DSA signature with libtommath. The digest becomes h, the key blob gives y, p, q and g
 * in that order, and r and s are read from hexadecimal. Every exit from the do-while(false) block
 * is a break to one cleanup, which frees the work values only if they were set up. A library error
 * wins over any result; otherwise the outcome is -1, 0 or 1.
 */
#include "updater/dsaverify.h"

#include <tommath.h>

namespace {

// Reads one length-prefixed integer of the key blob and advances past it.
mp_err readBlobInteger(mp_int *out, const unsigned char *&pos)
{
    // Two-byte big-endian length: bytes 0x01 0x00 give 256. The blob must hold that many bytes
    // after the prefix.
    const size_t length = (static_cast<size_t>(pos[0]) << 8) | pos[1];
    pos += 2;
    const mp_err err = mp_from_ubin(out, pos, length);
    // pos ends at the next integer's prefix even when the read failed; a failure breaks out before
    // pos is used again.
    pos += length;
    return err;
}

} // namespace

int verifyDsaSignature(const char *digest, unsigned digestLength, const unsigned char *keyBlob,
                       const char *rHex, const char *sHex)
{
    if (!digest || !keyBlob || !rHex || !sHex)
        return MP_VAL;

    mp_int h, y, p, q, g, r, s, w, v, u1, u2;
    mp_err err = mp_init_multi(&h, &y, &p, &q, &g, &r, &s, nullptr);
    if (err != MP_OKAY)
        return err;

    int result = 0;
    // Set only once w, v, u1 and u2 are initialised, so cleanup never clears values that were
    // never set up.
    bool workInit = false;
    const unsigned char *pos = keyBlob;
    do {
        if ((err = mp_from_ubin(&h, reinterpret_cast<const unsigned char *>(digest), digestLength)) != MP_OKAY)
            break;
        if ((err = readBlobInteger(&y, pos)) != MP_OKAY || (err = readBlobInteger(&p, pos)) != MP_OKAY
            || (err = readBlobInteger(&q, pos)) != MP_OKAY || (err = readBlobInteger(&g, pos)) != MP_OKAY)
            break;
        if ((err = mp_read_radix(&r, rHex, 16)) != MP_OKAY || (err = mp_read_radix(&s, sHex, 16)) != MP_OKAY)
            break;
        if ((err = mp_init_multi(&w, &v, &u1, &u2, nullptr)) != MP_OKAY)
            break;
        workInit = true;

        // 0 < r < q and 0 < s < q, or the signature is refused outright.
        if (mp_iszero(&r) || mp_iszero(&s) || mp_isneg(&r) || mp_isneg(&s) || mp_cmp(&r, &q) != MP_LT || mp_cmp(&s, &q) != MP_LT) {
            result = -1;
            break;
        }

        // After the first three steps, u1 and u2 are reused for g^u1 mod p and y^u2 mod p. v
        // becomes their product mod p, reduced mod q.
        if ((err = mp_invmod(&s, &q, &w)) != MP_OKAY          // w = s^-1 mod q
            || (err = mp_mulmod(&h, &w, &q, &u1)) != MP_OKAY  // u1 = H*w mod q
            || (err = mp_mulmod(&r, &w, &q, &u2)) != MP_OKAY  // u2 = r*w mod q
            || (err = mp_exptmod(&g, &u1, &p, &u1)) != MP_OKAY
            || (err = mp_exptmod(&y, &u2, &p, &u2)) != MP_OKAY
            || (err = mp_mulmod(&u1, &u2, &p, &v)) != MP_OKAY
            || (err = mp_mod(&v, &q, &v)) != MP_OKAY)
            break;

        // The signature is valid exactly when v equals r.
        result = mp_cmp(&v, &r) == MP_EQ ? 1 : 0;
    } while (false);

    if (workInit)
        mp_clear_multi(&w, &v, &u1, &u2, nullptr);
    mp_clear_multi(&h, &y, &p, &q, &g, &r, &s, nullptr);
    // The range refusal leaves err at MP_OKAY, so -1 comes back as the result.
    return err != MP_OKAY ? err : result;
}
