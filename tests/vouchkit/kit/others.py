"""The smaller artefacts: a signed envelope on its own, hovik pairs, boot
information files, detached Base64 signatures and key records as files."""

import base64
import hashlib
import os
import random

from .common import BuildError, FileSource, as_bytes, write_file
from .envelope import SIGNED_HASH, envelope, ldwm_envelope
from .keyrecord import key_record_v1, key_record_v2
from .package import image_manifest, signed_envelope_opts, signer_for
from .signing import sign_fields


def _check(unknown, kind):
    if unknown:
        raise BuildError("%s: unknown options %s" % (kind, ", ".join(sorted(unknown))))


def signed_envelope(store, out, signer="primary-production", second_signer=None, digest=None,
                    signature_form="digestinfo", ldwm=False, **opts):
    """An envelope on its own.  Its signatures are over DIGEST (hex; default
    the SHA-512 of the empty text); signer null leaves zero placeholders.
    With ldwm=true an LDWM envelope (no signature)."""
    if ldwm:
        env = ldwm_envelope(**opts)
        write_file(out, bytes(env.data))
        return {"kind": "ldwm", "path": os.path.abspath(out), "size": len(env.data)}
    env = envelope(**signed_envelope_opts(store, signer, second_signer, opts))
    d = bytes.fromhex(digest) if digest else hashlib.sha512(b"").digest()
    for (tag, off, n), s in zip(env.signatures, signer_for(env, signer, second_signer)):
        if s:
            env.patch(tag, store.sign_digest(s, d, signature_form))
    write_file(out, bytes(env.data))
    return {"kind": "envelope", "path": os.path.abspath(out), "size": len(env.data),
            "digest": d.hex(),
            "signatures": [{"tag": t, "offset": off, "length": n, "signer": s}
                           for (t, off, n), s in zip(env.signatures,
                                                     signer_for(env, signer, second_signer))]}


def hovik(store, out, envelope_out=None, signer="primary-production", second_signer=None,
          package_size=2048, seed=3, sparse=False, signature_form="digestinfo",
          envelope_opts=None, **unknown):
    """A hovik pair: the package file OUT and the envelope file (OUT.env by
    default), signed over package followed by envelope, without a zero head."""
    _check(unknown, "hovik")
    envelope_out = envelope_out or out + ".env"
    env = envelope(**signed_envelope_opts(store, signer, second_signer, envelope_opts or {}))
    with open(out, "wb") as f:
        if not sparse:
            f.write(random.Random(seed).randbytes(package_size))
        f.truncate(package_size)
    holes = env.holes(package_size)
    pair = out + ".pair.tmp"
    with open(out, "rb") as src, open(pair, "wb") as dst:
        while True:
            chunk = src.read(4 << 20)
            if not chunk:
                break
            dst.write(chunk)
        dst.write(bytes(env.data))
    try:
        digest, sigs = sign_fields(store, FileSource(pair), holes, False,
                                   signer_for(env, signer, second_signer), signature_form)
        for (tag, _, _), sig in zip(env.signatures, sigs):
            if sig is not None:
                env.patch(tag, sig)
        with open(pair, "r+b") as f:
            f.seek(package_size)
            f.write(bytes(env.data))
        write_file(envelope_out, bytes(env.data))
        return image_manifest(FileSource(pair), holes, False, {
            "kind": "hovik", "path": os.path.abspath(out), "envelope_path": os.path.abspath(envelope_out),
            "package_size": package_size, "envelope_length": len(env.data),
            "signed_digest": digest.hex(),
            "signatures": [{"tag": t, "offset": package_size + off, "length": n, "signer": s}
                           for (t, off, n), s in zip(env.signatures,
                                                     signer_for(env, signer, second_signer))]})
    finally:
        os.unlink(pair)


def hex_text(data, separator=" ", prefix="", upper=False, end=""):
    """Bytes as the boot loader's hexadecimal tokens."""
    fmt = "%02X" if upper else "%02x"
    return separator.join(prefix + fmt % b for b in data) + end


