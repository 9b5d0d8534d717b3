"""Command line of vouchkit (see README.md)."""

import argparse
import json
import os
import sys

from .common import BuildError, as_bytes, write_file
from .elf import elf32
from .keys import KEYS, KeyStore
from .others import bootinfo, detached, hex_text, hovik, key_records, signed_envelope
from .package import package
from . import selftest
from .storages import STORAGE_KEYS, write_storages


def _hex(store, out, input=None, data=None, **opts):
    raw = open(input, "rb").read() if input else as_bytes(data)
    write_file(out, hex_text(raw, **opts).encode())
    return {"kind": "hex", "path": os.path.abspath(out), "bytes": len(raw)}


def _ldwm(store, out, **opts):
    return signed_envelope(store, out, ldwm=True, **opts)


KINDS = {
    "envelope": signed_envelope,
    "ldwm": _ldwm,
    "package": package,
    "elf": elf32,
    "hovik": hovik,
    "bootinfo": bootinfo,
    "detached": detached,
    "records": key_records,
    "hex": _hex,
}


def parse_value(text):
    if text.startswith("0x"):
        try:
            return int(text, 16)
        except ValueError:
            pass
    try:
        return json.loads(text)
    except ValueError:
        return text


def make(store, kind, out, opts):
    if kind not in KINDS:
        raise BuildError("unknown kind %r (kinds: %s)" % (kind, ", ".join(KINDS)))
    return KINDS[kind](store, out, **opts)


def main(argv=None):
    ap = argparse.ArgumentParser(prog="vouchkit", description=__doc__)
    ap.add_argument("--keys", default=os.environ.get("VOUCHKIT_KEYS"),
                    help="key directory (default: $VOUCHKIT_KEYS)")
    sub = ap.add_subparsers(dest="command", required=True)
    p = sub.add_parser("keys", help="make the missing test keys and list them")
    p.add_argument("names", nargs="*")
    p = sub.add_parser("pubkey", help="print each key's modulus, exponent and files (a JSON line each)")
    p.add_argument("names", nargs="+")
    p = sub.add_parser("storages", help="write the built-in storages and base_image_env")
    p.add_argument("outdir")
    p = sub.add_parser("make", help="write one artefact and print its manifest")
    p.add_argument("kind", choices=sorted(KINDS))
    p.add_argument("out")
    p.add_argument("options", nargs="*", metavar="NAME=VALUE")
    p = sub.add_parser("batch", help="write the artefacts a JSON list describes")
    p.add_argument("spec")
    p.add_argument("--dir", default=".", help="directory for relative 'out' paths")
    p = sub.add_parser("selftest", help="make one artefact of every kind and verify it with openssl")
    p.add_argument("--flip-signature-bit", action="store_true",
                   help="flip one bit of every signature first: every check must then fail")
    args = ap.parse_args(argv)

    try:
        store = KeyStore(args.keys)
        if args.command == "keys":
            store.ensure(args.names or None)
            for n in args.names or KEYS:
                print("%-24s %d bits, e = %d" % (n, len(store.modulus(n)) * 8, store.public(n)[1]))
        elif args.command == "pubkey":
            store.ensure(args.names)
            for name in args.names:
                m, e = store.public(name)
                print(json.dumps({"name": name, "modulus": m.hex(), "exponent": e,
                                  "public_pem": store.pub_pem(name), "role": store.role(name)}))
        elif args.command == "storages":
            store.ensure(STORAGE_KEYS)
            write_storages(store, args.outdir)
        elif args.command == "make":
            opts = {}
            for item in args.options:
                name, eq, value = item.partition("=")
                if not eq:
                    raise BuildError("option %r is not NAME=VALUE" % item)
                opts[name] = parse_value(value)
            print(json.dumps(make(store, args.kind, args.out, opts), sort_keys=True))
        elif args.command == "batch":
            with open(args.spec) as f:
                spec = json.load(f)
            out = []
            for entry in spec:
                entry = dict(entry)
                kind, target = entry.pop("kind"), entry.pop("out")
                out.append(make(store, kind, os.path.join(args.dir, target), entry))
            print(json.dumps(out, sort_keys=True))
        elif args.command == "selftest":
            status, lines = selftest.run(store, flip=args.flip_signature_bit)
            for line in lines:
                print(line)
            failed = sum(1 for line in lines if line.startswith("FAIL"))
            print("%d checks, %d failed" % (len(lines), failed))
            return status
    except (BuildError, OSError, ValueError, TypeError) as e:
        print("vouchkit: %s" % e, file=sys.stderr)
        return 2
    return 0
