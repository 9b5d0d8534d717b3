// The signature envelope in an ELF note: fixture-builder ELF32 files, a few
// hand-built ones, and the helpers around the note reader.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "envelope_bytes.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "testsupport.h"
#include "tracked_test.h"
#include "vectors.h"
#include "vouchkit_runner.h"

namespace {

using namespace vouch_test;

// The start values are ones the tests do not expect from the reader, so an output that was not
// written can be told from one that was.
struct Found {
  int rc = -1;
  uint32_t offset = 0xEEEEEEEE;
  int length = -2;
  code_sign_envelope envelope{};
  // A difference of the allocator's counter, not its total. The tests use it to show how far the
  // reader got before it refused a file: 0 is before the section headers, 1 is after them.
  size_t allocations = 0;  // made by the call
};

// Cases get their files from make(), which runs the fixture builder, or from write(), which stores
// bytes put together here, and pass the path to find(). Both number their files with count_, so
// one case can hold several without overwriting. Cases that use make() begin with the key check;
// the hand-built ones do without it.
class ElfTest : public TrackedTest {
 protected:

  // An ELF file from the builder; its manifest in *MANIFEST.
  std::string make(const std::vector<std::string>& options, std::string* manifest = nullptr) {
    const std::string path = dir_.path() + "/f" + std::to_string(count_++) + ".elf";
    std::vector<std::string> all{"signer=null"};
    all.insert(all.end(), options.begin(), options.end());
    const std::string m = vouchkit_make("elf", path, all);
    if (manifest) *manifest = m;
    return path;
  }
  std::string write(const Bytes& data) {
    return dir_.file(testsupport::cat("h", std::to_string(count_++), ".elf"), data);
  }

  // Runs the note reader on PATH; the envelope is released after.
  static Found find(const std::string& path) {
    Found f;
    const int fd = open(path.c_str(), O_RDONLY);
    // Not a fatal check, because those return without a value and cannot stand in a function that
    // returns one.
    EXPECT_GE(fd, 0) << path;
    // Read after the open and again before the cleanup, so the difference holds the reader's
    // allocations alone.
    const size_t before = quillet_allocation_count();
    f.rc = code_sign_get_elf_envelope(fd, &f.envelope, &f.offset, &f.length, 0);
    f.allocations = quillet_allocation_count() - before;
    // After a failure the envelope is left as the reader returned it; releasing what it had begun
    // is not done here.
    if (f.rc == 0) cs_cleanup_signature_envelope(&f.envelope);
    close(fd);
    return f;
  }

