"""Byte helpers shared by the format writers: big-endian numbers, the
tag-length-value forms, and hashing of byte ranges of a file or buffer."""

import hashlib
import os



class BuildError(Exception):
    """An artefact that cannot be made as asked."""


U8 = 1
U16 = 2
U32 = 4
U64 = 8


def be(value, width):
    """VALUE as WIDTH big-endian bytes (taken modulo 2**(8*WIDTH))."""
    return (value % (1 << (8 * width))).to_bytes(width, "big")


def le(value, width):
    return (value % (1 << (8 * width))).to_bytes(width, "little")


def as_bytes(value, what="value"):
    """Bytes from bytes, a text (UTF-8), a list of numbers or 'hex:...'."""
    if value is None:
        return None
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, str):
        if value.startswith("hex:"):
            return bytes.fromhex(value[4:])
        return value.encode()
    if isinstance(value, list):
        return bytes(value)
    raise TypeError("%s: cannot make bytes of %r" % (what, value))


def letter(value):
    """A key version given as a letter or a number."""
    if isinstance(value, str):
        return ord(value) if len(value) == 1 else int(value, 0)
    return int(value)


def pad_to(data, multiple, byte):
    extra = (-len(data)) % multiple
    return data + bytes([byte]) * extra


class Ranges:
    """A digest stream over a byte source: an optional prefix, then the
    source's bytes in [start, end) pieces, in order."""

    def __init__(self, algorithm, prefix=b"", pieces=()):
        self.algorithm = algorithm
        self.prefix = prefix
        self.pieces = [(a, b) for a, b in pieces if b > a]

    def digest(self, source):
        h = hashlib.new(self.algorithm)
        h.update(self.prefix)
        for a, b in self.pieces:
            for chunk in source.read_range(a, b):
                h.update(chunk)
        return h.digest()


class FileSource:
    """Reads byte ranges of a file in pieces of at most 4 MiB."""

    CHUNK = 4 << 20

    def __init__(self, path):
        self.path = path
        self.size = os.path.getsize(path)

    def read_range(self, a, b):
        with open(self.path, "rb") as f:
            f.seek(a)
            left = b - a
            while left > 0:
                chunk = f.read(min(left, self.CHUNK))
                if not chunk:
                    raise ValueError("%s ends before %d" % (self.path, b))
                left -= len(chunk)
                yield chunk


class BytesSource:
    def __init__(self, data):
        self.data = data
        self.size = len(data)

    def read_range(self, a, b):
        if b > len(self.data):
            raise ValueError("range past the end")
        yield self.data[a:b]


def digest_all(source, streams):
    """Digests of several Ranges streams in one pass over SOURCE."""
    hashes = []
    for s in streams:
        h = hashlib.new(s.algorithm)
        h.update(s.prefix)
        hashes.append(h)
    if streams:
        end = max((b for s in streams for _, b in s.pieces), default=0)
        pos = 0
        for chunk in source.read_range(0, end):
            c0, c1 = pos, pos + len(chunk)
            for s, h in zip(streams, hashes):
                for a, b in s.pieces:
                    lo, hi = max(a, c0), min(b, c1)
                    if lo < hi:
                        h.update(chunk[lo - c0:hi - c0])
            pos = c1
    return [h.digest() for h in hashes]


def signed_pieces(total, holes, zero_head):
    """The pieces of [0, TOTAL) that a signature covers: everything except
    each hole (offset, length), and from byte 56 on when the head counts as
    56 zero bytes.  Returns (prefix, pieces)."""
    start = 56 if zero_head else 0
    prefix = bytes(56) if zero_head else b""
    pieces = []
    pos = start
    for offset, length in sorted(holes):
        if offset < pos or offset + length > total:
            raise ValueError("signature field at %d+%d does not fit the image" % (offset, length))
        pieces.append((pos, offset))
        pos = offset + length
    pieces.append((pos, total))
    return prefix, pieces


def write_file(path, data):
    tmp = "%s.tmp%d" % (path, os.getpid())
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
