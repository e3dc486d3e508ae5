#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into OUT/<target>/: the members of the test fixtures in each
entry's input layout (see fuzz/entries/*.cpp), and small hand-made inputs. Usage: make_seeds.py OUT"""
import io
import os
import struct
import sys
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
METHOD_INDEX = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6, 8: 7, 9: 8, 12: 9, 99: 10}


def fixture_archives():
    for folder in ("legacy", "zip"):
        directory = os.path.join(FIXTURES, folder)
        for name in sorted(os.listdir(directory)):
            if name.endswith(".zip"):
                yield os.path.join(directory, name)


def members(path):
    """(info, raw member data as stored) for every member of the archive."""
    with open(path, "rb") as f:
        data = f.read()
    archive = zipfile.ZipFile(io.BytesIO(data))
    for info in archive.infolist():
        offset = info.header_offset
        name_length, extra_length = struct.unpack("<HH", data[offset + 26:offset + 30])
        start = offset + 30 + name_length + extra_length
        yield info, data[start:start + info.compress_size]


def decoder_input(info, raw, flags=None):
    size = min(info.file_size, 256 * 1024)
    flags = info.flag_bits if flags is None else flags
    return bytes([0, flags & 0xFF]) + struct.pack("<I", size)[:3] + bytes([0]) + raw