  TempDir dir_{"elf"};
  int count_ = 0;
};

TEST_F(ElfTest, FindsTheSignatureNote) {
  SKIP_WITHOUT_TEST_KEYS();
  std::string m;
  const std::string path = make({}, &m);
  const int fd = open(path.c_str(), O_RDONLY);
  Found f;
  // Called directly and not through find(), which would release the envelope before its fields
  // could be compared.
  ASSERT_EQ(code_sign_get_elf_envelope(fd, &f.envelope, &f.offset, &f.length, 1), 0);
  close(fd);
  EXPECT_EQ(f.offset, static_cast<uint32_t>(manifest_number(m, "envelope_offset")));
  EXPECT_EQ(f.length, manifest_number(m, "envelope_length"));
  // The envelope begins 28 bytes into the note: a head of three 4-byte words, then the name, 14
  // characters and a zero, filled up from 15 to 16 bytes.
  EXPECT_EQ(f.offset, static_cast<uint32_t>(manifest_number(m, "note_offset")) + 28);
  EXPECT_STREQ(f.envelope.signer_name,
               "CN=vouchkit image signer;OU=Platform Security;O=Orvane Systems");
  EXPECT_EQ(f.envelope.key_version, 'A');
  // The parser counts this offset from the start of the envelope; adding the envelope's place in
  // the file gives the builder's absolute offset.
  EXPECT_EQ(f.envelope.signature_tlv_offset + f.offset,
            static_cast<uint32_t>(manifest_number(m, "offset")));
  cs_cleanup_signature_envelope(&f.envelope);
}

// One builder file and the result expected for it. The name also becomes part of the test's name,
// so it must be made of letters and digits.
struct NoteCase {
  const char* name;
  std::vector<std::string> options;
  int rc;
};

// Lets the test framework print a case by its name instead of dumping its bytes. It is found
// through the namespace of NoteCase and has to stay in it.
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class NoteCases : public ElfTest, public testing::WithParamInterface<NoteCase> {};

// Notes are told apart by type first: one of type 6 with the right name is passed over. Once the
// type fits, the name decides for good, so in LaterSectionWouldMatch, where 4277009102 is
// 0xFEEDFACE, the wrong name gives 9 although a good note follows.
TEST_P(NoteCases, Result) {
  SKIP_WITHOUT_TEST_KEYS();
  // The name rows show that 15 bytes are compared, the closing zero among them. "ORVANE SYSTEMS!"
  // fails on its fifteenth byte, while 7f in the sixteenth place, which is padding, is accepted.
  const NoteCase& c = GetParam();
  std::string m;
  const std::string path = make(c.options, &m);
  const Found f = find(path);
  // Of the failing rows, 39 comes from the parser and takes the first branch below; 4, 9 and 16
  // arise before an envelope was read and take the second.
  EXPECT_EQ(f.rc, c.rc);
  // The outputs are written once the envelope is read, before it is parsed.
  if (c.rc == 0 || c.rc > 30) {
    EXPECT_EQ(f.offset, static_cast<uint32_t>(manifest_number(m, "note_offset")) + 28);
    EXPECT_EQ(f.length, manifest_number(m, "envelope_length"));
  } else {
    EXPECT_EQ(f.offset, 0xEEEEEEEEu) << "no output";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Builder, NoteCases,
    testing::Values(
        NoteCase{"OtherNoteFirst", {R"(notes_before=[[1, "GNU", "hex:01020304"]])"}, 0},
        NoteCase{"OtherNotesAround",
                 {R"(notes_before=[[1, "GNU", "hex:0102"], [6, "ORVANE SYSTEMS", "x"]])",
                  R"(notes_after=[[1, "GNU", "hex:0102"]])"},
                 0},
        NoteCase{"AnySixteenthNameByte", {"note_name=hex:4f5256414e452053595354454d53007f"}, 0},
        NoteCase{"NameDiffersEarlier", {"note_name=ORVANE SYSTEMZ"}, 9},
        NoteCase{"NameWithoutItsZero", {"note_name=ORVANE SYSTEMS!"}, 9},
        NoteCase{"LaterSectionWouldMatch",
                 {R"(notes_before=[[4277009102, "ORVANE SYSTEMX", "hex:00"]])"}, 9},
        NoteCase{"EnvelopeMissingFields", {R"(envelope_opts={"omit": [12]})"}, 0},
        NoteCase{"EnvelopeDoesNotParse", {R"(envelope_opts={"version": [2, 1]})"}, 39},
        NoteCase{"NoSignatureNote", {"note_type=0x1234"}, 4},
        NoteCase{"NoSections", {"shnum=0"}, 9},
        NoteCase{"SectionTableCutOff", {"truncate=4500"}, 16}),
    [](const auto& info) { return std::string(info.param.name); });

// The envelope may end exactly at the end of the file.
TEST_F(ElfTest, EnvelopeUpToTheEndOfTheFile) {
  SKIP_WITHOUT_TEST_KEYS();
  std::string m;
  // Built for its manifest alone; the two files checked below differ from it in the size their
  // note claims.
  make({}, &m);
  const long long size = manifest_number(m, "size");
  const long long e = manifest_number(m, "envelope_offset");
  // From the envelope's start to the end of the file there are size - e bytes, the largest claim
  // that can be met. One byte more must give 9.
  Found exact = find(make({"descsz=" + std::to_string(size - e)}));
  EXPECT_NE(exact.rc, 9) << "accepted as far as its size goes";
  // The claimed size comes back as the length, whatever the parser makes of the bytes behind the
  // real envelope.
  EXPECT_EQ(exact.length, size - e);
  const Found over = find(make({"descsz=" + std::to_string(size - e + 1)}));
  EXPECT_EQ(over.rc, 9);
  EXPECT_EQ(over.allocations, 1u) << "only the section headers";
}

TEST_F(ElfTest, MoreSectionsThanTheFileHolds) {
  SKIP_WITHOUT_TEST_KEYS();
  std::string m;
  // 1000 section headers of 40 bytes need 40000 bytes, and the file stays below that. The two
  // checks that follow keep the case meaningful if the builder's layout changes.
  const std::string path = make({"shnum=1000", "text_size=19500"}, &m);
  ASSERT_LT(manifest_number(m, "size"), 40000);
  ASSERT_GE(manifest_number(m, "size"), 20000);
  cs_enable_debug_flag(4, 1);
  Found f;
  EXPECT_EQ(captured([&] { f = find(path); }),
            "\ncode_sign_get_elf_envelope: Invalid file. Too many sections for file size");
  EXPECT_EQ(f.rc, 9);
  // The count is held against the file size before memory for the headers is requested.
  EXPECT_EQ(f.allocations, 0u);
}

TEST_F(ElfTest, NameMismatchMessage) {
  SKIP_WITHOUT_TEST_KEYS();
  const std::string path = make({"note_name=ORVANE SYSTEMZ"});
  cs_enable_debug_flag(4, 1);
  // The message quotes the name found in the file, not the one expected. The result 9 for this
  // file is checked in NoteCases.
  EXPECT_EQ(captured([&] { find(path); }),
            "\ncode_sign_get_elf_envelope: (ORVANE SYSTEMZ) does not match the note name in the "
            "envelope.");
}

TEST_F(ElfTest, AllocationFailures) {
  SKIP_WITHOUT_TEST_KEYS();
  const std::string path = make({});
  // A failure of the first or second allocation comes back as 17, a failure of the third as 2. The
  // first one is for the section headers.
  for (unsigned nth : {1u, 2u, 3u}) {
    // Set after the file is made and directly before the reader runs, so the count applies to the
    // reader's allocations.
    quillet_fail_nth(nth);
    const Found f = find(path);
    EXPECT_EQ(f.rc, nth <= 2 ? 17 : 2) << "allocation " << nth;
    quillet_fail_nth(0);
  }
}

// Uses a program of the system, which is a 64-bit ELF file on a 64-bit platform. The refusal comes
// before the section headers are allocated.
TEST_F(ElfTest, SixtyFourBitProgramIsRefused) {
  const Found f = find("/bin/true");
  EXPECT_EQ(f.rc, 9);
  EXPECT_EQ(f.allocations, 0u);
}

// ---- hand-built files ---------------------------------------------------

void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// Copies in the byte order of the machine, which fits the little-endian mark in elf_header on a
// little-endian host. AT plus 2 must stay within B.
void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// A 52-byte header with the section table at SHOFF, COUNT entries.
Bytes elf_header(uint32_t shoff, uint16_t count) {
  Bytes h(52, 0);
  // After the magic come class 1 for 32-bit, data 1 for little-endian and version 1.
  const unsigned char ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(h.data(), ident, sizeof ident);
  // The fields of the ELF32 header in turn: the section table's offset at 32, the size of one
  // entry at 46 and the number of entries at 48. The rest stays zero.
  put32(h, 32, shoff);
  put16(h, 46, 40);
  put16(h, 48, count);
  return h;
}

Bytes section(uint32_t type, uint32_t offset) {
  // One ELF32 section header, with its type at 4 and its offset at 16. The section size stays zero
  // and HandBuiltNote is still accepted, so the reader goes by the lengths in the note.
  Bytes s(40, 0);
  put32(s, 4, type);
  put32(s, 16, offset);
  return s;
}

// DESCSZ is given apart from DESC so that a note can claim more than it carries, such as
// 0x7FFF0000 with 64 bytes behind it.
Bytes note(uint32_t descsz, const Bytes& desc) {
  Bytes n(12, 0);
  // The name length counts the 14 characters and one zero; the second zero appended below is
  // padding up to 16.
  put32(n, 0, 15);
  put32(n, 4, descsz);
  put32(n, 8, 0xFEEDFACE);
  return n + text("ORVANE SYSTEMS") + Bytes{0, 0} + desc;
}

// A note section whose offset reads as negative: the note is read where the
// file stands (right after the section table), and its envelope would start
// 2 GiB past the file.  Refused before anything is allocated for it.
TEST_F(ElfTest, EnvelopePastTheEndOfTheFile) {
  // One huge claim and one that matches the 64 bytes present. Both must fail, since the start of
  // the envelope already lies past the end.
  for (uint32_t descsz : {0x7FFF0000u, 64u}) {
    const Bytes file = elf_header(52, 1) + section(7, 0x80000000) + note(descsz, Bytes(64, 0xAB));
    cs_enable_debug_flag(4, 1);
    Found f;
    const std::string out = captured([&] { f = find(write(file)); });
    cs_enable_debug_flag(4, 0);
    EXPECT_EQ(f.rc, 9) << descsz;
    EXPECT_EQ(f.allocations, 1u) << "only the section headers";
    EXPECT_NE(out.find("envelope size (" + std::to_string(static_cast<int>(descsz)) +
                       "), should not be greater than filesize - envelope offet ("),
              std::string::npos)
        << out;
  }
}

// A hand-built file with a real envelope in its only note.
TEST_F(ElfTest, HandBuiltNote) {
  const Bytes env = with_header(standard_tlvs() + pads_after(standard_tlvs().size()));
  // The section table takes 52 to 131, two entries of 40 bytes, so the note is at 132 and its
  // envelope at 132 + 28 = 160. The entry of type 0 is skipped.
  const Bytes body = elf_header(52, 2) + section(0, 0) + section(7, 132) + note(env.size(), env);
  Found f = find(write(body));
  EXPECT_EQ(f.rc, 0);
  EXPECT_EQ(f.offset, 160u);
  EXPECT_EQ(f.length, static_cast<int>(env.size()));
  // A short header: the read fails, the count line follows.
  cs_enable_debug_flag(4, 1);
  EXPECT_EQ(captured([&] { f = find(write(Bytes(51, 0))); }),
            "code_sign_get_number_of_sections: Failed to read the file properly. Bytes read 51, "
            "instead of 52\ncode_sign_get_elf_envelope: Invalid file. Number of sections cannot be "
            "zero");
  EXPECT_EQ(f.rc, 9);
  // A note head that cannot be read is passed over.
  const std::string out = captured([&] { f = find(write(elf_header(52, 1) + section(7, 4000))); });
  EXPECT_EQ(f.rc, 4);
  EXPECT_NE(out.find("Failed to read file data. (16) Failure in reading the file"), std::string::npos)
      << out;
}

TEST_F(ElfTest, NumberOfSectionsAndFileData) {
  const Bytes file = elf_header(0, 0x1234) + pattern(100);
  const std::string path = write(file);
  const int fd = open(path.c_str(), O_RDONLY);
  unsigned char header[52];
  uint32_t count = 0;
  cs_enable_debug_flag(8, 1);
  EXPECT_EQ(captured([&] { EXPECT_EQ(code_sign_get_number_of_sections(fd, &count, header), 0); }),
            "\ncode_sign_get_number_of_sections num_sections: 4660 \n");
  cs_enable_debug_flag(8, 0);
  EXPECT_EQ(count, 0x1234u);
  EXPECT_EQ(std::memcmp(header, file.data(), 52), 0);
  // Offset 0 or less: where the file stands (52).
  unsigned char b[4];
  // The header call left the file at 52, where the pattern starts. This read takes bytes 52 to 55
  // and the next, with -7, goes on at 56.
  EXPECT_EQ(code_sign_read_file_data(fd, 0, b, 4), 0);
  EXPECT_EQ(Bytes(b, b + 4), pattern(4));
  EXPECT_EQ(code_sign_read_file_data(fd, -7, b, 4), 0);
  EXPECT_EQ(Bytes(b, b + 4), pattern(4, 4));
  // A positive offset is absolute: 60 is 52 + 8, so the ninth pattern byte comes first.
  EXPECT_EQ(code_sign_read_file_data(fd, 60, b, 4), 0);
  EXPECT_EQ(Bytes(b, b + 4), pattern(4, 8));
  cs_enable_debug_flag(4, 1);
  // The file has 52 + 100 = 152 bytes, so 2 of the 4 wanted from 150 are there. A partial read is
  // a failure, not a short success.
  EXPECT_EQ(captured([&] { EXPECT_EQ(code_sign_read_file_data(fd, 150, b, 4), 16); }),
            "\ncode_sign_read_file_data: File read failure. Actual bytes: 2, Bytes to read: 4, "
            "offset: 150");
  close(fd);
  EXPECT_EQ(captured([&] { EXPECT_EQ(code_sign_read_file_data(fd, 10, b, 4), 16); }),
            "code_sign_read_file_data: lseek failure");
}

TEST_F(ElfTest, Cleanups) {
  code_sign_cleanup_section_hdrs(nullptr);
  // A block from the library's own allocator, handed over for release: the test does not use or
  // free it afterwards.
  code_sign_cleanup_section_hdrs(__quillet_malloc(400, 3));
  code_sign_cleanup_signature_envelope(nullptr);
  // This cleanup is given a record that was itself allocated, unlike
  // cs_cleanup_signature_envelope, which the other cases call on an envelope held inside a Found.
  // The zeroed memory gives the parser an empty record to fill.
  auto* record = static_cast<code_sign_envelope*>(__quillet_calloc(1, sizeof(code_sign_envelope), 3));
  const Bytes env = with_header(standard_tlvs() + pads_after(standard_tlvs().size()));
  ASSERT_EQ(cs_parse_signature_envelope(env.data(), static_cast<uint32_t>(env.size()), record), 0);
  cs_enable_debug_flag(8, 1);
  EXPECT_EQ(captured([&] { code_sign_cleanup_signature_envelope(record); }),
            "\ncode_sign_cleanup_signature_envelope START");
}

}  // namespace
