"""Self test: makes one artefact of every kind, finds each signature again by
walking the artefact's own bytes, recomputes the digest it covers and has
`openssl pkeyutl -verify -pkeyopt digest:sha512` check it; counts the records
of the built-in storages with the record scan."""

import base64
import hashlib
import os
import tempfile

from .common import FileSource, Ranges, signed_pieces
from .others import bootinfo, detached, hovik, key_records, signed_envelope
from .package import package
from .elf import elf32
from .storages import RECORD_COUNTS, SIZES, count_records_v1, write_storages


def envelope_signatures(env, base=0):
    """[(absolute offset of the TLV, value length)] of tags 11 and 13, by a
    walk of the envelope's TLV area."""
    h = int.from_bytes(env[8:12], "big")
    pos, end, found = 12, 12 + h, []
    while pos + 3 <= end and env[pos] != 0xEB:
        tag, n = env[pos], int.from_bytes(env[pos + 1:pos + 3], "big")
        if tag in (11, 13):
            found.append((tag, base + pos, n))
        pos += 3 + n
    return found


def package_envelope(data):
    """(offset, length) of the first type-12 TLV's value of a package."""
    hl = int.from_bytes(data[64:68], "big")
    pos = 144
    while pos + 8 <= hl:
        kind, n = int.from_bytes(data[pos:pos + 4], "big"), int.from_bytes(data[pos + 4:pos + 8], "big")
        if kind == 12:
            return pos + 8, n
        pos += 8 + n + (-n % 4)
    raise ValueError("no envelope")


def v1_records(storage):
    """[(record bytes, signature tag offset or None)] by the record scan."""
    out, pos = [], 0
    while pos < len(storage):
        if storage[pos] != 0xAE:
            pos += 1
            continue
        r = int.from_bytes(storage[pos + 1:pos + 3], "big")
        rec = storage[pos:pos + r + 11]
        p, sig = 7, None
        while p < 7 + r:
            tag, n = rec[p], int.from_bytes(rec[p + 1:p + 3], "big")
            if tag == 0xEB:
                p += 4 - p % 4 if p % 4 else 4
                continue
            if tag == 8:
                sig = p
            p += 3 if tag == 3 else 3 + n
        out.append((rec, sig))
        pos += r + 11
    return out


