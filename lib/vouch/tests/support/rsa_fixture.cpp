/*
 * Drives the openssl command line in a temporary directory that keeps the private key k.pem for
 * the object's lifetime. The constructor generates the key and builds the public record from its
 * modulus. The signing methods differ only in the options they hand to sign_with(), which passes
 * data through numbered files. A failed generation or signing throws.
 */
#include "rsa_fixture.h"

#include <stdexcept>

#include "testsupport.h"

namespace vouch_test {

OpensslKey::OpensslKey(int bits) : dir_(testsupport::make_temp_dir("rsa")) {
  auto r = testsupport::sh("cd " + dir_ +
                           " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                           std::to_string(bits) + " -out k.pem 2>/dev/null"
                           " && openssl rsa -in k.pem -noout -modulus");
  if (r.status != 0) throw std::runtime_error("openssl genpkey failed: " + r.err);
  std::string hex = r.out.substr(r.out.find('=') + 1);
  hex.erase(hex.find_last_not_of("\n") + 1);
  modulus_ = from_hex(hex);
  key_ = public_key(65537, modulus_);
}

OpensslKey::~OpensslKey() { testsupport::remove_tree(dir_); }

std::vector<Bytes> OpensslKey::sign_with(const std::vector<Bytes>& inputs,
                                         const std::string& options) const {
  // The suffix carries the index: in.10 yields sig.10, so it does not matter that the glob puts
  // in.10 before in.2.
  std::string script = "cd " + dir_ + " && for f in in.*; do openssl pkeyutl -inkey k.pem " +
                       options + " -in $f -out sig.${f#in.} || exit 1; done";
  for (size_t i = 0; i < inputs.size(); ++i)
    testsupport::write_file(dir_ + "/in." + std::to_string(i),
                            std::string(inputs[i].begin(), inputs[i].end()));
  auto r = testsupport::sh(script);
  if (r.status != 0) throw std::runtime_error("openssl pkeyutl failed: " + r.err);
  std::vector<Bytes> sigs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string s = testsupport::read_file(dir_ + "/sig." + std::to_string(i));
    sigs.emplace_back(s.begin(), s.end());
  }
  // Inputs left behind would match the next call's glob and be processed again with that call's
  // options.
  testsupport::sh("cd " + dir_ + " && rm -f in.* sig.*");
  return sigs;
}

std::vector<Bytes> OpensslKey::sign_digests(const std::vector<Bytes>& digests) const {
  return sign_with(digests, "-sign -pkeyopt digest:sha512");
}

Bytes OpensslKey::sign_bare(const Bytes& data) const { return sign_with({data}, "-sign").at(0); }

// EM must be as long as the modulus and numerically below it; a leading 00 byte ensures the
// latter.
Bytes OpensslKey::sign_raw(const Bytes& em) const {
  // The private-key operation on a full-length block: EM^d mod n.
  return sign_with({em}, "-decrypt -pkeyopt rsa_padding_mode:none").at(0);
}

}  // namespace vouch_test
