"""Test keys: RSA pairs made with `openssl genpkey` once per key directory
(one per build tree, never committed), and signing and verifying with
`openssl pkeyutl`."""

import fcntl
import json
import os
import subprocess
import tempfile

from .common import BuildError

# name: (bits, public exponent, role)
#   role is the key kind it signs as: 1 production, 2 special, 3 rollover,
#   0 a key outside every storage.
KEYS = {
    "rollover": (2048, 65537, 3),              # platform storage 1
    "primary-production": (2048, 65537, 1),    # platform storage 0
    "primary-special": (2048, 65537, 2),
    "backup-production": (2048, 65537, 1),     # platform storage 2
    "backup-special": (2048, 65537, 2),
    "soft-production": (2048, 65537, 1),       # software storage 0
    "soft-special": (2048, 65537, 2),
    "soft-secure-production": (2048, 65537, 1),
    "secondary-rollover": (2048, 65537, 3),    # no storage serves it here
    "foreign": (2048, 65537, 0),               # in no storage
    "foreign-2": (2048, 65537, 0),
    "rsa4096": (4096, 65537, 0),
    "exponent3": (2048, 3, 0),
}


def _run(args, data=None):
    r = subprocess.run(args, input=data, capture_output=True)
    if r.returncode != 0:
        raise BuildError("%s failed: %s" % (" ".join(args[:3]), r.stderr.decode(errors="replace")))
    return r.stdout


class KeyStore:
    """The key directory: NAME.pem (private), NAME.pub.pem and NAME.json
    (modulus and exponent)."""

    def __init__(self, directory):
        if not directory:
            raise BuildError("no key directory: give --keys DIR or set VOUCHKIT_KEYS")
        self.dir = os.path.abspath(directory)
        self._public = {}

    def pem(self, name):
        return os.path.join(self.dir, name + ".pem")

    def pub_pem(self, name):
        return os.path.join(self.dir, name + ".pub.pem")

    def ensure(self, names=None):
        """Makes every missing key of NAMES (all by default), in parallel,
        under a lock so concurrent callers make each key once."""
        names = list(KEYS) if names is None else list(names)
        for n in names:
            if n not in KEYS:
                raise BuildError("unknown key %r (known: %s)" % (n, ", ".join(KEYS)))
        missing = [n for n in names if not os.path.exists(os.path.join(self.dir, n + ".json"))]
        if not missing:
            return
        os.makedirs(self.dir, mode=0o700, exist_ok=True)
        with open(os.path.join(self.dir, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            missing = [n for n in missing if not os.path.exists(os.path.join(self.dir, n + ".json"))]
            jobs = []
            for n in missing:
                bits, e, _ = KEYS[n]
                tmp = self.pem(n) + ".new"
                args = ["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                        "rsa_keygen_bits:%d" % bits, "-out", tmp]
                if e != 65537:
                    args += ["-pkeyopt", "rsa_keygen_pubexp:%d" % e]
                jobs.append((n, tmp, subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                                      stderr=subprocess.PIPE)))
            for n, tmp, p in jobs:
                _, err = p.communicate()
                if p.returncode != 0:
                    raise BuildError("openssl genpkey %s: %s" % (n, err.decode(errors="replace")))
                os.chmod(tmp, 0o600)
                os.replace(tmp, self.pem(n))
                _run(["openssl", "pkey", "-in", self.pem(n), "-pubout", "-out", self.pub_pem(n)])
                text = _run(["openssl", "rsa", "-in", self.pem(n), "-noout", "-modulus"]).decode()
                modulus = text.strip().split("=", 1)[1]
                info = {"modulus": modulus.lower(), "exponent": KEYS[n][1], "bits": KEYS[n][0]}
                with open(os.path.join(self.dir, n + ".json.new"), "w") as f:
                    json.dump(info, f)
                os.replace(os.path.join(self.dir, n + ".json.new"),
                           os.path.join(self.dir, n + ".json"))

    def public(self, name):
        """(modulus bytes, exponent) of NAME."""
        if name not in self._public:
            self.ensure([name])
            with open(os.path.join(self.dir, name + ".json")) as f:
                info = json.load(f)
            self._public[name] = (bytes.fromhex(info["modulus"]), info["exponent"])
        return self._public[name]

    def modulus(self, name):
        return self.public(name)[0]

    def role(self, name):
        return KEYS[name][2]

    def sign_digest(self, name, digest, form="digestinfo"):
        """RSASSA-PKCS1-v1_5 signature of a SHA-512 DIGEST by NAME: the
        DigestInfo form, or with form 'bare' the digest alone padded."""
        self.ensure([name])
        args = ["openssl", "pkeyutl", "-sign", "-inkey", self.pem(name)]
        if form == "digestinfo":
            args += ["-pkeyopt", "digest:sha512"]
        elif form != "bare":
            raise BuildError("unknown signature form %r" % form)
        return _run(args, digest)

    def verify_digest(self, name, digest, signature):
        """True when `openssl pkeyutl -verify` accepts SIGNATURE over DIGEST."""
        self.ensure([name])
        with tempfile.NamedTemporaryFile(prefix="vouchkit-sig") as sig:
            sig.write(signature)
            sig.flush()
            r = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey",
                                self.pub_pem(name), "-pkeyopt", "digest:sha512",
                                "-sigfile", sig.name], input=digest, capture_output=True)
        return r.returncode == 0 and b"Verified Successfully" in r.stdout
