"""Signing an image: the digest over everything but its signature TLVs
(optionally with the first 56 bytes counted as zeros), made with hashlib from
the image's own bytes, then signed by openssl."""

from .common import Ranges, signed_pieces


def image_digest(source, holes, zero_head):
    """SHA-512 of SOURCE without the HOLES [(offset, length)]."""
    prefix, pieces = signed_pieces(source.size, holes, zero_head)
    return Ranges("sha512", prefix, pieces).digest(source)


def sign_fields(store, source, holes, zero_head, signers, form="digestinfo"):
    """Signs the image's digest once per signer.  SIGNERS is a list of key
    names, one per hole (None leaves that field as it is).  Returns (digest,
    [signature or None])."""
    digest = image_digest(source, holes, zero_head)
    return digest, [store.sign_digest(s, digest, form) if s else None for s in signers]
