#!/usr/bin/env python3
"""Fills a card folder with camera-like pairs for the thumbnail benchmark.

  make_card.py MODELS CARD PAIRS

MODELS holds jpeg-N.jpg (a JPEG with an Exif thumbnail and the date taken
"2019:06:01 12:00:00"), preview-N.jpg and thumb-N.rgb for N = 0, 1, ...
Every pair is a JPEG and a raw laid out as a TIFF-based raw is: IFD0 with
an uncompressed 160x120 thumbnail, a SubIFD with the JPEG preview, another
with the raw data, an Exif IFD with the date taken. Each shot has a date
taken of its own, 7 seconds after the one before, over several days.
"""
import glob
import os
import random
import struct
import sys

PLACEHOLDER = b"2019:06:01 12:00:00"
RAW_BYTES = 3_500_000


def ifd(entries, at, extra_at):
    """An IFD at offset at; values longer than 4 bytes go to extra_at on.

    entries: (tag, type, count, value bytes). Returns (ifd bytes, extra bytes).
    """
    body = struct.pack("<H", len(entries))
    extra = b""
    for tag, typ, count, value in sorted(entries):
        if len(value) <= 4:
            body += struct.pack("<HHI", tag, typ, count) + value.ljust(4, b"\0")
        else:
            body += struct.pack("<HHII", tag, typ, count, extra_at + len(extra))
            extra += value + (b"\0" if len(value) % 2 else b"")
    body += struct.pack("<I", 0)
    return body, extra


def long_(v):
    return struct.pack("<I", v)


def short(v):
    return struct.pack("<H", v)


def raw_model(preview, thumb, noise):
    """The raw's bytes with PLACEHOLDER as its dates."""
    date = PLACEHOLDER + b"\0"
    make, model = b"NIKON CORPORATION\0", b"NIKON D750\0"
    # Fixed places: header, IFD0 at 8, its values, the SubIFDs, the Exif
    # IFD, then the thumbnail, the preview and the raw data.
    base = 1024
    thumb_at = 4096
    preview_at = thumb_at + len(thumb)
    raw_at = (preview_at + len(preview) + 4095) // 4096 * 4096
    out = bytearray(raw_at + len(noise))
    out[0:8] = b"II*\0" + long_(8)
    sub0, sub1, exif = base, base + 256, base + 512
    ifd0_entries = [
        (0x00FE, 4, 1, long_(1)), (0x0100, 4, 1, long_(160)), (0x0101, 4, 1, long_(120)),
        (0x0102, 3, 3, short(8) * 3), (0x0103, 3, 1, short(1)), (0x0106, 3, 1, short(2)),
        (0x010F, 2, len(make), make), (0x0110, 2, len(model), model),
        (0x0111, 4, 1, long_(thumb_at)), (0x0115, 3, 1, short(3)), (0x0116, 4, 1, long_(120)),
        (0x0117, 4, 1, long_(len(thumb))), (0x0132, 2, 20, date),
        (0x014A, 4, 2, long_(sub0) + long_(sub1)), (0x8769, 4, 1, long_(exif)),
    ]
    body, extra = ifd(ifd0_entries, 8, 8 + 2 + 12 * len(ifd0_entries) + 4)
    out[8:8 + len(body) + len(extra)] = body + extra
    for at, entries in [
        (sub0, [(0x00FE, 4, 1, long_(1)), (0x0103, 3, 1, short(6)),
                (0x0201, 4, 1, long_(preview_at)), (0x0202, 4, 1, long_(len(preview)))]),
        (sub1, [(0x00FE, 4, 1, long_(0)), (0x0100, 4, 1, long_(6032)),
                (0x0101, 4, 1, long_(4032)), (0x0103, 3, 1, short(34713)),
                (0x0111, 4, 1, long_(raw_at)), (0x0117, 4, 1, long_(len(noise)))]),
        (exif, [(0x9003, 2, 20, date), (0x9004, 2, 20, date)]),
    ]:
        body, extra = ifd(entries, at, at + 2 + 12 * len(entries) + 4)
        out[at:at + len(body) + len(extra)] = body + extra
    out[thumb_at:thumb_at + len(thumb)] = thumb
    out[preview_at:preview_at + len(preview)] = preview
    out[raw_at:] = noise
    return bytes(out)


def main():
    models, card, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = random.Random(19)
    noise = rng.randbytes(RAW_BYTES)
    jpegs, raws = [], []
    for path in sorted(glob.glob(os.path.join(models, "jpeg-*.jpg"))):
        n = path.rsplit("-", 1)[1].split(".")[0]
        jpeg = open(path, "rb").read()
        assert jpeg.count(PLACEHOLDER) >= 1, path
        jpegs.append(jpeg)
        preview = open(os.path.join(models, f"preview-{n}.jpg"), "rb").read()
        thumb = open(os.path.join(models, f"thumb-{n}.rgb"), "rb").read()
        raws.append(raw_model(preview, thumb, noise))
    folder = os.path.join(card, "DCIM", "100NIKON")
    os.makedirs(folder, exist_ok=True)
    t = 1559390400  # 2019-06-01 12:00 UTC
    for i in range(pairs):
        t += 7 if i % 250 else 86400  # a new day every 250 shots
        gm = __import__("time").gmtime(t)
        date = b"%04d:%02d:%02d %02d:%02d:%02d" % gm[:6]
        for ext, model in (("JPG", jpegs[i % len(jpegs)]), ("NEF", raws[i % len(raws)])):
            path = os.path.join(folder, "DSC_%04d.%s" % (i + 1, ext))
            with open(path, "wb") as f:
                f.write(model.replace(PLACEHOLDER, date))
            os.utime(path, (t, t))


if __name__ == "__main__":
    main()
