"""The built-in key storages and base envelope of one build.

Sizes are fixed: evantr_primary 1120 (two 560-byte "EVANTR" records,
production then special), evantr_revocation 300 (the rollover record),
evantr_backup 1120, cs_primary 1736 (three records of 580, 580 and 568 bytes
and 8 filler bytes), cs_revocation 300 zero bytes, cs_backup 0;
base_image_env is a 388-byte envelope.  Also the trust-anchor blobs a
platform override would return: version 2 records of the allowed image keys
and of the root (rollover) key."""

import hashlib
import json
import os

from .common import BuildError, write_file
from .envelope import SIGNED_HASH, envelope
from .keyrecord import key_record_v1, key_record_v2

SIZES = {
    "evantr_primary": 1120,
    "evantr_revocation": 300,
    "evantr_backup": 1120,
    "cs_primary": 1736,
    "cs_revocation": 300,
    "cs_backup": 0,
    "base_image_env": 388,
}
STORAGES = [n for n in SIZES if n != "base_image_env"]
# The keys the storages and the base envelope hold or are signed with.
STORAGE_KEYS = ["rollover", "primary-production", "primary-special", "backup-production",
                "backup-special", "soft-production", "soft-special", "soft-secure-production"]
# Records each storage holds, as the record scan counts them.
RECORD_COUNTS = {"evantr_primary": 2, "evantr_revocation": 1, "evantr_backup": 2,
                 "cs_primary": 3, "cs_revocation": 0, "cs_backup": 0}

BASE_IMAGE_SIGNER_NAME = "CN=Base Image;OU=Release Engineering;O=Orvane Systems"
BASE_IMAGE_CA_NAME = "Orvane Code Signing CA"


def _records(store, names_and_products):
    return b"".join(bytes(key_record_v1(store, key=k, product_name=p).data)
                    for k, p in names_and_products)


def build_storages(store):
    """{name: bytes} of the six storages and the base envelope."""
    out = {
        "evantr_primary": _records(store, [("primary-production", "EVANTR"),
                                           ("primary-special", "EVANTR")]),
        "evantr_revocation": _records(store, [("rollover", "EVANTR")]),
        "evantr_backup": _records(store, [("backup-production", "EVANTR"),
                                          ("backup-special", "EVANTR")]),
        "cs_primary": _records(store, [("soft-production", "Orvane Services Containers"),
                                       ("soft-special", "Orvane Services Containers"),
                                       ("soft-secure-production", "Secure Orvane")]),
        "cs_revocation": bytes(300),
        "cs_backup": b"",
        "base_image_env": base_image_envelope(store),
    }
    # The three software records take 1728 bytes; the scan skips the filler.
    out["cs_primary"] += bytes(SIZES["cs_primary"] - len(out["cs_primary"]))
    for name, size in SIZES.items():
        if len(out[name]) != size:
            raise BuildError("%s is %d bytes, must be %d" % (name, len(out[name]), size))
    return out


def base_image_envelope(store):
    """The 388-byte envelope of the base image: the primary production key's
    signature over the digest of an empty image."""
    env = envelope(signer_name=BASE_IMAGE_SIGNER_NAME, ca_name=BASE_IMAGE_CA_NAME,
                   ca_serial=bytes.fromhex("0b1a5e2c9f7d11"), key_type=1, key_version="A")
    digest = hashlib.sha512(b"").digest()
    env.patch(SIGNED_HASH, store.sign_digest("primary-production", digest))
    return bytes(env.data)


def trust_anchor_blobs(store):
    """Version 2 records a trust-anchor override hands out: the allowed
    image-signing keys (signed, 0xCE) and the root key (rollover, 0xBE)."""
    whitelist = b"".join(bytes(key_record_v2(store, key=k, product_name="EVANTR", key_id=i + 1).data)
                         for i, k in enumerate(["primary-production", "primary-special"]))
    rootkey = bytes(key_record_v2(store, key="rollover", start_tag=0xBE, product_name="EVANTR",
                                  key_id=0x100).data)
    return {"tessel_whitelist": whitelist, "tessel_rootkey": rootkey}


def count_records_v1(data):
    """The record scan: 0xAE starts a record of R + 11 bytes; other bytes are
    skipped.  Counts records whose start magic is right."""
    count, pos = 0, 0
    while pos < len(data):
        if data[pos] != 0xAE:
            pos += 1
            continue
        if pos + 7 > len(data):
            break
        r = int.from_bytes(data[pos + 1:pos + 3], "big")
        if data[pos + 3:pos + 7] == bytes.fromhex("ab1234cd"):
            count += 1
        pos += r + 11
    return count


def write_storages(store, outdir):
    os.makedirs(outdir, exist_ok=True)
    files = build_storages(store)
    files.update(trust_anchor_blobs(store))
    manifest = {}
    for name, data in files.items():
        write_file(os.path.join(outdir, name), data)
        manifest[name] = {"size": len(data)}
    for name in STORAGES:
        manifest[name]["records"] = count_records_v1(files[name])
    with open(os.path.join(outdir, "storages.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
    return manifest
