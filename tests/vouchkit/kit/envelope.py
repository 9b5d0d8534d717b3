"""Signature envelopes and LDWM envelopes.

Layout (big-endian): tag 1 "Version" (length 2: major, minor), tag 2 "Total
Header Length" (length 4: H), then H bytes of TLVs (tag 1 byte, length 2
bytes, value) in any order, padded with 0xEB to a multiple of 4.  Tag 3 holds
the signer identity: sub-TLVs 4 (signer name), 5 (CA serial number) and 6 (CA
name).  Tags 11 and 13 hold RSA signatures; an image's digest leaves out the
whole TLV of each (3 + its length bytes, from its tag byte)."""

from .common import BuildError, as_bytes, be, letter

SIGNED_HASH = 11
SECOND_SIGNED_HASH = 13
PAD = 0xEB

DEFAULT_SIGNER_NAME = "CN=vouchkit image signer;OU=Platform Security;O=Orvane Systems"
DEFAULT_CA_SERIAL = bytes.fromhex("3a0c51e2")
DEFAULT_CA_NAME = "Orvane Code Signing CA"


def tlv(tag, value, length=None):
    return bytes([tag & 0xFF]) + be(len(value) if length is None else length, 2) + value


class Envelope:
    """An envelope's bytes and where its signature TLVs lie (offsets of their
    tag bytes from the envelope's start)."""

    def __init__(self, data, signatures):
        self.data = bytearray(data)
        self.signatures = signatures  # [(tag, offset, value length)]

    def holes(self, base=0):
        """(offset, length) of each signature TLV, shifted by BASE."""
        return [(base + off, 3 + n) for _, off, n in self.signatures]

    def patch(self, tag, signature):
        for t, off, n in self.signatures:
            if t == tag:
                if len(signature) != n:
                    raise BuildError("signature of %d bytes for a field of %d" % (len(signature), n))
                self.data[off + 3:off + 3 + n] = signature
                return
        raise BuildError("no TLV %d to patch" % tag)


def _ordered(items, order):
    """ITEMS ({tag: [tlv bytes...]}) in ORDER, then the rest by tag."""
    out = []
    used = set()
    for tag in order or []:
        if tag in items and tag not in used:
            out.append((tag, items[tag]))
            used.add(tag)
    for tag in sorted(k for k in items if k not in used):
        out.append((tag, items[tag]))
    return out


def _assemble(version, entries, opts):
    """The two fixed TLVs, the area of ENTRIES ([(tag, [tlv bytes])]) and its
    padding.  Returns (bytes, {tag: [offsets]})."""
    area = bytearray()
    offsets = {}
    for tag, tlvs in entries:
        for t in tlvs:
            offsets.setdefault(tag, []).append(12 + len(area))
            area += t
    pad = opts.get("pad")
    if pad is None:
        area += bytes([PAD]) * ((-len(area)) % 4)
    else:
        area += as_bytes(pad, "pad")
    area_length = opts.get("area_length")
    if area_length is not None:
        if area_length < len(area):
            raise BuildError("area_length %d below the %d bytes of TLVs" % (area_length, len(area)))
        area += bytes([PAD]) * (area_length - len(area))
    h = opts.get("header_length", len(area))
    major, minor = version
    head = tlv(opts.get("version_tag", 1), bytes([major, minor]), opts.get("version_field_length"))
    head += tlv(opts.get("header_tag", 2), be(h, 4), opts.get("header_field_length"))
    data = head + bytes(area) + as_bytes(opts.get("trailing", b""), "trailing")
    truncate = opts.get("truncate")
    if truncate is not None:
        data = data[:truncate]
    return data, offsets


def _signer_identity(opts):
    subs = {
        4: as_bytes(opts.get("signer_name", DEFAULT_SIGNER_NAME)),
        5: as_bytes(opts.get("ca_serial", DEFAULT_CA_SERIAL)),
        6: as_bytes(opts.get("ca_name", DEFAULT_CA_NAME)),
    }
    for tag in opts.get("omit_sub", []):
        subs.pop(tag, None)
    body = b""
    sub_lengths = opts.get("sub_lengths", {})
    for tag in opts.get("sub_order", [4, 5, 6]):
        if tag in subs:
            body += tlv(tag, subs[tag], sub_lengths.get(str(tag), sub_lengths.get(tag)))
    for tag, value in opts.get("sub_extra", []):
        body += tlv(tag, as_bytes(value))
    return tlv(3, body, opts.get("signer_length"))


