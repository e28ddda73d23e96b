#!/usr/bin/env python3
"""Checks the paged container of an AC1018/AC1024/AC1027/AC1032 DWG file on its own,
from the published layout of the format: the plain header, both copies of the masked
file header with their CRC-32, the section-map and page-map system pages with their
checksums and sizes, every data page header (unmasked) with its checksums, and that
the page map lists every page at the position the pages follow one another.

Usage: check_ac18_container.py [--strict] FILE.dwg [...]; exit status 0 when every
file passes. --strict adds the choices this library's writer makes where the format
leaves them free (page numbering, fixed header bytes, map page sizes).
"""
import struct
import sys
import zlib


def magic():
    out, s = bytearray(), 1
    for _ in range(256):
        s = (s * 0x343FD + 0x269EC3) & 0xFFFFFFFF
        out.append((s >> 16) & 0xFF)
    return bytes(out)


MAGIC = magic()


def checksum(seed, data):
    a, b = seed & 0xFFFF, seed >> 16
    at = 0
    while at < len(data):
        run = data[at:at + 0x15B0]
        for x in run:
            a += x
            b += a
        a %= 0xFFF1
        b %= 0xFFF1
        at += len(run)
    return (b << 16) | a


def literal_length(src, i):
    b = src[i]
    if b == 0:
        n, i = 0x0F, i + 1
        while src[i] == 0:
            n += 0xFF
            i += 1
        return n + src[i] + 3, i + 1
    if b < 0x10:
        return b + 3, i + 1
    return 0, i


def long_count(src, i):
    b = src[i]
    i += 1
    if b != 0:
        return b, i
    n = 0xFF
    while src[i] == 0:
        n += 0xFF
        i += 1
    return n + src[i], i + 1


def decompress(src, size):
    dst = bytearray()
    n, i = literal_length(src, 0)
    dst += src[i:i + n]
    i += n
    while i < len(src):
        op = src[i]
        i += 1
        if op == 0x11:
            break
        if op < 0x10:
            raise ValueError("unexpected opcode %02X" % op)
        if op < 0x40:
            if op == 0x10 or op == 0x20:
                count, i = long_count(src, i)
                count += 9 if op == 0x10 else 0x21
            else:
                count = (op & 0x0F) + 2 if op < 0x20 else op - 0x1E
            first, second = src[i], src[i + 1]
            i += 2
            offset = (first >> 2) | (second << 6)
            if op < 0x20:
                offset += 0x3FFF
            lits = first & 3
        else:
            count = ((op & 0xF0) >> 4) - 1
            offset = (src[i] << 2) | ((op & 0x0C) >> 2)
            i += 1
            lits = op & 3
        if lits == 0:
            lits, i = literal_length(src, i)
        start = len(dst) - offset - 1
        if start < 0:
            raise ValueError("back reference before the start")
        for k in range(count):
            dst.append(dst[start + k])
        dst += src[i:i + lits]
        i += lits
    if len(dst) != size:
        raise ValueError("decompressed %d bytes, header says %d" % (len(dst), size))
    return bytes(dst)


def system_page(data, at, kind, errors, what):
    head = bytearray(data[at:at + 20])
    t, usize, csize, comp, summed = struct.unpack_from("<5I", head)
    if t != kind:
        errors.append("%s: page type %08X at %#x" % (what, t, at))
        return None
    if comp != 2:
        errors.append("%s: compression type %d" % (what, comp))
    packed = data[at + 20:at + 20 + csize]
    head[16:20] = b"\0\0\0\0"
    if checksum(checksum(0, bytes(head)), packed) != summed:
        errors.append("%s: page checksum differs" % what)
    try:
        return decompress(packed, usize), 20 + csize
    except (ValueError, IndexError) as e:
        errors.append("%s: %s" % (what, e))
        return None


