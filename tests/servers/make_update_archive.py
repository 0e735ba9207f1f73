#!/usr/bin/env python3
"""Makes a signed update archive for the updater's tests and the benchmark.

make_update_archive.py OUT.zip PRIVATE_KEY.pem SPEC.json
make_update_archive.py --serve
  reads one request a line from standard input, {"out": OUT.zip, "key":
  PRIVATE_KEY.pem, "spec": SPEC}, and answers each with its JSON line (below)
  or {"error": TEXT}: one interpreter, and each key read once, for many
  archives.

SPEC: {"entries": [ENTRY...], "partial": false, "flip": null}
ENTRY: {"name": "dir/file", "text": "content"} or {"name": ..., "hex": "00ff.."}
       or {"name": ..., "size": N, "seed": S} (N pseudo-random bytes)
  optional: "mode": 493 (Unix mode bits), "link": "target" (a symbolic link
  entry), "stored": true (no compression), "nodigest": true (no "SHA1:"
  comment in a partial archive). A name ending in "/" is a folder entry.
partial: true gives every entry the comment "SHA1:" + the hex digest of its
  content, and the archive the comment "CD-SHA1:" + the Base64 DSA signature
  over the central directory and its end record (comment length zero).
cd_signature_lengths: [LR, LS] (partial archives) makes the directory's
  signature one whose r and s take LR and LS bytes as DER integers: the
  nonce is chosen for r, then the time stamp of the first entry (in its
  local and central header; the updater does not read it) for s.
flip: {"entry": NAME} flips one byte of that entry's stored data after
  signing; {"directory": true} one byte of a file name in the central
  directory. (The signature of the whole file is made before the flip.)

Signatures are DSA over SHA-1 with a nonce drawn from the private key and
the digest (an HMAC, as deterministic signing does), so the same archive
always gets the same signature: a test never meets a rare signature by
chance, only the ones it asks for.

Prints one JSON line: {"length", "sha1", "signature" (Base64 DER over the
whole file), "cd_signature" (partial archives: the directory's, as the
comment carries it), "cd_offset", "cd_size", "entries": {NAME: {"offset",
"end"}}}.
"""
import base64
import hashlib
import hmac
import json
import random
import struct
import subprocess
import sys
import zipfile


