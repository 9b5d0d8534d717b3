"""Tests of the fixture builder: its self test, and byte layouts checked by
hand against the formats (not against the builder's own readers)."""

import base64
import json
import os
import subprocess
import tempfile
import unittest

from kit import selftest
from kit.keys import KeyStore
from kit.envelope import envelope, ldwm_envelope
from kit.keyrecord import key_record_v1, key_record_v2
from kit.storages import build_storages

STORE = KeyStore(os.environ.get("VOUCHKIT_KEYS"))
VOUCHKIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vouchkit")


class SelfTest(unittest.TestCase):
    def test_every_artefact_verifies(self):
        status, lines = selftest.run(STORE)
        self.assertEqual(status, 0, "\n".join(lines))
        self.assertTrue(any("signature" in line for line in lines))

    def test_a_flipped_signature_bit_fails_every_signature(self):
        status, lines = selftest.run(STORE, flip=True)
        self.assertEqual(status, 1)
        signature_lines = [line for line in lines if ": signature by " in line]
        self.assertGreater(len(signature_lines), 10)
        for line in signature_lines:
            self.assertTrue(line.startswith("FAIL"), line)

    def test_command_line_exit_status(self):
        env = dict(os.environ, VOUCHKIT_KEYS=STORE.dir)
        ok = subprocess.run([VOUCHKIT, "selftest"], env=env, capture_output=True, text=True)
        self.assertEqual(ok.returncode, 0, ok.stdout + ok.stderr)
        self.assertIn(" 0 failed", ok.stdout)
        bad = subprocess.run([VOUCHKIT, "selftest", "--flip-signature-bit"], env=env,
                             capture_output=True, text=True)
        self.assertNotEqual(bad.returncode, 0)
        self.assertIn("FAIL", bad.stdout)