def check(path, strict):
    data = open(path, "rb").read()
    errors = []
    # Choices of this writer that other producers make otherwise (page ids, fixed
    # bytes, padding): checked only when asked.
    layout = errors if strict else []
    version = data[0:6].decode("latin-1")
    if version not in ("AC1018", "AC1024", "AC1027", "AC1032"):
        return ["not a paged-container version: %r" % version]
    if data[0x0C] != 3 or data[0x11] != 0x21 or data[0x0B] != data[0x12]:
        layout.append("plain header fixed bytes differ")
    if struct.unpack_from("<I", data, 0x28)[0] != 0x80:
        errors.append("plain header 0x28 is not 0x80")
    if data[0xEC:0x100] != MAGIC[0xEC:0x100]:
        errors.append("bytes 0xEC..0xFF are not the magic sequence")
    block = bytes(b ^ m for b, m in zip(data[0x80:0x80 + 0x6C], MAGIC))
    if block[:12] != b"AcFssFcAJMB\0":
        return errors + ["file header id missing after unmasking"]
    crc = struct.unpack_from("<I", block, 0x68)[0]
    if zlib.crc32(block[:0x68] + b"\0\0\0\0") & 0xFFFFFFFF != crc:
        errors.append("file header CRC-32 differs")
    last_id, end, second, _, pages, c20, c80, c40, map_id, map_at, smap_id, array = struct.unpack_from(
        "<IQQIIIIIIQII", block, 0x28)
    if (c20, c80, c40) != (0x20, 0x80, 0x40) or not (last_id == pages == map_id == array == smap_id + 1):
        layout.append("file header counts or constants differ")
    if data[second:second + 0x6C] != data[0x80:0x80 + 0x6C] or second + 0x6C != len(data):
        errors.append("second header copy differs or is not at the end")
    page_map = system_page(data, map_at + 0x100, 0x41630E3B, errors, "page map")
    if page_map is None:
        return errors
    entries = [struct.unpack_from("<iI", page_map[0], k) for k in range(0, len(page_map[0]), 8)]
    if len(entries) != pages:
        errors.append("page map lists %d pages, header says %d" % (len(entries), pages))
    if end != map_at + entries[-1][1]:
        errors.append("end-of-pages address differs")
    at = 0x100
    positions = {}
    for number, size in entries:
        if at % 32 != 0:
            errors.append("page %d at %#x is not on 32 bytes" % (number, at))
        positions[number] = at
        at += size
    if entries[-1][1] != (pages * 8 + 31) // 32 * 32:
        layout.append("page map's own size is not the rounded list size")
    section_map = system_page(data, positions[smap_id], 0x4163003B, errors, "section map")
    if section_map is None:
        return errors
    sm = section_map[0]
    if (section_map[1] + 31) // 32 * 32 != dict(entries)[smap_id]:
        layout.append("section map page size is not padded to 32")
    count, two, x7400, zero, count2 = struct.unpack_from("<5I", sm, 0)
    if (two, x7400, zero) != (2, 0x7400, 0) or count != count2:
        layout.append("section map head differs")
    k = 20
    listed = set()
    for _ in range(count):
        total, npages, maxsize, one, compressed, sid, encrypted = struct.unpack_from("<QIIIIII", sm, k)
        name = sm[k + 32:k + 96].rstrip(b"\0").decode("latin-1")
        k += 96
        covered = 0
        for _ in range(npages):
            number, dsize, start = struct.unpack_from("<IIQ", sm, k)
            k += 16
            listed.add(number)
            pos = positions.get(number)
            if pos is None:
                errors.append("%s: page %d not in the page map" % (name, number))
                continue
            mask = 0x4164536B ^ pos
            head = bytearray(struct.pack("<8I", *[v ^ mask for v in struct.unpack_from("<8I", data, pos)]))
            ptype, hsid, stored, length, hstart, hsum, dsum = struct.unpack_from("<IIIIQII", head)
            body = data[pos + 32:pos + 32 + stored]
            if ptype != 0x4163043B or hsid != sid or stored != dsize or hstart != start:
                errors.append("%s: page %d header disagrees with the section map" % (name, number))
            if checksum(0, body) != dsum:
                errors.append("%s: page %d data checksum differs" % (name, number))
            head[24:28] = b"\0\0\0\0"
            if checksum(dsum, bytes(head)) != hsum:
                errors.append("%s: page %d header checksum differs" % (name, number))
            if compressed == 2:
                try:
                    covered = max(covered, start + len(decompress(body, maxsize)))
                except (ValueError, IndexError) as e:
                    errors.append("%s: page %d: %s" % (name, number, e))
            else:
                covered = max(covered, start + stored)
        if covered < min(total, covered + 1) and npages and covered < total - maxsize:
            errors.append("%s: pages cover %d of %d bytes" % (name, covered, total))
    missing = set(n for n, _ in entries) - listed - {smap_id, map_id}
    if missing:
        layout.append("pages in no section: %s" % sorted(missing))
    return errors


def main():
    bad = 0
    args = sys.argv[1:]
    strict = "--strict" in args
    for path in [a for a in args if a != "--strict"]:
        errors = check(path, strict)
        print("%s: %s" % (path, "ok" if not errors else "; ".join(errors)))
        bad += bool(errors)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