def content(entry):
    if "text" in entry:
        return entry["text"].encode()
    if "hex" in entry:
        return bytes.fromhex(entry["hex"])
    if "size" in entry:
        rnd = random.Random(entry.get("seed", 0))
        # Half random, half repeated text: compresses like real files do.
        half = entry["size"] // 2
        return rnd.randbytes(half) + (b"vellaro " * (entry["size"] // 8 + 1))[:entry["size"] - half]
    return b""


def der_elements(data):
    """The (tag, content) pairs of a run of DER elements."""
    out, pos = [], 0
    while pos < len(data):
        tag, length = data[pos], data[pos + 1]
        pos += 2
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[pos:pos + count], "big")
            pos += count
        out.append((tag, data[pos:pos + length]))
        pos += length
    return out


KEYS = {}


def load_key(path):
    """(p, q, g, x) of a DSA private key in PEM."""
    if path not in KEYS:
        KEYS[path] = read_key(path)
    return KEYS[path]


def read_key(path):
    der = subprocess.run(["openssl", "pkey", "-in", path, "-outform", "DER"], capture_output=True,
                         check=True).stdout
    # openssl writes a DSA key in DER as the sequence version, p, q, g, y, x.
    fields = der_elements(der_elements(der)[0][1])
    if len(fields) != 6:
        raise SystemExit("%s: not a DSA private key" % path)
    p, q, g, _, x = (int.from_bytes(value, "big") for _, value in fields[1:])
    return p, q, g, x


def der_integer(value):
    body = value.to_bytes(value.bit_length() // 8 + 1, "big")  # room for the sign bit
    return b"\x02" + bytes([len(body)]) + body


def der_signature(r, s):
    body = der_integer(r) + der_integer(s)
    return b"\x30" + bytes([len(body)]) + body


def nonce(key, digest, counter):
    p, q, g, x = key
    mac = hmac.new(x.to_bytes(64, "big"), digest + counter.to_bytes(4, "big"), hashlib.sha512).digest()
    return int.from_bytes(mac, "big") % (q - 1) + 1


def dsa_s(key, k, r, digest):
    p, q, g, x = key
    return pow(k, -1, q) * (int.from_bytes(digest, "big") + x * r) % q


def sign(data, key):
    """Base64 DER DSA signature of data's SHA-1."""
    p, q, g, x = key
    digest = hashlib.sha1(data).digest()
    counter = 0
    while True:
        k = nonce(key, digest, counter)
        r = pow(g, k, p) % q
        s = dsa_s(key, k, r, digest)
        if r and s:
            return base64.b64encode(der_signature(r, s)).decode()
        counter += 1


def integer_length(value):
    return len(der_integer(value)) - 2


def sign_with_lengths(key, r_length, s_length, message):
    """(j, Base64 DER signature of message(j)) whose r and s take the DER
    lengths asked for: a nonce whose r fits, then the first variant j of the
    message whose s fits. Each variant is a new message, so the nonce signs
    one message only."""
    p, q, g, x = key
    first = hashlib.sha1(message(0)).digest()
    for counter in range(1 << 16):
        k = nonce(key, first, counter)
        r = pow(g, k, p) % q
        if r and integer_length(r) == r_length:
            break
    else:
        raise SystemExit("no nonce gives r of %d bytes" % r_length)
    for j in range(MAX_VARIANTS):
        data = message(j)
        s = dsa_s(key, k, r, hashlib.sha1(data).digest())
        if s and integer_length(s) == s_length:
            return j, base64.b64encode(der_signature(r, s)).decode()
    raise SystemExit("no variant gives s of %d bytes" % s_length)


# DOS times of one day at two-second steps.
MAX_VARIANTS = 24 * 60 * 30


def dos_time(j):
    return (j // 1800) << 11 | (j // 30 % 60) << 5 | j % 30


def eocd_index(data):
    return data.rindex(b"PK\x05\x06")


def make(out, key_path, spec):
    """Writes the archive to out; its description (the JSON line's object)."""
    key = load_key(key_path)
    partial = spec.get("partial", False)
    with zipfile.ZipFile(out, "w") as z:
        for entry in spec["entries"]:
            info = zipfile.ZipInfo(entry["name"], date_time=(2026, 12, 14, 10, 0, 0))
            info.create_system = 3
            data = content(entry)
            if entry["name"].endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
            elif "link" in entry:
                info.external_attr = 0o120777 << 16
                data = entry["link"].encode()
            else:
                info.external_attr = (0o100000 | entry.get("mode", 0o644)) << 16
            info.compress_type = zipfile.ZIP_STORED if entry.get("stored") or entry["name"].endswith("/") \
                else zipfile.ZIP_DEFLATED
            if partial and not entry.get("nodigest"):
                info.comment = b"SHA1:" + hashlib.sha1(data).hexdigest().encode()
            z.writestr(info, data)
    with open(out, "rb") as f:
        data = bytearray(f.read())

    eocd = eocd_index(data)
    cd_size, cd_offset = struct.unpack_from("<II", data, eocd + 12)
    cd_signature = None
    if partial:
        def signed(j=None):
            if j is not None:
                local = struct.unpack_from("<I", data, cd_offset + 42)[0]
                struct.pack_into("<H", data, cd_offset + 12, dos_time(j))
                struct.pack_into("<H", data, local + 10, dos_time(j))
            return bytes(data[cd_offset:cd_offset + cd_size]) + bytes(data[eocd:eocd + 20]) + b"\0\0"
        lengths = spec.get("cd_signature_lengths")
        if lengths:
            j, cd_signature = sign_with_lengths(key, lengths[0], lengths[1], signed)
            signed(j)
        else:
            cd_signature = sign(signed(), key)
        comment = b"CD-SHA1:" + cd_signature.encode()
        data = data[:eocd + 20] + struct.pack("<H", len(comment)) + comment

    # Entry spans as the central directory gives them.
    entries = {}
    offsets = []
    pos = cd_offset
    while data[pos:pos + 4] == b"PK\x01\x02":
        n, e, c = struct.unpack_from("<HHH", data, pos + 28)
        local = struct.unpack_from("<I", data, pos + 42)[0]
        name = data[pos + 46:pos + 46 + n].decode("utf-8")
        offsets.append((local, name))
        pos += 46 + n + e + c
    offsets.sort()
    for i, (local, name) in enumerate(offsets):
        end = offsets[i + 1][0] if i + 1 < len(offsets) else cd_offset
        entries[name] = {"offset": local, "end": end}

    whole_signature = sign(bytes(data), key)
    whole_sha1 = hashlib.sha1(bytes(data)).hexdigest()
    flip = spec.get("flip")
    if flip and "entry" in flip:
        span = entries[flip["entry"]]
        n, e = struct.unpack_from("<HH", data, span["offset"] + 26)
        data[span["offset"] + 30 + n + e] ^= 0xFF
    elif flip and flip.get("directory"):
        data[cd_offset + 46] ^= 0x01
    with open(out, "wb") as f:
        f.write(data)
    return {"length": len(data), "sha1": whole_sha1, "signature": whole_signature,
            "cd_signature": cd_signature, "cd_offset": cd_offset, "cd_size": cd_size, "entries": entries}


def serve():
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            request = json.loads(line)
            answer = make(request["out"], request["key"], request["spec"])
        except (Exception, SystemExit) as e:  # told, and the next request still works
            answer = {"error": "%s: %s" % (type(e).__name__, e)}
        print(json.dumps(answer), flush=True)


def main():
    if sys.argv[1:] == ["--serve"]:
        serve()
        return
    out, key_path, spec_path = sys.argv[1:4]
    with open(spec_path) as f:
        spec = json.load(f)
    print(json.dumps(make(out, key_path, spec)))


if __name__ == "__main__":
    main()