class Checker:
    def __init__(self, store, flip):
        self.store, self.flip, self.failures, self.lines = store, flip, 0, []

    def report(self, ok, what):
        self.lines.append(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            self.failures += 1

    def signature(self, what, signer, digest, sig):
        if self.flip:
            sig = bytes([sig[0] ^ 0x01]) + sig[1:]
        ok = self.store.verify_digest(signer, digest, sig)
        self.report(ok, "%s: signature by %s %s" % (what, signer, "verifies" if ok else "does not verify"))

    def image(self, what, path, holes_base, env, zero_head, signers):
        src = FileSource(path)
        sigs = envelope_signatures(env, holes_base)
        holes = [(off, 3 + n) for _, off, n in sigs]
        prefix, pieces = signed_pieces(src.size, holes, zero_head)
        digest = Ranges("sha512", prefix, pieces).digest(src)
        with open(path, "rb") as f:
            data = f.read(max(off + 3 + n for _, off, n in sigs))
        for (tag, off, n), signer in zip(sorted(sigs), signers):
            self.signature("%s tag %d" % (what, tag), signer, digest, data[off + 3:off + 3 + n])

    def record(self, what, rec, sig_off, signer="rollover"):
        n = int.from_bytes(rec[sig_off + 1:sig_off + 3], "big")
        spans = rec[:sig_off] + rec[sig_off + 3 + n:]
        self.signature(what, signer, hashlib.sha512(spans).digest(), rec[sig_off + 3:sig_off + 3 + n])


def run(store, flip=False, workdir=None):
    """Returns (status, report lines)."""
    store.ensure()
    c = Checker(store, flip)
    with tempfile.TemporaryDirectory(prefix="vouchkit-selftest", dir=workdir) as d:
        def path(name):
            return os.path.join(d, name)

        write_storages(store, path("storages"))
        for name, size in SIZES.items():
            with open(os.path.join(path("storages"), name), "rb") as f:
                data = f.read()
            c.report(len(data) == size, "%s: %d bytes (want %d)" % (name, len(data), size))
            if name in RECORD_COUNTS:
                n = count_records_v1(data)
                c.report(n == RECORD_COUNTS[name], "%s: %d records (want %d)" % (name, n, RECORD_COUNTS[name]))
                for i, (rec, sig) in enumerate(v1_records(data)):
                    if sig is not None:
                        c.record("%s record %d" % (name, i), rec, sig)
        with open(os.path.join(path("storages"), "base_image_env"), "rb") as f:
            env = f.read()
        (_, off, n), = envelope_signatures(env)
        c.signature("base_image_env", "primary-production", hashlib.sha512(b"").digest(),
                    env[off + 3:off + 3 + n])

        digest = os.urandom(64)
        signed_envelope(store, path("env"), signer="foreign", digest=digest.hex(), key_id=7)
        with open(path("env"), "rb") as f:
            env = f.read()
        (_, off, n), = envelope_signatures(env)
        c.signature("envelope", "foreign", digest, env[off + 3:off + 3 + n])

        for what, opts, signers in [
                ("package with zero head", {"zero_head": True}, ["primary-production"]),
                ("package for the file path", {"zero_head": False, "signer": "primary-special"}, ["primary-special"]),
                ("package with two signatures", {"second_signer": "backup-production",
                                                 "signer": "primary-production"},
                 ["primary-production", "backup-production"]),
                ("package of 4 MiB, sparse", {"size": 4 << 20, "sparse": True}, ["primary-production"])]:
            package(store, path("pkg"), **opts)
            with open(path("pkg"), "rb") as f:
                head = f.read(1 << 16)
            off, length = package_envelope(head)
            c.image(what, path("pkg"), off, head[off:off + length], opts.get("zero_head", True), signers)
            if opts.get("zero_head", True):
                sigs = envelope_signatures(head[off:off + length], off)
                skip = [(min(sigs)[1], 3 + min(sigs)[2])] if len(sigs) == 2 else []
                _, pieces = signed_pieces(os.path.getsize(path("pkg")), skip, True)
                sha1 = Ranges("sha1", bytes(4), pieces).digest(FileSource(path("pkg")))
                c.report(sha1 == head[:20], "%s: header SHA-1 %s" % (what, "matches" if sha1 == head[:20] else "differs"))

        m = elf32(store, path("elf"), signer="backup-special")
        with open(path("elf"), "rb") as f:
            elf = f.read()
        shoff, shnum = int.from_bytes(elf[32:36], "little"), int.from_bytes(elf[48:50], "little")
        notes = [int.from_bytes(elf[shoff + 40 * i + 16:shoff + 40 * i + 20], "little")
                 for i in range(shnum) if int.from_bytes(elf[shoff + 40 * i + 4:shoff + 40 * i + 8], "little") == 7]
        off = notes[0] + 28
        c.report(elf[notes[0] + 12:notes[0] + 27] == b"ORVANE SYSTEMS\0" and off == m["envelope_offset"],
                 "elf: note name and envelope at note + 28")
        c.image("elf", path("elf"), off, elf[off:off + int.from_bytes(elf[notes[0] + 4:notes[0] + 8], "little")],
                False, ["backup-special"])

        hovik(store, path("hovik"), signer="soft-production")
        with open(path("hovik"), "rb") as f:
            pkg = f.read()
        with open(path("hovik") + ".env", "rb") as f:
            env = f.read()
        with open(path("hovik.pair"), "wb") as f:
            f.write(pkg + env)
        c.image("hovik pair", path("hovik.pair"), len(pkg), env, False, ["soft-production"])

        records = key_records(store, path("v2"), version=2,
                              records=[{"key": "primary-production", "start_tag": 0xCE}])
        with open(path("v2"), "rb") as f:
            v2 = f.read()
        c.record("key record v2", v2, records["records"][0]["signature_offset"])

        detached(store, path("sig.b64"), digest=digest.hex(), signer="backup-production")
        with open(path("sig.b64"), "rb") as f:
            c.signature("detached", "backup-production", digest, base64.b64decode(f.read()))

        m = bootinfo(store, path("boot"))
        with open(os.path.join(path("boot"), "gastrelbifo", "pkg_envelope")) as f:
            env = bytes(int(t, 16) for t in f.read().split(" "))
        c.report(env.hex() == m["pkg_envelope"], "bootinfo: hex tokens give back the envelope")
        (_, off, n), = envelope_signatures(env)
        c.signature("bootinfo pkg_envelope", "primary-production", hashlib.sha512(b"").digest(),
                    env[off + 3:off + 3 + n])

        signed_envelope(store, path("ldwm"), ldwm=True, version=[128, 1])
        with open(path("ldwm"), "rb") as f:
            ldwm = f.read()
        c.report(ldwm[:5] == bytes([1, 0, 2, 128, 1]), "ldwm: version 128.1")
    return (1 if c.failures else 0), c.lines
