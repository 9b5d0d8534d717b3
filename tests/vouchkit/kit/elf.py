"""ELF32 little-endian files whose signature envelope sits in a note section.

The note: name size 15, descriptor size = envelope length, type 0xFEEDFACE,
the 16-byte name field "ORVANE SYSTEMS" + NUL + one pad byte, then the
envelope, 28 bytes after the note's start.  The signature covers the whole
file except the envelope's signature TLVs (no zero head)."""

import os
import random

from .common import BuildError, FileSource, as_bytes, le, write_file
from .envelope import envelope
from .package import image_manifest, signed_envelope_opts, signer_for
from .signing import sign_fields

NOTE_TYPE = 0xFEEDFACE
NOTE_NAME = b"ORVANE SYSTEMS\x00\x00"
SHT_PROGBITS, SHT_NOTE, SHT_STRTAB = 1, 7, 3


def note(kind, name16, desc, namesz=15, descsz=None):
    n = len(desc) if descsz is None else descsz
    body = le(namesz, 4) + le(n, 4) + le(kind, 4) + name16 + desc
    return body + bytes((-len(body)) % 4)


def elf32(store, out, signer="primary-production", second_signer=None, text_size=4096, seed=7,
          note_name=None, note_type=NOTE_TYPE, notes_before=None, notes_after=None,
          envelope_opts=None, descsz=None, shnum=None, shoff=None, elf_class=1, elf_data=1,
          note_offset_override=None, truncate=None, signature_form="digestinfo", **unknown):
    """Writes an ELF32 file to OUT and returns its manifest.

    notes_before / notes_after: [[type, name (16 bytes), desc]] note sections
    placed before or after the signature note.  Faults: note_name, note_type,
    descsz, shnum, shoff, elf_class, elf_data, note_offset_override (the
    signature section's sh_offset), truncate (cut the file)."""
    if unknown:
        raise BuildError("elf: unknown options %s" % ", ".join(sorted(unknown)))
    env = envelope(**signed_envelope_opts(store, signer, second_signer, envelope_opts or {}))
    env_bytes = bytes(env.data)
    sections = [(".text", SHT_PROGBITS, random.Random(seed).randbytes(text_size))]
    for kind, name, desc in notes_before or []:
        sections.append((".note.other", SHT_NOTE, note(int(kind), as_bytes(name).ljust(16, b"\0")[:16],
                                                      as_bytes(desc))))
    sig_index = len(sections)
    name16 = NOTE_NAME if note_name is None else as_bytes(note_name).ljust(16, b"\0")[:16]
    sections.append((".note.vouch", SHT_NOTE, note(note_type, name16, env_bytes, descsz=descsz)))
    for kind, name, desc in notes_after or []:
        sections.append((".note.other", SHT_NOTE, note(int(kind), as_bytes(name).ljust(16, b"\0")[:16],
                                                      as_bytes(desc))))
    names = b"\0" + b"".join(s[0].encode() + b"\0" for s in sections) + b".shstrtab\0"
    sections.append((".shstrtab", SHT_STRTAB, names))

    data = bytearray(52)
    headers = [bytes(40)]
    name_pos = 1
    offsets = []
    for title, kind, content in sections:
        while len(data) % 4:
            data.append(0)
        offsets.append(len(data))
        sh = le(name_pos, 4) + le(kind, 4) + le(0, 4) + le(0, 4) + le(len(data), 4)
        sh += le(len(content), 4) + le(0, 4) + le(0, 4) + le(4, 4) + le(0, 4)
        headers.append(sh)
        name_pos += len(title) + 1
        data += content
    while len(data) % 4:
        data.append(0)
    table = len(data)
    if note_offset_override is not None:
        h = bytearray(headers[1 + sig_index])
        h[16:20] = le(note_offset_override, 4)
        headers[1 + sig_index] = bytes(h)
    data += b"".join(headers)
    ident = b"\x7fELF" + bytes([elf_class, elf_data, 1]) + bytes(9)
    ehdr = ident + le(2, 2) + le(3, 2) + le(1, 4) + le(0x8048000, 4) + le(0, 4)
    ehdr += le(table if shoff is None else shoff, 4) + le(0, 4) + le(52, 2) + le(0, 2) + le(0, 2)
    ehdr += le(40, 2) + le(len(headers) if shnum is None else shnum, 2) + le(len(headers) - 1, 2)
    data[0:52] = ehdr
    env_offset = offsets[sig_index] + 28
    holes = env.holes(env_offset)
    write_file(out, bytes(data))
    digest, sigs = sign_fields(store, FileSource(out), holes, False,
                               signer_for(env, signer, second_signer), signature_form)
    for (tag, off, n), sig in zip(env.signatures, sigs):
        if sig is not None:
            data[env_offset + off + 3:env_offset + off + 3 + n] = sig
    if truncate is not None:
        data = data[:truncate]
    write_file(out, bytes(data))
    return image_manifest(FileSource(out), holes if truncate is None else [], False, {
        "kind": "elf", "path": os.path.abspath(out), "envelope_offset": env_offset,
        "envelope_length": len(env_bytes), "note_offset": offsets[sig_index],
        "signatures": [{"tag": t, "offset": env_offset + off, "length": n, "signer": s}
                       for (t, off, n), s in zip(env.signatures, signer_for(env, signer, second_signer))],
        "signed_digest": digest.hex(),
    })
