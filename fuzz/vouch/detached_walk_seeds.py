#!/usr/bin/env python3
"""Seeds of vouch_detached_walk_fuzz for this build tree: an options byte
followed by key records signed with this tree's test keys.

    detached_walk_seeds.py STORAGES_DIR RECORDS_DIR OUT_DIR

STORAGES_DIR holds the built-in storages (version 1 records); RECORDS_DIR
the records files vouchkit made (v1_*, v2_*)."""

import os
import sys

storages, records, out = sys.argv[1:4]
os.makedirs(out, exist_ok=True)

# Options: bits 0-2 the product name, bit 3 show, bit 4 the version 2 walk.
V2, SHOW = 0x10, 0x08
seeds = []
for name in ("evantr_primary", "evantr_backup", "cs_primary"):
    with open(os.path.join(storages, name), "rb") as f:
        data = f.read()
    for product in range(3):
        seeds.append(("%s_%d" % (name, product), product, data))
for name in sorted(os.listdir(records)):
    with open(os.path.join(records, name), "rb") as f:
        data = f.read()
    options = V2 if name.startswith("v2_") else 0
    seeds.append((name, options | 1, data))
    seeds.append((name + "_show", options | SHOW, data))
    # Product names of 76 characters that differ only in the last one.
    seeds.append((name + "_76th_same", options | 5, data))
    seeds.append((name + "_76th_differs", options | 6, data))
for name, options, data in seeds:
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([options]) + data)
