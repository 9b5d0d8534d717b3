"""Key records, version 1 (start tag 0xAE) and version 2 (0xBE, 0xCE).

Version 1: AE | R (2) | AB 12 34 CD | R bytes of TLVs | BE EF CA FE.  TLVs:
1 key type, 2 signature algorithm, 3 key info (container of 4 modulus and
5 exponent), 6 key version, 7 product name, 8 key signature; pad 0xEB from the
record-relative offset to a multiple of 4.

Version 2: CE|BE | R | magic | key ID (8) | TLVs | end magic.  TLVs: 1 env
version (2), 2 usage (2), 3 and 4 timestamps (8), 5 key format (1), 6 payload
(container of 17 key type, 18 key algorithm, 19 key info (container of 20
modulus and 21 exponent), 22 key version, 23 product name), 7 key signature
(256, 0xCE only); pad 0xED.

The key signature is RSASSA-PKCS1-v1_5 with SHA-512 by the rollover key over
span 1 (record start to the signature TLV's tag byte) followed by span 2 (the
byte after the signature value to the end of the record)."""

import hashlib

from .common import BuildError, as_bytes, be, letter
from .envelope import tlv

START_MAGIC = 0xAB1234CD
END_MAGIC = 0xBEEFCAFE


class Record:
    def __init__(self, data, signature_field):
        self.data = bytearray(data)
        self.signature_field = signature_field  # (offset of tag byte, value length) or None

    def spans(self):
        off, n = self.signature_field
        return bytes(self.data[:off]) + bytes(self.data[off + 3 + n:])

    def signature(self):
        off, n = self.signature_field
        return bytes(self.data[off + 3:off + 3 + n])


def _exponent_bytes(e, opts):
    if opts.get("exponent") is not None:
        return as_bytes(opts["exponent"], "exponent")
    return be(e, int(opts.get("exponent_length", 3)))


def _layout(parts, order):
    """PARTS {tag: bytes} in ORDER (then the rest by tag); returns
    (bytes, {tag: offset within})."""
    out = bytearray()
    offsets = {}
    done = set()
    for tag in list(order) + sorted(parts):
        if tag in parts and tag not in done:
            done.add(tag)
            for piece in parts[tag]:
                offsets.setdefault(tag, len(out))
                out += piece
    return bytes(out), offsets


def _faulted(parts, opts, prefix=""):
    """Omitted, repeated, overridden and extra TLVs of one level."""
    for tag in opts.get(prefix + "omit", []):
        parts.pop(int(tag), None)
    for tag in opts.get(prefix + "duplicate", []):
        if int(tag) in parts:
            parts[int(tag)] = parts[int(tag)] * 2
    for tag, value in opts.get(prefix + "extra", []):
        parts.setdefault(int(tag), []).append(tlv(int(tag), as_bytes(value)))
    return parts


def _frame(start_tag, area_after_head, head_extra, opts, pad_byte, head_size):
    """Start tag, R, magic, HEAD_EXTRA, the TLV area with its padding, end
    magic.  Returns the record bytes."""
    body = bytearray(area_after_head)
    pad = opts.get("pad")
    if pad is None:
        body += bytes([pad_byte]) * ((-(head_size + len(body))) % 4)
    else:
        body += as_bytes(pad, "pad")
    r = opts.get("R", len(body))
    magic = 0 if opts.get("revoked") else opts.get("start_magic", START_MAGIC)
    data = bytes([start_tag]) + be(r, 2) + be(magic, 4) + head_extra + bytes(body)
    data += be(opts.get("end_magic", END_MAGIC), 4)
    return data


def _finish(store, data, sig_area_offset, head_size, sign, opts):
    """The record with its signature TLV (at SIG_AREA_OFFSET in the TLV
    area, if any) located and, unless a signature was given, signed over
    span 1 and span 2."""
    if sig_area_offset is None:
        return Record(data, None)
    off = head_size + sig_area_offset
    rec = Record(data, (off, int.from_bytes(data[off + 1:off + 3], "big")))
    if not sign or opts.get("signature") is not None:
        return rec
    signer = opts.get("signer", "rollover")
    sig = store.sign_digest(signer, hashlib.sha512(rec.spans()).digest(),
                            opts.get("signature_form", "digestinfo"))
    n = rec.signature_field[1]
    if len(sig) != n:
        raise BuildError("signer %s gives %d-byte signatures, the field holds %d" % (signer, len(sig), n))
    rec.data[off + 3:off + 3 + n] = sig
    return rec


def _key_material(store, opts):
    key = opts.get("key")
    if opts.get("modulus") is not None:
        modulus, e = as_bytes(opts["modulus"]), int(opts.get("e", 65537))
    elif key:
        modulus, e = store.public(key)
    else:
        raise BuildError("a key record needs key=NAME or modulus=")
    role = store.role(key) if key else 1
    return modulus, e, role


