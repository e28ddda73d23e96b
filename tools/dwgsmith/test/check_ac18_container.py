#!/usr/bin/env python3
"""Checks the paged container of an AC1018/AC1024/AC1027/AC1032 DWG file on its own,
from the published layout of the format: the plain header, both copies of the masked
file header with their CRC-32, the section-map and page-map system pages with their
checksums and sizes, every data page header (unmasked) with its checksums, and that
the page map lists every page at the position the pages follow one another; then, in
the sections put together from their pages, the envelopes of the header and classes
sections (sentinels, size, CRC-16) and the pages of the handle map.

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


HEADER_SENTINELS = (bytes.fromhex("CF7B1F23FDDE38A95F7C68B84E6D335F"),
                    bytes.fromhex("3084E0DC0221C756A0839747B192CCA0"))
CLASSES_SENTINELS = (bytes.fromhex("8DA1C4B8C4A9F8C5C0DCF45FE7CFB68A"),
                     bytes.fromhex("725E3B473B56073A3F230BA018304975"))


def crc16(data, crc=0xC0C1):
    for x in data:
        crc ^= x
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def check_envelope(name, body, sentinels, version, maintenance, errors, layout):
    """Sentinel, size, the zero word of the later versions, data, CRC-16 of size to
    data, end sentinel and eight zero bytes."""
    if body[:16] != sentinels[0]:
        errors.append("%s: start sentinel differs" % name)
        return
    size = struct.unpack_from("<I", body, 16)[0]
    extra = 4 if version >= "AC1032" or (version >= "AC1024" and maintenance >= 4) else 0
    covered = body[16:20 + extra + size]
    at = 20 + extra + size
    if extra and struct.unpack_from("<I", body, 20)[0] != 0:
        errors.append("%s: the word after the size is not 0" % name)
    if struct.unpack_from("<H", body, at)[0] != crc16(covered):
        errors.append("%s: CRC-16 differs" % name)
    if body[at + 2:at + 18] != sentinels[1]:
        errors.append("%s: end sentinel differs" % name)
    if body[at + 18:at + 26].strip(b"\0"):
        layout.append("%s: the eight bytes after the end sentinel are not zero" % name)


def check_handles(body, errors, layout):
    """Pages of at most 2032 bytes, size and CRC-16 high byte first, the last one empty."""
    at = 0
    while True:
        if at + 2 > len(body):
            errors.append("AcDb:Handles: runs out before the empty page")
            return
        size = (body[at] << 8) | body[at + 1]
        if size < 2 or at + size + 2 > len(body):
            errors.append("AcDb:Handles: page size %d" % size)
            return
        if size > 2032:
            layout.append("AcDb:Handles: page size %d above 2032" % size)
        if (body[at + size] << 8) | body[at + size + 1] != crc16(body[at:at + size]):
            errors.append("AcDb:Handles: page CRC differs at %d" % at)
        at += size + 2
        if size == 2:
            return


def check_sections(sections, version, maintenance, errors, layout):
    if "AcDb:Header" in sections:
        check_envelope("AcDb:Header", sections["AcDb:Header"], HEADER_SENTINELS, version, maintenance, errors, layout)
    if "AcDb:Classes" in sections:
        check_envelope("AcDb:Classes", sections["AcDb:Classes"], CLASSES_SENTINELS, version, maintenance, errors,
                       layout)
    if "AcDb:Handles" in sections:
        check_handles(sections["AcDb:Handles"], errors, layout)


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
    sections = {}
    for _ in range(count):
        total, npages, maxsize, one, compressed, sid, encrypted = struct.unpack_from("<QIIIIII", sm, k)
        name = sm[k + 32:k + 96].rstrip(b"\0").decode("latin-1")
        k += 96
        covered = 0
        whole = bytearray(total)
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
            try:
                plain = decompress(body, maxsize) if compressed == 2 else body
            except (ValueError, IndexError) as e:
                errors.append("%s: page %d: %s" % (name, number, e))
                continue
            covered = max(covered, start + len(plain))
            whole[start:start + len(plain)] = plain[:max(0, total - start)]
        if covered < min(total, covered + 1) and npages and covered < total - maxsize:
            errors.append("%s: pages cover %d of %d bytes" % (name, covered, total))
        sections[name] = bytes(whole)
    check_sections(sections, version, data[0x0B], errors, layout)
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
