"""Signed packages.

Header (big-endian): bytes 0-19 the header SHA-1, 64-67 the header length HL,
TLVs from 144 up to HL: type (4), length (4), value, padding to a multiple of
4.  Type 12 holds the signature envelope; its value starts 8 bytes after the
TLV.  The package's content follows the header.

The signature covers the whole package except the envelope's signature TLVs;
for the buffer verification path (operation bit 0x100) the first 56 bytes
count as zeros.  The header SHA-1 is made last: with the zero head it is the
SHA-1 of 4 zero bytes and bytes 56 to the end, otherwise of all bytes from 0;
with two signature TLVs the lower one is left out, with one nothing is."""

import os
import random

from .common import (BuildError, FileSource, Ranges, as_bytes, be, digest_all,
                     signed_pieces)
from .envelope import SIGNED_HASH, envelope
from .signing import sign_fields

HEADER_START = 144
ENVELOPE_TYPE = 12


def ptlv(kind, value, length=None, pad_byte=0):
    head = be(kind, 4) + be(len(value) if length is None else length, 4)
    return head + value + bytes([pad_byte]) * ((-len(value)) % 4)


def signed_envelope_opts(store, signer, second_signer, opts):
    """Envelope options that fit the signers: key type by the key's kind,
    signature field sizes by its modulus."""
    env = dict(opts)
    if signer:
        role = store.role(signer)
        env.setdefault("key_type", role if role in (1, 2, 3) else 1)
        env.setdefault("signature_length", len(store.modulus(signer)))
        env.setdefault("modulus_size", 2 if len(store.modulus(signer)) == 512 else 0)
    if second_signer:
        env["second_signature"] = True
        env.setdefault("second_signature_length", len(store.modulus(second_signer)))
    return env


def signer_for(env, signer, second_signer):
    return [signer if tag == SIGNED_HASH else second_signer for tag, _, _ in env.signatures]


def header_sha1_streams(total, holes):
    """The two header SHA-1 streams: (zero-head form, from-start form)."""
    skip = [min(holes)] if len(holes) == 2 else []
    p1, pieces1 = signed_pieces(total, skip, zero_head=True)
    p2, pieces2 = signed_pieces(total, skip, zero_head=False)
    return (Ranges("sha1", bytes(4), pieces1), Ranges("sha1", b"", pieces2))


def image_manifest(source, holes, zero_head, extra):
    """Independent figures of a finished image, from its bytes."""
    total = source.size
    prefix_z, pieces_z = signed_pieces(total, holes, True) if total >= 56 else (b"", [])
    prefix_p, pieces_p = signed_pieces(total, holes, False)
    sha1_z, sha1_p = header_sha1_streams(total, holes) if total >= 56 else (None, None)
    streams = [Ranges("sha512", prefix_p, pieces_p), Ranges("sha1", b"", [(0, total)]),
               Ranges("md5", b"", [(0, total)])]
    if sha1_z:
        streams += [Ranges("sha512", prefix_z, pieces_z), sha1_z, sha1_p]
    d = digest_all(source, streams)
    m = dict(extra)
    m.update(size=total,
             holes=[[a, n] for a, n in holes],
             digest_sha512_plain=d[0].hex(),
             sha1=d[1].hex(), md5=d[2].hex())
    if sha1_z:
        m.update(digest_sha512_zero_head=d[3].hex(), header_sha1_zero_head=d[4].hex(),
                 header_sha1_from_start=d[5].hex())
    m["digest_sha512"] = m["digest_sha512_zero_head" if zero_head else "digest_sha512_plain"]
    return m


def package(store, out, signer="primary-production", second_signer=None, zero_head=True,
            size=None, payload=None, seed=1, sparse=False, tlvs_before=None, tlvs_after=None,
            envelope_opts=None, header_length=None, header_sha1=None, signature_form="digestinfo",
            envelope_value=None, envelope_tlv_length=None, envelope_type=ENVELOPE_TYPE,
            head_fill=None, **unknown):
    """Writes a signed package to OUT and returns its manifest."""
    if unknown:
        raise BuildError("package: unknown options %s" % ", ".join(sorted(unknown)))
    env = envelope(**signed_envelope_opts(store, signer, second_signer, envelope_opts or {}))
    env_bytes = as_bytes(envelope_value) if envelope_value is not None else bytes(env.data)
    if tlvs_before is None:
        tlvs_before = [[1, "vouchkit-package"], [3, "hex:00000001"]]
    if tlvs_after is None:
        tlvs_after = [[5, "hex:0102030405"]]
    area = bytearray()
    for kind, value in tlvs_before:
        area += ptlv(int(kind), as_bytes(value))
    env_offset = HEADER_START + len(area) + 8
    area += ptlv(envelope_type, env_bytes, envelope_tlv_length)
    for kind, value in tlvs_after:
        area += ptlv(int(kind), as_bytes(value))
    hl = HEADER_START + len(area) if header_length is None else header_length
    head = bytearray(HEADER_START)
    fill = as_bytes(head_fill) if head_fill is not None else b"VOUCHKIT PACKAGE"
    head[20:20 + len(fill)] = fill[:44]
    head[64:68] = be(hl, 4)
    header = bytes(head) + bytes(area)
    if payload is not None:
        body = as_bytes(payload)
    elif size is None:
        body = random.Random(seed).randbytes(1000)
    elif sparse:
        body = None
    else:
        body = random.Random(seed).randbytes(max(0, size - len(header)))
    with open(out, "wb") as f:
        f.write(header)
        if body:
            f.write(body)
        if size is not None:
            if size < len(header):
                raise BuildError("size %d below the header's %d bytes" % (size, len(header)))
            f.truncate(size)
    holes = env.holes(env_offset) if envelope_value is None else []
    source = FileSource(out)
    digest, sigs = sign_fields(store, source, holes, zero_head,
                               signer_for(env, signer, second_signer), signature_form)
    with open(out, "r+b") as f:
        for (tag, off, n), sig in zip(env.signatures, sigs):
            if sig is not None:
                if len(sig) != n:
                    raise BuildError("signature of %d bytes for a %d-byte field" % (len(sig), n))
                f.seek(env_offset + off + 3)
                f.write(sig)
        if header_sha1 is None:
            header_sha1 = "zero-head" if zero_head else "none"
        if header_sha1 != "none":
            zero_form, start_form = header_sha1_streams(source.size, holes)
            stream = {"zero-head": zero_form, "from-start": start_form}[header_sha1]
            f.seek(0)
            f.write(stream.digest(FileSource(out)))
    return image_manifest(FileSource(out), holes, zero_head, {
        "kind": "package", "path": os.path.abspath(out), "zero_head": zero_head,
        "envelope_offset": env_offset, "envelope_length": len(env_bytes), "header_length": hl,
        "signatures": [{"tag": t, "offset": env_offset + off, "length": n, "signer": s}
                       for (t, off, n), s in zip(env.signatures, signer_for(env, signer, second_signer))],
        "signed_digest": digest.hex(), "header_sha1_written": header_sha1,
    })
