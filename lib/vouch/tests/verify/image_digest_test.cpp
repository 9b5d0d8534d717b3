// The signed-image digests over a file, a buffer and a buffer list, checked
// against openssl over the image's own slices and against the fixture
// builder's digests; their position checks; the page release behind the
// buffer digests; the progress display.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "envelope_bytes.h"
#include "guard_pages.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "testsupport.h"
#include "tracked_test.h"
#include "vectors.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

// Operation bit that makes the buffer digests count the first 56 bytes of the image as zeros.
constexpr unsigned kZeroHead = 0x100;
constexpr unsigned kTerminal = 16;

// The digest of DATA by the openssl command.
Bytes openssl_digest(const std::string& algorithm, const Bytes& data) {
  testsupport::RunOptions opts;
  opts.input.assign(data.begin(), data.end());
  auto r = testsupport::run({"openssl", "dgst", "-" + algorithm, "-r"}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  // With -r openssl prints the hex digest, a space and the input's name, so the text before the
  // first space is the digest.
  return from_hex(r.out.substr(0, r.out.find(' ')));
}

// The half-open range [FROM, TO); it must lie within B with FROM not above TO, as the iterators
// are not checked.
Bytes slice(const Bytes& b, uint64_t from, uint64_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// The bytes a signature covers: the image without the L bytes at S1 and S2
// (S2 0: none), the head as 56 zeros when ZERO_HEAD.
Bytes covered(const Bytes& image, uint64_t s1, uint64_t s2, uint64_t l, bool zero_head) {
  // Here a is the lower offset and b the higher, with b = 0 when there is one TLV. For 70000 bytes
  // with TLVs of 259 at 1000 and 1500 the result is [0, 1000), [1259, 1500) and [1759, 70000), in
  // whichever order the offsets were given. Offset 0 can only be passed as S1, since S2 = 0 means
  // none.
  uint64_t a = s2 ? std::min(s1, s2) : s1, b = s2 ? std::max(s1, s2) : 0;
  Bytes out = zero_head ? Bytes(56, 0) + slice(image, 56, a) : slice(image, 0, a);
  if (b) out = out + slice(image, a + l, b);
  return out + slice(image, (b ? b : a) + l, image.size());
}

// The header SHA-1 stream: 4 zeros and the image from 56 with the zero head,
// else from 0; only the lower of two TLVs left out.
Bytes header_stream(const Bytes& image, uint64_t s1, uint64_t s2, uint64_t l, bool zero_head) {
  // With the zero head, TLVs of 259 at 1000 and 1500 give 4 zeros, [56, 1000) and [1259, end), so
  // the TLV at 1500 is part of the stream. A single TLV is not left out at all.
  const uint64_t start = zero_head ? 56 : 0;
  Bytes out = zero_head ? Bytes(4, 0) : Bytes();
  if (!s2) return out + slice(image, start, image.size());
  const uint64_t a = std::min(s1, s2);
  return out + slice(image, start, a) + slice(image, a + l, image.size());
}

struct FileResult {
  int rc;
  Bytes sha512, md5;
};

// Opens and closes the file itself, since the digest call leaves the descriptor to its caller.
// There is no zero-head variant here: this entry point takes no operation.
FileResult file_digest(const std::string& path, int s1, int s2, int16_t l, bool md5 = false) {
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  FileResult r{0, Bytes(64), Bytes(16)};
  r.rc = code_sign_compute_sha512(fd, s1, s2, l, r.sha512.data(), r.md5.data(), 0, md5);
  close(fd);
  return r;
}

// Digests an image in memory with progress display off. The return code is handed out only on
// request, so most callers can compare the digest directly.
Bytes buffer_digest(const unsigned char* image, uint64_t t, uint64_t s1, uint64_t s2, int16_t l,
                    unsigned op, int* rc = nullptr) {
  Bytes d(64);
  const int r = code_sign_compute_sha512_buffer(image, t, s1, s2, l, d.data(), 0, op);
  if (rc) *rc = r;
  return d;
}

struct Sha1Result {
  int rc;
  Bytes sha512, sha1;
};

// Yields two digests from one call: the SHA-512 over the covered bytes and the header SHA-1, which
// follows the different rule of header_stream. Sizes and offsets are int here, not 64-bit as in
// buffer_digest.
Sha1Result sha1_digest(const unsigned char* image, int t, int s1, int s2, int16_t l, unsigned op) {
  Sha1Result r{0, Bytes(64), Bytes(20)};
  r.rc = code_sign_compute_sha512_sha1_buffer(image, t, s1, s2, l, r.sha512.data(), r.sha1.data(),
                                              0, op);
  return r;
}

// The image cut into entries at random places, entries of length 0 among them.
std::vector<code_sign_buflist_entry> random_list(const unsigned char* image, size_t size,
                                                 std::mt19937& rng) {
  std::vector<code_sign_buflist_entry> list;
  size_t at = 0;
  while (at < size) {
    // About one entry in four is empty; the others hold 1 to 90000 bytes, cut to what is left. An
    // empty entry leaves AT unchanged, so the loop goes on until the whole image is listed.
    size_t n = rng() % 4 == 0 ? 0 : std::min<size_t>(size - at, 1 + rng() % 90000);
    list.push_back({image + at, static_cast<int32_t>(n), 0});
    at += n;
  }
  // A last empty entry points just past the image, where there is no byte to read.
  list.push_back({image + size, 0, 0});
  return list;
}

struct ListResult {
  int rc;
  Bytes sha512;
};

ListResult list_digest(const code_sign_buflist_entry* list, int t, int s1, int s2, int16_t l,
                       unsigned op = 0) {
  ListResult r{0, Bytes(64)};
  // The list digest always shows its header.
  captured([&] { r.rc = code_sign_compute_sha512_buflist(list, t, s1, s2, l, r.sha512.data(), 0, op); });
  return r;
}

// The generator starts from a fixed seed in each test, so a failure comes back with the same image
// and the same list cuts on the next run.
class DigestTest : public TrackedTest {
 protected:
  std::mt19937 rng{20240611};
  TempDir dir;
};

// ---- agreement with independent digests ----------------------------------

struct Layout {
  // An image size and TLV positions that fit. Both TLVs share the length L, and s2 = 0 stands for
  // a single TLV.
  const char* name;
  uint64_t size, s1, s2, l;
};

// GoogleTest finds this overload by argument lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// The rows sit on the edges of what is allowed: 1000 + 259 = 1259 puts two TLVs side by side,
// 140000 - 515 + 515 ends exactly at the image's end, and 56 is the first offset behind the zero
// head. ManySteps puts both TLVs beyond 2 MiB, so much data is hashed before the first gap.
constexpr Layout kLayouts[] = {
    {"OneTlv", 200000, 150000, 0, 259},
    {"TwoTlvs", 70000, 1000, 1500, 259},
    {"TwoTlvsGivenHighFirst", 70000, 1500, 1000, 259},
    {"TwoTlvsSideBySide", 70000, 1000, 1259, 259},
    {"TlvEndsTheImage", 140000, 140000 - 515, 0, 515},
    {"SecondTlvEndsTheImage", 140000, 600, 140000 - 259, 259},
    {"ManySteps", 3 * 1048576 + 77, 2 * 1048576 + 5, 2 * 1048576 + 900, 259},
    {"TlvAtTheZeroHead", 5000, 56, 0, 259},
};

class DigestAgreement : public DigestTest, public testing::WithParamInterface<Layout> {};

// Builds the two expected digests once, from slices cut by this file's own helpers and hashed by
// openssl, then holds each library entry point against them. The expectation thus shares neither
// the slicing nor the hashing with the code under test.
TEST_P(DigestAgreement, EveryDigestEqualsOpensslOverTheSlices) {
  const Layout& g = GetParam();
  const Bytes image = random_bytes(rng, g.size);
  const auto l = static_cast<int16_t>(g.l);
  const int t = static_cast<int>(g.size), s1 = static_cast<int>(g.s1), s2 = static_cast<int>(g.s2);
  const Bytes plain = openssl_digest("sha512", covered(image, g.s1, g.s2, g.l, false));
  const Bytes zero_head = openssl_digest("sha512", covered(image, g.s1, g.s2, g.l, true));

  const FileResult f = file_digest(dir.file("image", image), s1, s2, l, true);
  // The file digest is compared with the plain form only; the zero head is a matter of the buffer
  // digests.
  EXPECT_EQ(f.rc, 0);
  EXPECT_EQ(to_hex(f.sha512), to_hex(plain)) << "file";
  EXPECT_EQ(to_hex(f.md5), to_hex(openssl_digest("md5", image))) << "file MD5: every byte";

  int rc = -1;
  EXPECT_EQ(to_hex(buffer_digest(image.data(), g.size, g.s1, g.s2, l, 0, &rc)), to_hex(plain));
  EXPECT_EQ(rc, 0);
  // Bit 0x40 is set beside the zero-head bit and must not change the digest.
  EXPECT_EQ(to_hex(buffer_digest(image.data(), g.size, g.s1, g.s2, l, kZeroHead | 0x40, &rc)),
            to_hex(zero_head));
  EXPECT_EQ(rc, 0);
  for (unsigned op : {0u, kZeroHead}) {
    const Sha1Result r = sha1_digest(image.data(), t, s1, s2, l, op);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(to_hex(r.sha512), to_hex(op ? zero_head : plain)) << "SHA-1 buffer, op " << op;
    EXPECT_EQ(to_hex(r.sha1),
              to_hex(openssl_digest("sha1", header_stream(image, g.s1, g.s2, g.l, op != 0))))
        << "header SHA-1, op " << op;
  }
  // Each round draws new cuts, so entry borders fall at different places before, inside and after
  // the TLVs.
  for (int round = 0; round < 3; ++round) {
    const auto list = random_list(image.data(), image.size(), rng);
    const ListResult r = list_digest(list.data(), t, s1, s2, l);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(to_hex(r.sha512), to_hex(plain)) << "list of " << list.size() << " entries";
  }
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, DigestAgreement, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// A TLV at offset 0 and two TLVs side by side, read from a file: the reading
// moves straight on to the next TLV.
TEST_F(DigestTest, FileDigestWithNothingBeforeATlv) {
  const Bytes image = random_bytes(rng, 3000);
  // The rows are a single TLV at 0, two from 0 on, a single one at 259, and two with the higher
  // given first: 741 + 259 = 1000. In {0, 0} the first zero is a position and the second means no
  // second TLV.
  struct { uint64_t s1, s2; } rows[] = {{0, 0}, {0, 259}, {259, 0}, {1000, 741}};
  const std::string path = dir.file("image", image);
  for (auto& row : rows) {
    const FileResult f = file_digest(path, static_cast<int>(row.s1), static_cast<int>(row.s2), 259);
    EXPECT_EQ(f.rc, 0) << row.s1 << "/" << row.s2;
    EXPECT_EQ(to_hex(f.sha512), to_hex(sha512(covered(image, row.s1, row.s2, 259, false))));
    const auto list = random_list(image.data(), image.size(), rng);
    // The same positions go through a randomly cut list, which has to skip from one TLV to the
    // next across entry borders.
    EXPECT_EQ(to_hex(list_digest(list.data(), 3000, static_cast<int>(row.s1),
                                 static_cast<int>(row.s2), 259)
                         .sha512),
              to_hex(sha512(covered(image, row.s1, row.s2, 259, false))));
  }
}

// Packages made by the fixture builder: each digest equals the builder's own.
TEST_F(DigestTest, BuilderPackagesDigestAsTheBuilderSays) {
  SKIP_WITHOUT_TEST_KEYS();
  struct {
    const char* name;
    std::vector<std::string> options;
  } rows[] = {
      {"one", {"signer=null", "size=300000"}},
      {"two", {"signer=null", "size=300000",
               R"(envelope_opts={"second_signature": true, "second_signature_length": 256})"}},
      {"two-reordered", {"signer=null",
                         R"(envelope_opts={"second_signature": true, "order": [13, 11]})"}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.path() + "/" + row.name;
    const std::string m = vouchkit_make("package", path, row.options);
    const std::string text = testsupport::read_file(path);
    const Bytes bytes(text.begin(), text.end());
    // The signature TLVs in the order the manifest lists them (tag 11 first).
    std::vector<long long> offsets;
    // The searched text is 9 characters with its quotes and colon, hence at + 9; std::stoll skips
    // the blank that follows. The opening quote keeps "envelope_offset" from matching.
    for (size_t at = m.find("\"offset\":"); at != std::string::npos;
         at = m.find("\"offset\":", at + 1))
      offsets.push_back(std::stoll(m.substr(at + 9)));
    ASSERT_GE(offsets.size(), 1u);
    const uint64_t s1 = static_cast<uint64_t>(offsets[0]);
    const uint64_t s2 = offsets.size() > 1 ? static_cast<uint64_t>(offsets[1]) : 0;
    const int16_t l = 259;
    // 0x140 contains the zero-head bit 0x100, so the builder's zero-head digest is the one to
    // compare with.
    EXPECT_EQ(to_hex(buffer_digest(bytes.data(), bytes.size(), s1, s2, l, 0x140)),
              manifest_field(m, "digest_sha512_zero_head"));
    EXPECT_EQ(to_hex(file_digest(path, static_cast<int>(s1), static_cast<int>(s2), l).sha512),
              manifest_field(m, "digest_sha512_plain"));
    const Sha1Result z = sha1_digest(bytes.data(), static_cast<int>(bytes.size()),
                                     static_cast<int>(s1), static_cast<int>(s2), l, kZeroHead);
    EXPECT_EQ(to_hex(z.sha1), manifest_field(m, "header_sha1_zero_head"));
    // The header can hold a digest of its own image because the zero head replaces the first 56
    // bytes, these 20 among them, so writing the value does not change it.
    EXPECT_EQ(to_hex(Bytes(bytes.begin(), bytes.begin() + 20)), to_hex(z.sha1))
        << "the builder wrote the zero-head SHA-1 into the header";
    const Sha1Result p = sha1_digest(bytes.data(), static_cast<int>(bytes.size()),
                                     static_cast<int>(s1), static_cast<int>(s2), l, 0);
    EXPECT_EQ(to_hex(p.sha1), manifest_field(m, "header_sha1_from_start"));
  }
}

TEST_F(DigestTest, ZeroHeadIgnoresTheFirst56Bytes) {
  Bytes image = random_bytes(rng, 100000);
  const Bytes before = buffer_digest(image.data(), image.size(), 4000, 9000, 259, kZeroHead);
  // The plain digest of an image whose head really is zero must equal the zero-head digest of the
  // original. This pins the head down as zeros that are hashed, not bytes that are left out.
  Bytes zeroed = image;
  std::fill(zeroed.begin(), zeroed.begin() + 56, 0);
  EXPECT_EQ(buffer_digest(zeroed.data(), zeroed.size(), 4000, 9000, 259, 0), before);
  for (unsigned char fill : {0x00, 0x5A, 0xFF}) {
    std::fill(image.begin(), image.begin() + 56, fill);
    EXPECT_EQ(buffer_digest(image.data(), image.size(), 4000, 9000, 259, kZeroHead), before);
    EXPECT_EQ(sha1_digest(image.data(), 100000, 4000, 9000, 259, kZeroHead).sha512, before);
  }
  // Byte 56 is the first one past the head, so a change to it has to show.
  image[56] ^= 1;
  EXPECT_NE(buffer_digest(image.data(), image.size(), 4000, 9000, 259, kZeroHead), before);
}

// Bytes inside [S1, S1 + L) do not count; bytes anywhere else do.
TEST_F(DigestTest, OnlyTheSignatureTlvIsLeftOut) {
  Bytes image = random_bytes(rng, 5000);
  const uint64_t s1 = 3000, l = 259;
  const std::string path = dir.path() + "/image";
  // Writes the current image to the file before digesting, so the buffer digest at index 0 and the
  // file digest at index 1 see the same bytes.
  auto digests = [&] {
    testsupport::write_file(path, std::string(image.begin(), image.end()));
    return std::vector<Bytes>{buffer_digest(image.data(), image.size(), s1, 0, l, 0),
                              file_digest(path, s1, 0, l).sha512};
  };
  const auto reference = digests();
  // Steps of 37 from the TLV's first byte reach s1 + 222, as 259 = 7 * 37. The last byte, s1 +
  // 258, is therefore tried separately below. Each flip is undone before the next, so one byte
  // differs at a time.
  for (uint64_t at = s1; at < s1 + l; at += 37) {
    image[at] ^= 0xA5;
    EXPECT_EQ(digests(), reference) << "byte " << at << " inside the TLV";
    image[at] ^= 0xA5;
  }
  image[s1 + l - 1] ^= 0xA5;
  EXPECT_EQ(digests(), reference) << "last byte of the TLV";
  image[s1 + l - 1] ^= 0xA5;
  // The probes are the image's first and last bytes, both sides of the 56-byte border, which has
  // no meaning without the zero head, and the direct neighbours of the TLV: 2999 and 3259.
  for (uint64_t at : {uint64_t{0}, uint64_t{55}, uint64_t{56}, s1 - 1, s1 + l, uint64_t{4999}}) {
    image[at] ^= 0x01;
    const auto changed = digests();
    EXPECT_NE(changed[0], reference[0]) << "byte " << at;
    EXPECT_NE(changed[1], reference[1]) << "byte " << at;
    image[at] ^= 0x01;
  }
}

// The header SHA-1 covers a single TLV but leaves out the lower of two.
TEST_F(DigestTest, HeaderSha1FollowsTheTlvCount) {
  Bytes image = random_bytes(rng, 8000);
  // Captures the image by reference, so each call digests the bytes as they are at that moment and
  // sees the changes made below.
  auto sha1_of = [&](int s2) { return sha1_digest(image.data(), 8000, 2000, s2, 259, kZeroHead).sha1; };
  const Bytes one = sha1_of(0), two = sha1_of(5000);
  image[2100] ^= 1;  // inside the TLV at 2000
  EXPECT_NE(sha1_of(0), one);
  // The changed byte 2100 lies in [2000, 2259), the lower TLV, which drops out of the stream once
  // there is a second one.
  EXPECT_EQ(sha1_of(5000), two);
  image[5100] ^= 1;  // inside the higher TLV at 5000
  EXPECT_NE(sha1_of(5000), two);
}

TEST_F(DigestTest, InstallSumsOnlyWhileTheInstallClassIsOn) {
  const Bytes image = random_bytes(rng, 9000);
  Sha1Result quiet{};
  // SetUp has turned all debug classes off, so the first call shows the silent case and supplies
  // the digests for the comparison.
  EXPECT_EQ(captured([&] { quiet = sha1_digest(image.data(), 9000, 100, 600, 259, kZeroHead); }), "");
  cs_enable_debug_flag(64, 1);
  Sha1Result loud{};
  const std::string out =
      captured([&] { loud = sha1_digest(image.data(), 9000, 100, 600, 259, kZeroHead); });
  // Both sums run over the complete image, TLVs and head included, unlike the digests the call
  // returns.
  EXPECT_EQ(out, "INSTALL_SHA1_SUM:" + to_hex(openssl_digest("sha1", image)) +
                     "|INSTALL_MD5_SUM:" + to_hex(openssl_digest("md5", image)) + "|");
  EXPECT_EQ(loud.sha1, quiet.sha1) << "the SHA-1 output is the header SHA-1 either way";
  EXPECT_EQ(loud.sha512, quiet.sha512);
}

// ---- positions that do not fit -------------------------------------------

struct Misfit {
  // Positions the digests must refuse. The fields are signed and wider than the library's int
  // arguments so that a row can hold negative values; the test casts them.
  const char* name;
  int64_t size, s1, s2;
  int l;
  bool buffer_only;  // the zero-head rule: buffer digests only
};

void PrintTo(const Misfit& m, std::ostream* os) { *os << m.name; }

// Several rows miss by one byte: 1258 lies just inside [1000, 1259), 10000 - 258 + 259 = 10001
// runs past the end, and 55 is the last byte of the zero head. Swapped and negative offsets show
// that the check depends neither on the order given nor on unsigned values.
constexpr Misfit kMisfits[] = {
    {"Overlapping", 10000, 1000, 1258, 259, false},
    {"OverlappingGivenHighFirst", 10000, 1258, 1000, 259, false},
    {"SameOffset", 10000, 1000, 1000, 259, false},
    {"PastTheEnd", 10000, 10000 - 258, 0, 259, false},
    {"SecondPastTheEnd", 10000, 1000, 10000 - 100, 259, false},
    {"StartsPastTheEnd", 10000, 20000, 0, 259, false},
    {"LengthZero", 10000, 1000, 0, 0, false},
    {"LengthNegative", 10000, 1000, 0, -259, false},
    {"NegativeOffset", 10000, -1, 0, 259, false},
    {"NegativeSecondOffset", 10000, 1000, -5000, 259, false},
    {"NegativeSize", -1, 1000, 0, 259, false},
    {"InsideTheZeroHead", 10000, 55, 0, 259, true},
};

class MisfitPositions : public DigestTest, public testing::WithParamInterface<Misfit> {};

// Refused with 3 before anything is read or printed: the image lies on
// PROT_NONE pages.
TEST_P(MisfitPositions, RefusedBeforeHashing) {
  const Misfit& m = GetParam();
  const Bytes image = random_bytes(rng, 10000);
  WindowedImage none(image, 0, 0);
  const auto l = static_cast<int16_t>(m.l);
  const int t = static_cast<int>(m.size), s1 = static_cast<int>(m.s1), s2 = static_cast<int>(m.s2);
  // All debug classes are on, so an empty capture means the refusal itself prints nothing, not
  // that its message was switched off.
  cs_enable_debug_flag(127, 1);
  for (unsigned op : {0x100u, 0x140u, 16u | 0x100u}) {
    // The filler 0xEE shows whether an output was touched: a refused call must leave both buffers
    // as they were.
    Bytes d(64, 0xEE), h(20, 0xEE);
    std::string out = captured([&] {
      // Its unsigned 64-bit size cannot be negative.
      if (m.size >= 0) {
        EXPECT_EQ(code_sign_compute_sha512_buffer(none.data(), static_cast<uint64_t>(m.size),
                                                  static_cast<uint64_t>(m.s1),
                                                  static_cast<uint64_t>(m.s2), l, d.data(), 1, op),
                  3);
      }
      EXPECT_EQ(code_sign_compute_sha512_sha1_buffer(none.data(), t, s1, s2, l, d.data(),
                                                     h.data(), 1, op),
                3);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(d, Bytes(64, 0xEE));
    EXPECT_EQ(h, Bytes(20, 0xEE));
  }
  // Offset 55 is wrong only with a zero head. The list and file calls below do not ask for one, so
  // they would accept the position.
  if (m.buffer_only) return;
  // Two entries of 4000 and 6000 bytes make up the 10000 of the table, so only the positions are
  // at fault.
  const code_sign_buflist_entry list[] = {{none.data(), 4000, 0}, {none.data() + 4000, 6000, 0}};
  Bytes d(64, 0xEE);
  EXPECT_EQ(captured([&] {
              EXPECT_EQ(code_sign_compute_sha512_buflist(list, t, s1, s2, l, d.data(), 1, 16), 3);
            }),
            "");
  EXPECT_EQ(d, Bytes(64, 0xEE));
  // The file digest takes no size argument, so a negative size cannot be expressed there.
  if (m.size < 0) return;
  const std::string path = dir.file("image", image);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  cs_enable_debug_flag(127, 0);
  EXPECT_EQ(captured([&] {
              EXPECT_EQ(code_sign_compute_sha512(fd, s1, s2, l, d.data(), nullptr, 1, 0), 3);
            }),
            "");
  // Reading would have moved the descriptor's position away from 0.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "nothing was read";
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Positions, MisfitPositions, testing::ValuesIn(kMisfits),
                         [](const auto& info) { return std::string(info.param.name); });

// The smallest positions that do fit, against the guard pages: the last TLV
// ends at the last byte of the image, which ends at a PROT_NONE page.
TEST_F(DigestTest, ExactFitReadsNothingPastTheImage) {
  const Bytes image = random_bytes(rng, 70000);
  GuardedBytes g(image);
  // Both TLVs are at their limits: the first begins at 56, right behind the zero head, and the
  // second at 69741 ends at 69741 + 259 = 70000. The SHA-1 call below gets the same two in the
  // opposite order.
  const Bytes want = sha512(covered(image, 56, 70000 - 259, 259, true));
  EXPECT_EQ(buffer_digest(g.data(), 70000, 56, 70000 - 259, 259, kZeroHead), want);
  EXPECT_EQ(sha1_digest(g.data(), 70000, 70000 - 259, 56, 259, kZeroHead).sha512, want);
}

// ---- page release ----------------------------------------------------------

constexpr size_t kBig = 8u << 20;

// Memory the kernel cannot read back from a file keeps every byte: the
// digest is right and the buffer unchanged.
TEST_F(DigestTest, HeapAndAnonymousMemoryIsNeverReleased) {
  const Bytes image = random_bytes(rng, kBig);
  // Both TLVs lie near the end, so almost all of the 8 MiB is hashed in one stretch before the
  // first gap, which gives a release of used pages every chance to happen.
  const uint64_t s1 = kBig - 5000, s2 = kBig - 2000;
  const Bytes want = sha512(covered(image, s1, s2, 259, true));
  const Bytes want_sha1 = sha1(header_stream(image, s1, s2, 259, true));

  // Fills the memory, digests it and compares it with the original, once for each buffer digest.
  // The second fill gives the SHA-1 call intact input even if the first call damaged it. Private
  // anonymous pages dropped with MADV_DONTNEED would read back as zeros, which the comparison
  // detects.
  auto check = [&](unsigned char* p, const char* what) {
    std::memcpy(p, image.data(), kBig);
    EXPECT_EQ(to_hex(buffer_digest(p, kBig, s1, s2, 259, kZeroHead)), to_hex(want)) << what;
    // Compared with memcmp inside EXPECT_TRUE, so a failure prints one line and not 8 MiB of
    // bytes.
    EXPECT_TRUE(std::memcmp(p, image.data(), kBig) == 0) << what << ": bytes changed";
    std::memcpy(p, image.data(), kBig);
    const Sha1Result r = sha1_digest(p, static_cast<int>(kBig), static_cast<int>(s1),
                                     static_cast<int>(s2), 259, kZeroHead);
    EXPECT_EQ(to_hex(r.sha512), to_hex(want)) << what;
    EXPECT_EQ(to_hex(r.sha1), to_hex(want_sha1)) << what;
    EXPECT_TRUE(std::memcmp(p, image.data(), kBig) == 0) << what << ": bytes changed";
  };

  // A heap block (kept off mmap, where the allocator allows it).
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  auto* heap = static_cast<unsigned char*>(std::malloc(kBig + 123));
  ASSERT_NE(heap, nullptr);
  // The odd offset of 123 makes the image start away from a page boundary, so its first and last
  // pages also hold bytes that are not part of it.
  check(heap + 123, "heap");
  std::free(heap);
  mallopt(M_MMAP_THRESHOLD, 128 << 10);

  // Shared and private anonymous memory are separate cases because a mapping's flags differ
  // between them, while neither has a file to read the pages back from.
  for (int flags : {MAP_PRIVATE | MAP_ANONYMOUS, MAP_SHARED | MAP_ANONYMOUS}) {
    void* m = mmap(nullptr, kBig, PROT_READ | PROT_WRITE, flags, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    check(static_cast<unsigned char*>(m), flags & MAP_SHARED ? "shared anonymous" : "anonymous");
    munmap(m, kBig);
  }
}

// A private file mapping that this process may write holds pages of its own
// once written: they must stay.
TEST_F(DigestTest, WritableFileMappingKeepsItsChanges) {
  const Bytes image = random_bytes(rng, kBig);
  const std::string path = dir.file("image", image);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A private mapping may be writable although the descriptor is read-only: writes go to copies of
  // the pages and never reach the file. The mapping stays valid after the close.
  void* m = mmap(nullptr, kBig, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  close(fd);
  ASSERT_NE(m, MAP_FAILED);
  auto* p = static_cast<unsigned char*>(m);
  Bytes changed = image;
  // The two writes fall on neighbouring 4 KiB pages at 3 MiB, giving the process its own copies of
  // both; the rest of the mapping still comes from the file.
  for (size_t at : {size_t{3} << 20, (size_t{3} << 20) + 4096 + 17}) {
    p[at] ^= 0xFF;
    changed[at] ^= 0xFF;
  }
  // The expected digest is taken over the changed bytes. A page dropped before it was hashed would
  // be read from the file again, in its old state, and give another digest.
  EXPECT_EQ(to_hex(buffer_digest(p, kBig, 1000, 0, 259, 0)),
            to_hex(sha512(covered(changed, 1000, 0, 259, false))));
  // Looks at the page once more after the digest, since a release behind the hashing would spoil
  // the memory without spoiling the digest.
  EXPECT_EQ(p[3 << 20], changed[3 << 20]) << "the written page was dropped";
  munmap(m, kBig);
}

// The Rss of one mapping, from /proc/self/smaps.
long rss_kib(const void* start) {
  std::ifstream smaps("/proc/self/smaps");
  std::ostringstream key;
  key << std::hex << reinterpret_cast<uintptr_t>(start) << "-";
  std::string line;
  bool in = false;
  while (std::getline(smaps, line)) {
    // Tells a mapping's first line, such as "7f00-7f10 r--p 0000 08:01", from a field line. Some
    // field names also begin with a hex digit, "Anonymous:" for one, but their colon comes before
    // the first blank, whereas in an address line it comes after.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') != std::string::npos && line.find(':') > line.find(' '))
      in = line.rfind(key.str(), 0) == 0;
    if (in && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  // No mapping starts exactly at START; the caller checks for this before it trusts an upper
  // limit.
  return -1;
}

// A read-only private file mapping is handed back behind the digest.
TEST_F(DigestTest, ReadOnlyFileMappingIsReleasedBehindTheDigest) {
  const size_t size = 64u << 20;
  // The file is this 1 MiB block written 64 times, so the expected digest can be computed from the
  // block without holding 64 MiB in ordinary memory.
  const Bytes block = random_bytes(rng, 1 << 20);
  const std::string path = dir.path() + "/big";
  {
    std::ofstream f(path, std::ios::binary);
    for (size_t i = 0; i < size / block.size(); ++i)
      f.write(reinterpret_cast<const char*>(block.data()), static_cast<long>(block.size()));
  }
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  ASSERT_NE(m, MAP_FAILED);
  const auto* p = static_cast<const unsigned char*>(m);
  // The expected digest leaves out [1000, 1259) of the first block.
  SHA512Context ctx;
  SHA512Init(&ctx);
  // The first block is fed in two parts around the TLV: 1000 bytes, then everything from 1000 +
  // 259 = 1259. The other 63 blocks follow whole.
  SHA512Update(&ctx, block.data(), 1000);
  SHA512Update(&ctx, block.data() + 1259, static_cast<uint32_t>(block.size() - 1259));
  for (size_t i = 1; i < size / block.size(); ++i)
    SHA512Update(&ctx, block.data(), static_cast<uint32_t>(block.size()));
  Bytes want(64);
  SHA512Final(want.data(), &ctx);
  EXPECT_EQ(to_hex(buffer_digest(p, size, 1000, 0, 259, 0)), to_hex(want));
  const long rss = rss_kib(m);
  EXPECT_GE(rss, 0);
  // The digest has touched all 64 MiB, so staying under 4 MiB resident means pages were given back
  // along the way. The measurement has to come before munmap.
  EXPECT_LT(rss, 4096) << "kB resident after the digest";
  munmap(m, size);
}

// ---- buffer lists ----------------------------------------------------------

TEST_F(DigestTest, CopyOutOfABufferList) {
  const Bytes a{0xA0, 0xA1, 0xA2, 0xA3}, c{0xC0, 0xC1, 0xC2, 0xC3, 0xC4};
  struct {
    int first;  // bytes of the first entry
    Bytes want;
  } rows[] = {{3, {0xA2, 0xC0, 0xC1, 0xC2}}, {4, {0xA2, 0xA3, 0xC0, 0xC1}}};
  // Copying 4 bytes from offset 2 crosses an entry border in both rows: with a first entry of 3
  // one byte comes from it and three from the last, with 4 it is two and two. The empty entry in
  // between must be stepped over.
  for (auto& row : rows) {
    const code_sign_buflist_entry list[] = {{a.data(), row.first, 0}, {c.data(), 0, 0},
                                            {c.data(), 5, 0}};
    const int total = row.first + 5;
    Bytes out(4, 0);
    EXPECT_EQ(code_sign_copy_data_from_buflist(out.data(), list, total, 2, 4), 0);
    EXPECT_EQ(out, row.want) << "first entry of " << row.first;
    Bytes tail(static_cast<size_t>(total - 2));
    EXPECT_EQ(code_sign_copy_data_from_buflist(tail.data(), list, total, 2, total - 2), 0)
        << "offset + length = total";
    // 2 + (total - 1) is one more than the total. TAIL has room for only total - 2 bytes, so the
    // refusal must come before any copying.
    EXPECT_EQ(code_sign_copy_data_from_buflist(tail.data(), list, total, 2, total - 1), 2);
    EXPECT_EQ(code_sign_copy_data_from_buflist(tail.data(), list, total, -1, 2), 2);
    EXPECT_EQ(code_sign_copy_data_from_buflist(tail.data(), list, total, 1, -1), 2);
  }
  // Offset exactly at an entry's end goes on in the next entry.
  const code_sign_buflist_entry list[] = {{a.data(), 4, 0}, {c.data(), 5, 0}};
  // 4 is the length of the first entry, so not a single byte is taken from it.
  Bytes out(2);
  EXPECT_EQ(code_sign_copy_data_from_buflist(out.data(), list, 9, 4, 2), 0);
  EXPECT_EQ(out, (Bytes{0xC0, 0xC1}));
  // The refusal's message belongs to debug class 8. Here 8 + 2 = 10 exceeds the 9 bytes of the
  // list.
  cs_enable_debug_flag(8, 1);
  EXPECT_EQ(captured([&] { code_sign_copy_data_from_buflist(out.data(), list, 9, 8, 2); }),
            "code_sign_copy_data_from_buflist: Trying to copy from buffer out of bounds. Full "
            "buffer size: 9, (offset + copysize):10");
}

TEST_F(DigestTest, ListDigestWithoutMemory) {
  const Bytes image = random_bytes(rng, 3000);
  const code_sign_buflist_entry list[] = {{image.data(), 3000, 0}};
  // Armed only after the image exists, directly before the call under test; TearDown disarms it.
  quillet_fail_nth(1);
  EXPECT_EQ(list_digest(list, 3000, 100, 0, 259).rc, 17);
}

// ---- the file digest's failures ------------------------------------------

TEST_F(DigestTest, FileDigestReadFailureKeepsTheDescriptor) {
  const Bytes image = random_bytes(rng, 100000);
  const std::string path = dir.file("image", image);
  // A write-only descriptor still answers fstat, so the position check passes and the failure
  // comes from the first read.
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  Bytes d(64), m(16);
  cs_enable_debug_flag(4, 1);
  EXPECT_EQ(captured([&] {
              EXPECT_EQ(code_sign_compute_sha512(fd, 5000, 0, 259, d.data(), m.data(), 0, 1), 16);
            }),
            "\nFailed to read file, during SHA512 computation.");
  // The read buffer must be freed on the failure path as well. It is checked here, while the
  // descriptor is still open.
  EXPECT_EQ(quillet_outstanding_total(), 0u);
  // fcntl would return -1 if the digest had closed the descriptor on its way out.
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the descriptor stays the caller's";
  close(fd);
}

TEST_F(DigestTest, FileDigestWithoutMemory) {
  const std::string path = dir.file("image", random_bytes(rng, 100000));
  quillet_fail_nth(1);
  cs_enable_debug_flag(4, 1);
  FileResult r{};
  // The message names the size of the refused request, 65536 bytes, far less than the 100000 of
  // the file: the file is read piece by piece.
  EXPECT_EQ(captured([&] { r = file_digest(path, 5000, 0, 259); }),
            "\ncode_sign_compute_sha512: Unable to malloc 65536 bytes.");
  EXPECT_EQ(r.rc, 17);
}

// A pipe has no size: no TLV fits in it.
TEST_F(DigestTest, FileDigestOfAPipeIsRefused) {
  int p[2];
  // Both ends stay open during the call, so an attempt to read the empty pipe would block instead
  // of returning; the refusal has to come from the size.
  ASSERT_EQ(pipe(p), 0);
  Bytes d(64);
  // fstat of a pipe gives size 0: no TLV fits.
  EXPECT_EQ(code_sign_compute_sha512(p[0], 0, 0, 259, d.data(), nullptr, 0, 0), 3);
  close(p[0]);
  close(p[1]);
}

// ---- progress ---------------------------------------------------------------

TEST_F(DigestTest, ProgressSteps) {
  // Output appears only at multiples of 5, so 37 prints nothing. Each step backs over the four
  // characters of the one before, which is why "0  %", "35 %" and "100%" are all four wide.
  EXPECT_EQ(captured([] { display_hash_progress(100, 0, 0); }), "Hash Computation:    0  %");
  EXPECT_EQ(captured([] { display_hash_progress(100, 37, 0); }), "");
  EXPECT_EQ(captured([] { display_hash_progress(100, 35, 0); }), "\b\b\b\b35 %");
  EXPECT_EQ(captured([] { display_hash_progress(100, 35, 1); }), "\b\b\b\b35 %");
  EXPECT_EQ(captured([] { display_hash_progress(100, 100, 1); }), "\b\b\b\b100%");
  // 1000000000 * 100 does not fit in 32 bits, so this row fails if the percentage is computed in
  // int.
  EXPECT_EQ(captured([] { display_hash_progress(2000000000, 1000000000, 0); }), "\b\b\b\b50 %");
  EXPECT_EQ(captured([] { display_hash_progress(0, 5, 0); }), "") << "no total: nothing";
}

// The expected display up to STEPS percent in steps of 5; 0 gives the header alone. The %-3d pads
// the number to three columns, which keeps every step at the four characters the next one erases.
std::string progress_of(int steps) {
  std::string s = "Hash Computation:    0  %";
  for (int p = 5; p <= steps; p += 5) {
    char b[16];
    std::snprintf(b, sizeof b, "\b\b\b\b%-3d%%", p);
    s += b;
  }
  return s;
}

// Twenty 64 KiB steps up to a TLV that ends the image: every step is 5 %.
TEST_F(DigestTest, ProgressOfEachDigest) {
  // One 64 KiB step of 1310720 bytes is exactly 5 %. The TLV begins at 1310461, 99 % when rounded
  // down and not a multiple of 5, so the last step expected of the buffer and list digests is 95.
  const uint64_t t = 20 * 65536;
  const Bytes image = random_bytes(rng, t);
  const uint64_t s1 = t - 259;
  Bytes d(64), h(20);
  EXPECT_EQ(captured([&] {
              code_sign_compute_sha512_buffer(image.data(), t, s1, 0, 259, d.data(), 1, 0x100);
            }),
            progress_of(95) + "Done!\n");
  EXPECT_EQ(captured([&] {
              code_sign_compute_sha512_buffer(image.data(), t, s1, 0, 259, d.data(), 1, kTerminal);
            }),
            progress_of(95) + "Done!\n");
  EXPECT_EQ(captured([&] {
              code_sign_compute_sha512_sha1_buffer(image.data(), static_cast<int>(t),
                                                   static_cast<int>(s1), 0, 259, d.data(),
                                                   h.data(), 1, 0);
            }),
            progress_of(95) + "Done!\n");
  // The same operation as above with the progress argument 0: the buffer digest is silent, so the
  // operation alone does not switch the display on.
  EXPECT_EQ(captured([&] {
              code_sign_compute_sha512_buffer(image.data(), t, s1, 0, 259, d.data(), 0, kTerminal);
            }),
            "");
  const code_sign_buflist_entry list[] = {{image.data(), static_cast<int32_t>(t), 0}};
  // The list digest prints its start message between the header and the first step. The expected
  // text is therefore the header, the message, and the steps with the header cut off the front.
  EXPECT_EQ(captured([&] {
              code_sign_compute_sha512_buflist(list, static_cast<int>(t), static_cast<int>(s1), 0,
                                               259, d.data(), 1, 0);
            }),
            progress_of(0) + "\nStarting image verification\n" +
                progress_of(95).substr(progress_of(0).size()) + "Done!\n");
  EXPECT_EQ(captured([&] {
              code_sign_compute_sha512_buflist(list, static_cast<int>(t), static_cast<int>(s1), 0,
                                               259, d.data(), 0, kTerminal);
            }),
            progress_of(0) + "\nStarting image verification\n")
      << "the list digest shows its header without progress too";
  const std::string path = dir.file("image", image);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The file digest orders things differently: the message comes before the header, the steps go
  // on to 100, and a blank precedes "Done!".
  EXPECT_EQ(captured([&] {
              code_sign_compute_sha512(fd, static_cast<int>(s1), 0, 259, d.data(), nullptr, 1, 0);
            }),
            "\nStarting image verification\n" + progress_of(100) + " Done!\n")
      << "the file digest shows the step past the TLV too";
  close(fd);
}

}  // namespace
