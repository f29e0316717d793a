#!/usr/bin/python3
"""A small KTX 1.1 and KTX 2.0 writer for the tests, written from the published formats.

    ktx_writer.py description.json out.ktx[2]

description (JSON): version (1 or 2), width, height (0: 1D), depth (0: not 3D), layers (0: no array),
faces (1 or 6), levels (the header's count; 0: one level stored, the rest to be generated),
either pixelBytes (bytes of one stored pixel) or block [width, height, bytes], and

  KTX 1: glType, glTypeSize, glFormat, glInternalFormat, glBaseInternalFormat, endian
         ("little" or "big"; big swaps every glTypeSize-byte sample), orientation ("S=r,T=u")
  KTX 2: vkFormat, typeSize, zstd (level: supercompress with Zstandard), scheme (overrides the
         scheme written), dfd {model, transfer} (a basic descriptor block), orientation ("ru")

payload: a file of the images tightly packed, level after level, inside a level layer after
layer, face after face, slice after slice (the order the reader's image keeps); without it the
images are seed-derived noise. Next to the output, <out>.raw gets the tight images in that order.
"""
import json
import random
import struct
import sys

KTX1_ID = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A])
KTX2_ID = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A])


def side(value, level):
    return max(max(value, 1) >> level, 1)


def image_shape(description, level):
    """Stored row bytes (tight), rows per image (height x slices) of one image of level."""
    w, h, d = side(description["width"], level), side(description["height"], level), side(description["depth"], level)
    if "block" in description:
        bw, bh, bb = description["block"]
        return ((w + bw - 1) // bw) * bb, ((h + bh - 1) // bh) * d
    return w * description["pixelBytes"], h * d


def stored_levels(description):
    return max(description["levels"], 1)


def images_per_level(description):
    return max(description["layers"], 1) * description["faces"]


def tight_levels(description):
    """The tight bytes of every level: the payload's or noise."""
    sizes = []
    for level in range(stored_levels(description)):
        row, rows = image_shape(description, level)
        sizes.append(row * rows * images_per_level(description))
    if "payload" in description:
        data = open(description["payload"], "rb").read()
        assert len(data) == sum(sizes), (len(data), sum(sizes))
    else:
        rng = random.Random(description.get("seed", 1))
        data = bytes(rng.getrandbits(8) for _ in range(sum(sizes)))
    out, at = [], 0
    for size in sizes:
        out.append(data[at:at + size])
        at += size
    return out


def pad(data, alignment):
    return data + b"\0" * ((-len(data)) % alignment)


def swap_samples(data, size):
    if size == 2:
        return b"".join(data[i:i + 2][::-1] for i in range(0, len(data), 2))
    if size == 4:
        return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))
    return data


def key_value(key, value, endian):
    body = key.encode() + b"\0" + value
    return pad(struct.pack(endian + "I", len(body)) + body, 4)


def write_ktx1(description, levels):
    endian = ">" if description.get("endian") == "big" else "<"
    swap = endian == ">"
    type_size = description.get("glTypeSize", 1)
    kv = b""
    if "orientation" in description:
        kv += key_value("KTXorientation", description["orientation"].encode() + b"\0", endian)
    kv += key_value("KTXwriter", b"cellgl tests\0", endian)
    header = KTX1_ID + struct.pack(endian + "13I", 0x04030201, description.get("glType", 0), type_size,
                                   description.get("glFormat", 0), description["glInternalFormat"],
                                   description.get("glBaseInternalFormat", 0), description["width"], description["height"],
                                   description["depth"], description["layers"], description["faces"], description["levels"], len(kv))
    out = bytearray(header + kv)
    cube_only = description["faces"] == 6 and description["layers"] == 0
    for level, data in enumerate(levels):
        row, rows = image_shape(description, level)
        count = images_per_level(description)
        image_bytes = row * rows
        images = []
        for i in range(count):
            image = data[i * image_bytes:(i + 1) * image_bytes]
            if "block" not in description:  # rows 4-byte aligned
                image = b"".join(pad(image[r * row:(r + 1) * row], 4) for r in range(rows))
            if swap:
                image = swap_samples(image, type_size)
            images.append(image)
        if cube_only:
            out += struct.pack(endian + "I", len(images[0]))
            for image in images:
                out += pad(image, 4)
        else:
            body = b"".join(images)
            out += struct.pack(endian + "I", len(body)) + pad(body, 4)
    return bytes(out)


def dfd_block(description):
    dfd = description.get("dfd")
    if dfd is None:
        return b""
    # The basic block: vendor 0, type 0, version 2, 24 bytes plus one 16-byte sample.
    block = struct.pack("<IHH4B4B8B", 0, 2, 24 + 16, dfd.get("model", 1), 1, dfd.get("transfer", 1), 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    block += struct.pack("<I4BI I", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF)
    return struct.pack("<I", 4 + len(block)) + block


def write_ktx2(description, levels):
    import zstandard

    count = stored_levels(description)
    dfd = dfd_block(description)
    kv = b""
    if "orientation" in description:
        kv += key_value("KTXorientation", description["orientation"].encode() + b"\0", "<")
    kv += key_value("KTXwriter", b"cellgl tests\0", "<")
    scheme = description.get("scheme", 2 if description.get("zstd") else 0)
    index_end = 80 + 24 * count
    dfd_offset = index_end
    kv_offset = dfd_offset + len(dfd)
    at = kv_offset + len(kv)
    stored = []
    for data in levels:
        stored.append(zstandard.ZstdCompressor(level=3).compress(data) if description.get("zstd") else data)
    # Level data: the smallest level first, each aligned to 8 bytes (the lcm of the formats').
    offsets = [0] * count
    body = bytearray()
    for level in reversed(range(count)):
        pad_bytes = (-(at + len(body))) % 8
        body += b"\0" * pad_bytes
        offsets[level] = at + len(body)
        body += stored[level]
    header = KTX2_ID + struct.pack("<9I", description["vkFormat"], description.get("typeSize", 1), description["width"],
                                   description["height"], description["depth"], description["layers"], description["faces"],
                                   description["levels"], scheme)
    header += struct.pack("<4I2Q", dfd_offset if dfd else 0, len(dfd), kv_offset, len(kv), 0, 0)
    index = b"".join(struct.pack("<3Q", offsets[i], len(stored[i]), len(levels[i])) for i in range(count))
    return header + index + dfd + kv + bytes(body)


def main():
    description = json.load(open(sys.argv[1]))
    description.setdefault("depth", 0)
    description.setdefault("layers", 0)
    description.setdefault("faces", 1)
    levels = tight_levels(description)
    data = write_ktx1(description, levels) if description["version"] == 1 else write_ktx2(description, levels)
    open(sys.argv[2], "wb").write(data)
    open(sys.argv[2] + ".raw", "wb").write(b"".join(levels))


if __name__ == "__main__":
    main()