def key_record_v1(store, **opts):
    """Options: key (name) or modulus (+ e); key_type (default: the key's
    kind); sig_alg; exponent (bytes) or exponent_length (3 or 4);
    key_version; product_name; sign (default: not for key type 3), signer
    (default rollover), signature_form, signature_length; start_tag,
    start_magic, revoked, end_magic, R; order, key_info_order; omit,
    duplicate, extra [[tag, value]], key_info_extra; lengths {tag: L},
    values {tag: value}, key_info_length; pad (bytes), pad_byte."""
    modulus, e, role = _key_material(store, opts)
    key_type = int(opts.get("key_type", role if role in (1, 2, 3) else 1))
    lengths = {int(k): v for k, v in opts.get("lengths", {}).items()}
    values = {int(k): as_bytes(v) for k, v in opts.get("values", {}).items()}

    def item(tag, value):
        return [tlv(tag, values.get(tag, value), lengths.get(tag))]

    inner = _faulted({4: item(4, modulus), 5: item(5, _exponent_bytes(e, opts))},
                     opts, "key_info_")
    inner_bytes, _ = _layout(inner, [int(t) for t in opts.get("key_info_order", [4, 5])])
    sign = opts.get("sign", key_type != 3)
    sig_length = int(opts.get("signature_length", 256))
    parts = {
        1: item(1, bytes([key_type])),
        2: item(2, bytes([opts.get("sig_alg", 1)])),
        3: [tlv(3, b"", opts.get("key_info_length", len(inner_bytes))) + inner_bytes],
        6: item(6, bytes([letter(opts.get("key_version", "A"))])),
        7: item(7, as_bytes(opts.get("product_name", "EVANTR"))),
    }
    if sign or opts.get("signature") is not None:
        parts[8] = item(8, as_bytes(opts.get("signature")) or bytes(sig_length))
    parts = _faulted(parts, opts)
    area, offsets = _layout(parts, [int(t) for t in opts.get("order", [1, 2, 3, 6, 7, 8])])
    data = _frame(opts.get("start_tag", 0xAE), area, b"", opts, opts.get("pad_byte", 0xEB), 7)
    return _finish(store, data, offsets.get(8), 7, sign, opts)


def key_record_v2(store, **opts):
    """Options: key or modulus (+ e); start_tag (0xCE signed, 0xBE not);
    key_id; env_version, usage (2 bytes), start_time, end_time (8 bytes),
    key_format; key_type, key_alg (1 RSA; others take public_value for tag 20
    and a container tag 21 of exponent_container bytes); exponent,
    exponent_length; key_version; product_name; sign, signer; order,
    payload_order, key_info_order; omit/duplicate/extra at each level
    (prefixes payload_, key_info_); lengths, values; R, magic, pad,
    pad_byte (0xED)."""
    modulus, e, role = _key_material(store, opts)
    start_tag = int(opts.get("start_tag", 0xCE))
    key_type = int(opts.get("key_type", role if role in (1, 2, 3) else 1))
    key_alg = int(opts.get("key_alg", 1))
    lengths = {int(k): v for k, v in opts.get("lengths", {}).items()}
    values = {int(k): as_bytes(v) for k, v in opts.get("values", {}).items()}

    def item(tag, value):
        return [tlv(tag, values.get(tag, value), lengths.get(tag))]

    if key_alg == 1:
        key_info = {20: item(20, modulus), 21: item(21, _exponent_bytes(e, opts))}
    else:
        public_value = as_bytes(opts.get("public_value", bytes(range(65))))
        key_info = {20: item(20, public_value),
                    21: [tlv(21, b"", lengths.get(21)) + as_bytes(opts.get("exponent_container", b""))]}
    key_info = _faulted(key_info, opts, "key_info_")
    key_info_bytes, _ = _layout(key_info, [int(t) for t in opts.get("key_info_order", [20, 21])])
    payload = {
        17: item(17, bytes([key_type])),
        18: item(18, bytes([key_alg])),
        19: [tlv(19, b"", opts.get("key_info_length", len(key_info_bytes))) + key_info_bytes],
        22: item(22, bytes([letter(opts.get("key_version", "A"))])),
        23: item(23, as_bytes(opts.get("product_name", "EVANTR"))),
    }
    payload = _faulted(payload, opts, "payload_")
    payload_bytes, _ = _layout(payload, [int(t) for t in opts.get("payload_order", [17, 18, 19, 22, 23])])
    sign = opts.get("sign", start_tag == 0xCE)
    parts = {
        1: item(1, as_bytes(opts.get("env_version", b"\x00\x02"))),
        2: item(2, as_bytes(opts.get("usage", b"\x00\x01"))),
        3: item(3, as_bytes(opts.get("start_time", be(1700000000, 8)))),
        4: item(4, as_bytes(opts.get("end_time", be(2000000000, 8)))),
        5: item(5, bytes([opts.get("key_format", 1)])),
        6: [tlv(6, b"", opts.get("payload_length", len(payload_bytes))) + payload_bytes],
    }
    if sign or opts.get("signature") is not None:
        parts[7] = item(7, as_bytes(opts.get("signature")) or bytes(256))
    parts = _faulted(parts, opts)
    area, offsets = _layout(parts, [int(t) for t in opts.get("order", [1, 2, 3, 4, 5, 6, 7])])
    key_id = be(int(opts.get("key_id", 0x1122334455667788)), 8)
    data = _frame(start_tag, area, key_id, opts, opts.get("pad_byte", 0xED), 15)
    return _finish(store, data, offsets.get(7), 15, sign, opts)
