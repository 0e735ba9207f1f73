#!/usr/bin/env python3
"""Makes a signed update archive for the updater's tests and the benchmark.

make_update_archive.py OUT.zip PRIVATE_KEY.pem SPEC.json

SPEC: {"entries": [ENTRY...], "partial": false, "flip": null}
ENTRY: {"name": "dir/file", "text": "content"} or {"name": ..., "hex": "00ff.."}
       or {"name": ..., "size": N, "seed": S} (N pseudo-random bytes)
  optional: "mode": 493 (Unix mode bits), "link": "target" (a symbolic link
  entry), "stored": true (no compression), "nodigest": true (no "SHA1:"
  comment in a partial archive). A name ending in "/" is a folder entry.
partial: true gives every entry the comment "SHA1:" + the hex digest of its
  content, and the archive the comment "CD-SHA1:" + the Base64 DSA signature
  over the central directory and its end record (comment length zero).
flip: {"entry": NAME} flips one byte of that entry's stored data after
  signing; {"directory": true} one byte of a file name in the central
  directory. (The signature of the whole file is made before the flip.)

Prints one JSON line: {"length", "sha1", "signature" (Base64 DER over the
whole file), "cd_offset", "cd_size", "entries": {NAME: {"offset", "end"}}}.
"""
import base64
import hashlib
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


def sign(data, key):
    out = subprocess.run(["openssl", "dgst", "-sha1", "-sign", key], input=data, capture_output=True, check=True)
    return base64.b64encode(out.stdout).decode()


def eocd_index(data):
    return data.rindex(b"PK\x05\x06")


def main():
    out, key, spec_path = sys.argv[1:4]
    with open(spec_path) as f:
        spec = json.load(f)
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
    if partial:
        signed = bytes(data[cd_offset:cd_offset + cd_size]) + bytes(data[eocd:eocd + 20]) + b"\0\0"
        comment = b"CD-SHA1:" + sign(signed, key).encode()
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
    print(json.dumps({"length": len(data), "sha1": whole_sha1, "signature": whole_signature,
                      "cd_offset": cd_offset, "cd_size": cd_size, "entries": entries}))


if __name__ == "__main__":
    main()