def raw_deflate(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def small_zip(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, text, method in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            archive.writestr(info, text)
    return out.getvalue()


def main():
    out = sys.argv[1]
    seeds = {}

    def add(target, data):
        seeds.setdefault(target, []).append(data)

    text = b"The quick brown fox jumps over the lazy dog. " * 40
    for target in ("inflate", "inflate64"):
        for level_data in (text, bytes(range(256)) * 8, b"a" * 5000):
            add(target, bytes([0, 0]) + struct.pack("<I", len(level_data))[:3] + bytes([0]) + raw_deflate(level_data))
        add(target, bytes([1, 0, 10, 0, 0, 0]) + b"\x01\x0a\x00\xf5\xff" + b"0123456789")  # stored block, 1-byte reads

    for path in fixture_archives():
        with open(path, "rb") as f:
            add("zip_archive", f.read())
        for info, raw in members(path):
            if len(raw) > 64 * 1024:
                continue
            method = info.compress_type
            if method == 9:
                add("inflate64", decoder_input(info, raw))
            elif method == 8:
                add("inflate", decoder_input(info, raw))
            elif method == 1:
                add("unshrink", decoder_input(info, raw))
            elif 2 <= method <= 5:
                add("unreduce", decoder_input(info, raw, method - 2))
            elif method == 6:
                add("explode", decoder_input(info, raw))
            if method in METHOD_INDEX:
                add("zip_member", bytes([METHOD_INDEX[method], info.flag_bits & 0xFF]) +
                    struct.pack("<II", info.file_size, info.CRC) + raw)

    add("zip_archive", small_zip([("../escape.txt", b"out", 8), ("/abs/path.txt", b"abs", 0),
                                  ("dir\\back\\slash.txt", b"bs", 0), ("a/./b/../c.txt", b"c", 8),
                                  ("dir/", b"", 0)]))

    for url in (b"http://user:pass@host.example:8080/dir/sub/doc.zip?x=1&y=2#frag", b"http://h/",
                b"https://h.example/a\\b\\c.zip", b"/relative/path?q", b"doc.zip", b"http://[::1]:80/x",
                b"ftp://h:notaport/", b"http://h/dir/../x/./y", b"mailto:x@y"):
        add("uri", url)
    for base, new in ((b"/a/b/", b"../c/d.zip"), (b"/a/", b"/abs/"), (b"/", b"../../x"), (b"a//b", b"c//d/")):
        add("merge_path", base + b"\0" + new)
    for date in (b"Sun, 06 Nov 1994 08:49:37 GMT", b"Sunday, 06-Nov-94 08:49:37 GMT", b"Sun Nov  6 08:49:37 1994",
                 b"Tue, 08 Dec 2026 16:35:02 +0800", b"Thu, 01-Jan-1970 00:00:00 -1200", b"99 Foo 99999 99:99:99"):
        add("http_date", b"\x00\x00\x00\x00" + date)
    add("header_list", b"\x1eContent-Type: text/plain\r\nSet-Cookie: a=b;\r\n  path=/\r\nX:\ty\r\n\0"
        b"Set-Cookie\0c=d, e=f, \"quoted, value\" g\0Content-Type\0\0Location\0http://h/x y z")
    add("cookies", b"host.example\nsid=abc; path=/; domain=.host.example; expires=Sun, 06 Nov 2044 08:49:37 GMT\n"
        b"2v=1; Version=1; Port=\"80,8080\"; Path=/dir\nsecure=1; secure\nhttp://www.host.example/dir/doc")
    for line in (b"\x00prog.exe \"http://h/u.zip\" \"C:\\Program Files\\App\" u.zip App.exe C:\\Temp \"Cap tion\"",
                 b"\x01prog \"\xb9\xa4\xbe\xdf\" \xd5\\\" x\"y\"z \"\" tail", b"\x00a \"unterminated", b"\x01\xff"):
        add("command_line", line)
    bodies = (
        b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
        b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext\r\nhello\r\n0\r\nTrailer: x\r\n\r\n",
        b"HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nuntil the end",
        b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 302 Found\r\nLocation: /other.zip\r\nContent-Length: 0\r\n\r\n"
        b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nSet-Cookie: a=b\r\n\r\nok",
        b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n"
        b"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
        b"HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found",
    )
    for body in bodies:
        add("http_response", b"\xff\x07" + body)
        add("http_response", b"\x03\x01" + body)
    def part(first, last, total=b"100"):
        return (b"--SEP\r\nContent-Type: application/zip\r\nContent-Range: bytes %d-%d/" % (first, last) + total +
                b"\r\n\r\n" + b"x" * (last - first + 1) + b"\r\n")
    for parts in (part(0, 9) + part(50, 59) + part(90, 99) + b"--SEP--\r\n", part(90, 99) + part(0, 9) + b"--SEP--",
                  part(0, 9, b"101") + b"--SEP--\r\n", part(0, 9)[:40]):
        add("byte_ranges", b"\xff" + b"HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; "
            b"boundary=SEP\r\nContent-Length: %d\r\n\r\n" % len(parts) + parts)
        add("byte_ranges", b"\x02" + b"HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; "
            b"boundary=\"SEP\"\r\n\r\n" + parts)
    add("byte_ranges", b"\xff" + b"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 50-59/100\r\n"
        b"Content-Length: 10\r\n\r\n" + b"y" * 10)
    for name, mask in ((b"README.TXT", b"*.txt"), (b"data", b"*."), (b"dir/sub/x.c", b"d*/*?.?"),
                       (b"aaaaaaaaaaaaaaaaaaab", b"*a*a*a*a*a*a*b"), (b"x", b"?*?")):
        add("mask", name + b"\0" + mask)

    # Journals of the installation the install_journal entry sets up: a swap half made, one committed, and one
    # that names the files beside the extract directory.
    def journal(records):
        text = b"updater install journal 1\n"
        for record in records:
            line = b" ".join(record)
            text += line + b" %08x\n" % zlib.crc32(line)
        return text
    swap = [(b"D", b"lib"), (b"S", b"lib/~unzip0.tmp", b"lib/data.bin"), (b"B", b"VERSION", b"~update0.old"),
            (b"N", b"lib/~unzip0.tmp", b"lib/data.bin")]
    add("install_journal", journal(swap))
    add("install_journal", journal(swap + [(b"C",)]))
    add("install_journal", journal([(b"B", b"../VERSION", b"../~update0.old"), (b"S", b"../~unzip0.tmp", b"x")]))

    for target, inputs in seeds.items():
        directory = os.path.join(out, target)
        os.makedirs(directory, exist_ok=True)
        for number, data in enumerate(inputs):
            with open(os.path.join(directory, "seed-%03d" % number), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