def bootinfo(store, out, pkg_envelope=None, rom_envelope=None, ldwm=None, bootver="S1.2(3)r4, built",
             mlver="1.2\n", mlhash="m" * 32, hw_anc_ver="HA-7", bootloaderhash=None, pkghash=None,
             pkginfo="Name : base\nBuild: 17.3.1\n", separator=" ", prefix="", upper=False, end="",
             omit=None, **unknown):
    """A directory of boot information files: OUT/gastrelbifo/{pkg_envelope,
    rom_envelope, ldwm_envelope, bootver, mlver, mlhash, hw_anc_ver,
    bootloaderhash, pkghash} (for /proc/gastrelbifo), OUT/ldwm_envelope (for
    /tmp) and OUT/.pkginfo.  Envelopes are given as bytes (or left to the
    defaults: signed envelopes and an LDWM envelope) and written as hex
    tokens; omit names files to leave out."""
    _check(unknown, "bootinfo")
    if pkg_envelope is None:
        pkg_envelope = _default_envelope(store, "primary-production")
    if rom_envelope is None:
        rom_envelope = _default_envelope(store, "backup-production")
    if ldwm is None:
        ldwm = bytes(ldwm_envelope().data)
    texts = {
        "gastrelbifo/pkg_envelope": hex_text(as_bytes(pkg_envelope), separator, prefix, upper, end),
        "gastrelbifo/rom_envelope": hex_text(as_bytes(rom_envelope), separator, prefix, upper, end),
        "gastrelbifo/ldwm_envelope": hex_text(as_bytes(ldwm), separator, prefix, upper, end),
        "ldwm_envelope": hex_text(as_bytes(ldwm), separator, prefix, upper, end),
        "gastrelbifo/bootver": bootver,
        "gastrelbifo/mlver": mlver,
        "gastrelbifo/mlhash": mlhash,
        "gastrelbifo/hw_anc_ver": hw_anc_ver,
        "gastrelbifo/bootloaderhash": bootloaderhash if bootloaderhash is not None else "b" * 32,
        "gastrelbifo/pkghash": pkghash if pkghash is not None else "p" * 64,
        ".pkginfo": pkginfo,
    }
    os.makedirs(os.path.join(out, "gastrelbifo"), exist_ok=True)
    written = {}
    for name, text in texts.items():
        if name in (omit or []) or text is None:
            continue
        data = as_bytes(text)
        write_file(os.path.join(out, name), data)
        written[name] = len(data)
    return {"kind": "bootinfo", "path": os.path.abspath(out), "files": written,
            "pkg_envelope": as_bytes(pkg_envelope).hex(), "rom_envelope": as_bytes(rom_envelope).hex(),
            "ldwm_envelope": as_bytes(ldwm).hex()}


def _default_envelope(store, signer):
    env = envelope(**signed_envelope_opts(store, signer, None, {}))
    env.patch(SIGNED_HASH, store.sign_digest(signer, hashlib.sha512(b"").digest()))
    return bytes(env.data)


def detached(store, out, digest=None, signer="primary-production", signature_form="digestinfo",
             wrap=0, **unknown):
    """The Base64 (RFC 4648) text of a signature over DIGEST (hex, 64 bytes;
    default the SHA-512 of the empty text), wrapped every WRAP characters
    when WRAP > 0."""
    _check(unknown, "detached")
    d = bytes.fromhex(digest) if digest else hashlib.sha512(b"").digest()
    sig = store.sign_digest(signer, d, signature_form)
    text = base64.b64encode(sig).decode()
    if wrap:
        text = "\n".join(text[i:i + wrap] for i in range(0, len(text), wrap))
    write_file(out, text.encode())
    return {"kind": "detached", "path": os.path.abspath(out), "digest": d.hex(),
            "signature": sig.hex(), "signer": signer}


def key_records(store, out, records=None, version=1, filler=None, **unknown):
    """A storage-like file of key records: RECORDS is a list of option sets
    (see key_record_v1 / key_record_v2), FILLER a list of byte strings put
    before each record (and one after the last)."""
    _check(unknown, "records")
    maker = key_record_v1 if int(version) == 1 else key_record_v2
    data = bytearray()
    placed = []
    filler = filler or []
    for i, opts in enumerate(records or [{"key": "primary-production"}]):
        if i < len(filler):
            data += as_bytes(filler[i])
        rec = maker(store, **opts)
        entry = {"offset": len(data), "size": len(rec.data)}
        if rec.signature_field:
            entry["signature_offset"] = len(data) + rec.signature_field[0]
            entry["signature_length"] = rec.signature_field[1]
        placed.append(entry)
        data += rec.data
    if len(filler) > len(placed):
        data += as_bytes(filler[len(placed)])
    write_file(out, bytes(data))
    return {"kind": "records", "path": os.path.abspath(out), "size": len(data), "records": placed}