def _apply_faults(items, opts):
    """Overrides common to both envelope kinds: values, length fields,
    omitted, repeated and extra TLVs.  ITEMS maps tag -> value bytes."""
    lengths = {int(k): v for k, v in opts.get("lengths", {}).items()}
    for k, v in opts.get("values", {}).items():
        items[int(k)] = as_bytes(v)
    for tag in opts.get("omit", []):
        items.pop(int(tag), None)
    tlvs = {}
    for tag, value in items.items():
        if tag == 3 and value is None:
            tlvs[tag] = [_signer_identity(opts)]
        else:
            tlvs[tag] = [tlv(tag, value, lengths.get(tag))]
    for tag in opts.get("duplicate", []):
        tag = int(tag)
        if tag in tlvs:
            tlvs[tag].append(tlvs[tag][0])
    for tag, value in opts.get("extra", []):
        tlvs.setdefault(int(tag), []).append(tlv(int(tag), as_bytes(value), lengths.get(int(tag))))
    return tlvs


def envelope(signature_length=256, second_signature=False, second_signature_length=256, **opts):
    """A signature envelope with placeholder (zero) signatures.

    Options: version [major, minor]; signer_name, ca_serial, ca_name,
    sub_order, omit_sub, sub_extra [[tag, value]], sub_lengths {tag: L},
    signer_length; digest_alg, sig_alg, modulus_size, key_type, key_version
    (a letter); signature_length; second_signature (true), its length;
    key_id (a number); order (tags); omit, duplicate (tags); extra [[tag,
    value]]; lengths {tag: L} (length fields); values {tag: value}; pad
    (bytes, else automatic); area_length; header_length (H); version_tag,
    version_field_length, header_tag, header_field_length; trailing bytes;
    truncate (length)."""
    items = {
        3: None,
        7: bytes([opts.get("digest_alg", 0)]),
        8: bytes([opts.get("sig_alg", 1)]),
        9: bytes([opts.get("modulus_size", 0)]),
        10: bytes([opts.get("key_type", 1)]),
        SIGNED_HASH: bytes(signature_length),
        12: bytes([letter(opts.get("key_version", "A"))]),
    }
    if second_signature:
        items[SECOND_SIGNED_HASH] = bytes(second_signature_length)
    if opts.get("key_id") is not None:
        items[14] = be(int(opts["key_id"]), 8)
    tlvs = _apply_faults(items, opts)
    order = [int(t) for t in opts.get("order", [3, 7, 8, 9, 10, 11, 12, 13, 14])]
    data, offsets = _assemble(tuple(opts.get("version", (1, 1))), _ordered(tlvs, order), opts)
    signatures = []
    for tag in (SIGNED_HASH, SECOND_SIGNED_HASH):
        for off in offsets.get(tag, [])[:1]:
            if off + 3 <= len(data):
                n = int.from_bytes(data[off + 1:off + 3], "big")
                n = min(n, len(data) - off - 3)
                signatures.append((tag, off, n))
    return Envelope(data, signatures)


def ldwm_envelope(**opts):
    """An LDWM envelope: version 129.1 (or 128.1), the signer identity and six
    one-byte parameters: 7 key type, 8 LDWM algorithm, 9 signature type,
    10 W, 11 MTS, 12 authentication path.  Takes the fault options of
    `envelope` too."""
    items = {
        3: None,
        7: bytes([opts.get("key_type", 1)]),
        8: bytes([opts.get("ldwm_alg", 1)]),
        9: bytes([opts.get("sig_type", 1)]),
        10: bytes([opts.get("w", 1)]),
        11: bytes([opts.get("mts", 1)]),
        12: bytes([opts.get("path", 1)]),
    }
    opts.setdefault("ca_serial", bytes.fromhex("00112233445566"))
    tlvs = _apply_faults(items, opts)
    order = [int(t) for t in opts.get("order", [3, 7, 8, 9, 10, 11, 12])]
    data, _ = _assemble(tuple(opts.get("version", (129, 1))), _ordered(tlvs, order), opts)
    return Envelope(data, [])