class Formats(unittest.TestCase):
    def test_envelope_fixed_head_and_padding(self):
        env = envelope(signer_name="CN=a;OU=b;O=c", ca_serial=b"\x01", ca_name="CA")
        d = bytes(env.data)
        self.assertEqual(d[:8], bytes([1, 0, 2, 1, 1, 2, 0, 4]))
        h = int.from_bytes(d[8:12], "big")
        self.assertEqual(len(d), 12 + h)
        self.assertEqual(h % 4, 0)
        # Signer identity first: 03 LLLL 04 000d "CN=a;OU=b;O=c" 05 0001 01 06 0002 "CA".
        self.assertEqual(d[12:15], bytes([3, 0, 3 + 13 + 3 + 1 + 3 + 2]))
        self.assertEqual(d[15:18], bytes([4, 0, 13]))
        # Then 07 0001 00, 08 0001 01, 09 0001 00, 0A 0001 01, 0B 0100 ...
        p = 15 + 25
        self.assertEqual(d[p:p + 16], bytes([7, 0, 1, 0, 8, 0, 1, 1, 9, 0, 1, 0, 10, 0, 1, 1]))
        self.assertEqual(d[p + 16:p + 19], bytes([11, 1, 0]))
        self.assertEqual(env.signatures, [(11, p + 16, 256)])
        self.assertEqual(d[p + 19 + 256:p + 19 + 260], bytes([12, 0, 1, ord("A")]))
        tlv_end = p + 19 + 260
        self.assertEqual(d[tlv_end:], bytes([0xEB]) * ((-(tlv_end - 12)) % 4))

    def test_envelope_faults(self):
        d = bytes(envelope(order=[12, 3, 7, 8, 9, 10, 11], duplicate=[7], key_id=0x0102030405060708,
                           second_signature=True, extra=[[40, "hex:aabb"]]).data)
        self.assertEqual(d[12:16], bytes([12, 0, 1, ord("A")]))
        self.assertEqual(d.count(bytes([7, 0, 1, 0])), 2)
        self.assertIn(bytes([14, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8]), d)
        self.assertIn(bytes([40, 0, 2, 0xAA, 0xBB]), d)
        self.assertIn(bytes([13, 1, 0]), d)
        d = bytes(envelope(header_length=9999, pad=b"\xEB\x00").data)
        self.assertEqual(int.from_bytes(d[8:12], "big"), 9999)
        self.assertEqual(d[-2:], b"\xEB\x00")

    def test_ldwm_envelope(self):
        d = bytes(ldwm_envelope(version=[128, 1], area_length=2390 - 2, pad=b"").data)
        self.assertEqual(d[:5], bytes([1, 0, 2, 128, 1]))
        self.assertEqual(int.from_bytes(d[8:12], "big"), 2388)
        self.assertEqual(len(d), 12 + 2388)

    def test_key_record_v1_layout(self):
        rec = key_record_v1(STORE, key="primary-production", product_name="EVANTR")
        d = bytes(rec.data)
        self.assertEqual(len(d), 560)
        self.assertEqual(d[0], 0xAE)
        r = int.from_bytes(d[1:3], "big")
        self.assertEqual(r + 11, 560)
        self.assertEqual(d[3:7], bytes.fromhex("ab1234cd"))
        self.assertEqual(d[-4:], bytes.fromhex("beefcafe"))
        self.assertEqual(d[7:18], bytes([1, 0, 1, 1, 2, 0, 1, 1, 3, 1, 9]))  # key info 265
        self.assertEqual(d[18:21], bytes([4, 1, 0]))
        self.assertEqual(d[21:277], STORE.modulus("primary-production"))
        self.assertEqual(d[277:283], bytes([5, 0, 3, 1, 0, 1]))
        self.assertEqual(d[283:287], bytes([6, 0, 1, ord("A")]))
        self.assertEqual(d[287:296], bytes([7, 0, 6]) + b"EVANTR")
        self.assertEqual(d[296:299], bytes([8, 1, 0]))
        self.assertEqual(d[555], 0xEB)  # one pad byte up to record offset 556
        self.assertEqual(rec.signature_field, (296, 256))
        rollover = bytes(key_record_v1(STORE, key="rollover", product_name="EVANTR").data)
        self.assertEqual(len(rollover), 300)
        self.assertEqual(rollover[7:11], bytes([1, 0, 1, 3]))
        self.assertNotIn(bytes([8, 1, 0]), rollover[287:])

    def test_key_record_v1_faults(self):
        d = bytes(key_record_v1(STORE, key="exponent3", revoked=True, exponent_length=4,
                                product_name="x" * 90, sign=False).data)
        self.assertEqual(d[3:7], bytes(4))
        self.assertIn(bytes([5, 0, 4, 0, 0, 0, 3]), d)
        self.assertIn(bytes([7, 0, 90]) + b"x" * 90, d)
        d = bytes(key_record_v1(STORE, key="foreign", R=5000, end_magic=0x01020304,
                                pad_byte=0x00, sign=False).data)
        self.assertEqual(int.from_bytes(d[1:3], "big"), 5000)
        self.assertEqual(d[-4:], bytes([1, 2, 3, 4]))

    def test_key_record_v2_layout(self):
        rec = key_record_v2(STORE, key="primary-special", key_id=0x0A0B, product_name="EVANTR")
        d = bytes(rec.data)
        self.assertEqual(d[0], 0xCE)
        r = int.from_bytes(d[1:3], "big")
        self.assertEqual(len(d), r + 19)
        self.assertEqual(d[7:15], (0x0A0B).to_bytes(8, "big"))
        self.assertEqual(d[15:18], bytes([1, 0, 2]))
        self.assertEqual(d[-4:], bytes.fromhex("beefcafe"))
        self.assertIn(bytes([17, 0, 1, 2, 18, 0, 1, 1, 19, 1, 9, 20, 1, 0]), d)
        self.assertIn(bytes([21, 0, 3, 1, 0, 1, 22, 0, 1, ord("A"), 23, 0, 6]) + b"EVANTR", d)
        off, n = rec.signature_field
        self.assertEqual((d[off], n), (7, 256))
        self.assertEqual((15 + r) % 4, 0)
        unsigned = bytes(key_record_v2(STORE, key="rollover", start_tag=0xBE, key_alg=2,
                                       public_value=b"\x04" * 65).data)
        self.assertEqual(unsigned[0], 0xBE)
        self.assertNotIn(bytes([7, 1, 0]), unsigned[15:])
        self.assertIn(bytes([20, 0, 65]) + b"\x04" * 65 + bytes([21, 0, 0]), unsigned)

    def test_storage_sizes(self):
        s = build_storages(STORE)
        self.assertEqual({k: len(v) for k, v in s.items()},
                         {"evantr_primary": 1120, "evantr_revocation": 300, "evantr_backup": 1120,
                          "cs_primary": 1736, "cs_revocation": 300, "cs_backup": 0,
                          "base_image_env": 388})
        self.assertEqual(s["cs_primary"][1728:], bytes(8))
        self.assertEqual(s["cs_revocation"], bytes(300))

    def _make(self, kind, out, **opts):
        args = [VOUCHKIT, "--keys", STORE.dir, "make", kind, out]
        args += ["%s=%s" % (k, json.dumps(v)) for k, v in opts.items()]
        r = subprocess.run(args, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_package_layout(self):
        with tempfile.TemporaryDirectory() as d:
            m = self._make("package", os.path.join(d, "p"), tlvs_before=[], tlvs_after=[])
            with open(os.path.join(d, "p"), "rb") as f:
                data = f.read()
            self.assertEqual(m["envelope_offset"], 152)
            self.assertEqual(data[144:148], bytes([0, 0, 0, 12]))
            self.assertEqual(int.from_bytes(data[148:152], "big"), m["envelope_length"])
            hl = int.from_bytes(data[64:68], "big")
            self.assertEqual(hl, 152 + m["envelope_length"] + (-m["envelope_length"] % 4))
            self.assertEqual(data[152:157], bytes([1, 0, 2, 1, 1]))
            s1 = m["signatures"][0]["offset"]
            self.assertEqual(data[s1:s1 + 3], bytes([11, 1, 0]))
            self.assertEqual(m["holes"], [[s1, 259]])

    def test_elf_layout(self):
        with tempfile.TemporaryDirectory() as d:
            m = self._make("elf", os.path.join(d, "e"))
            with open(os.path.join(d, "e"), "rb") as f:
                data = f.read()
            self.assertEqual(data[:7], b"\x7fELF\x01\x01\x01")
            shoff = int.from_bytes(data[32:36], "little")
            shnum = int.from_bytes(data[48:50], "little")
            self.assertEqual(shoff + 40 * shnum, len(data))
            note = m["note_offset"]
            self.assertEqual(data[note:note + 12], (15).to_bytes(4, "little")
                             + m["envelope_length"].to_bytes(4, "little")
                             + (0xFEEDFACE).to_bytes(4, "little"))
            self.assertEqual(data[note + 12:note + 27], b"ORVANE SYSTEMS\0")
            self.assertEqual(m["envelope_offset"], note + 28)

    def test_boot_files_and_detached_signature(self):
        with tempfile.TemporaryDirectory() as d:
            m = self._make("bootinfo", os.path.join(d, "b"), separator="  ", prefix="0x")
            with open(os.path.join(d, "b", "gastrelbifo", "pkg_envelope")) as f:
                text = f.read()
            self.assertTrue(text.startswith("0x01  0x00  0x02  0x01  0x01  0x02"), text[:40])
            self.assertEqual(bytes(int(t, 16) for t in text.split()).hex(), m["pkg_envelope"])
            with open(os.path.join(d, "b", ".pkginfo")) as f:
                self.assertIn("Name : base", f.read())
            m = self._make("detached", os.path.join(d, "s"), digest="11" * 64, wrap=64)
            with open(os.path.join(d, "s")) as f:
                text = f.read()
            self.assertEqual(len(text.split("\n")[0]), 64)
            self.assertEqual(base64.b64decode(text).hex(), m["signature"])


if __name__ == "__main__":
    unittest.main()
