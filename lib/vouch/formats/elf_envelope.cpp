// The signature envelope carried in a note section of a 32-bit ELF file.
// The header and section headers are read in the machine's byte order and
// nothing of them is examined but the section table's place and size, each
// section's type and file offset.
#include <unistd.h>

#include <cstring>

#include "common/error_texts.h"
#include "common/reader_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "io/file_data.h"
#include "vouch.h"

namespace {

using vouch::kDebugErrors;
using vouch::kDebugVerbose;

// Finds the signature note of a 32-bit ELF file and parses the envelope inside it.
// code_sign_get_elf_envelope reads the ELF header, loads the section header table and gives each
// SHT_NOTE section to examine_note, in table order, until one yields a final result. examine_note
// checks type, name and bounds before it allocates, reads and parses the envelope. Counts and
// sizes from the file are compared with the file size before they set the size of an allocation.
// After success the caller owns the contents of the envelope record and must clean them up.
constexpr const char* kName = "code_sign_get_elf_envelope";

constexpr std::size_t kElfHeaderBytes = 52;
constexpr std::size_t kShoffAt = 32;   // e_shoff, 32-bit
constexpr std::size_t kShnumAt = 48;   // e_shnum, 16-bit
constexpr std::size_t kSectionHeaderBytes = 40;
constexpr std::size_t kShTypeAt = 4;
constexpr std::size_t kShOffsetAt = 16;
constexpr std::uint32_t kShtNote = 7;
constexpr std::size_t kNoteHeaderBytes = 12;  // n_namesz, n_descsz, n_type
// The 14 characters of kNoteName and its zero byte take 15 bytes, which a note pads to the next
// multiple of 4.
constexpr std::size_t kNoteNameBytes = 16;    // whatever n_namesz says
constexpr std::uint32_t kSignatureNoteType = 0xFEEDFACE;
constexpr char kNoteName[] = "ORVANE SYSTEMS";  // with its zero byte

// Copies the bytes because p may not be aligned for T. The caller makes sure that sizeof(T) bytes
// are there.
template <class T>
T native(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int no_memory(std::uint64_t size) {
  cs_debug_print(kDebugErrors, vouch::text::kUnableToMalloc, kName, static_cast<int>(size));
  return vouch::kAllocationFailure;
}

int read_failed(int rc) {
  cs_debug_print(kDebugErrors, "\n%s: Failed to read file data. (%d) %s", kName, rc,
                 code_sign_decode_error_string(static_cast<unsigned>(rc)));
  return rc;
}

// offset and length may be null when the caller does not want them; envelope may not, and the
// entry point checks that.
struct Outputs {
  code_sign_envelope* envelope;
  std::uint32_t* offset;
  int* length;
};

// The note of one SHT_NOTE section at OFFSET: 1 when it is not the signature
// note (the search goes on), else the final result.
int examine_note(int fd, std::int32_t offset, int index, std::int64_t file_size,
                 const Outputs& out) {
  unsigned char head[kNoteHeaderBytes];
  // An unreadable note head is logged but does not end the search: a later section may still hold
  // the signature.
  if (int rc = vouch::read_file_data(fd, offset, head, sizeof head)) {
    read_failed(rc);
    return 1;
  }
  const auto namesz = native<std::uint32_t>(head);
  const auto descsz = native<std::uint32_t>(head + 4);
  // Notes of other types are passed over in silence. Once the type matches, each later failure is
  // final.
  if (native<std::uint32_t>(head + 8) != kSignatureNoteType) return 1;
  cs_debug_print(kDebugVerbose, "\n%s:SHA2 Note Section found at iter: %d", kName, index);
  cs_debug_print(kDebugVerbose,
                 "\n%s: Note name len(n_namesz): %d, Signature Env Len(n_descz): %d\n", kName,
                 static_cast<int>(namesz), static_cast<int>(descsz));
  cs_debug_print(kDebugVerbose, "\n%s: sizeof elf_note_hdr: %d, size of Elf32_Nhdr: %d", kName,
                 static_cast<int>(kNoteHeaderBytes), static_cast<int>(kNoteHeaderBytes));

  char name[kNoteNameBytes];
  const std::int64_t name_at = offset > 0 ? std::int64_t{offset} + kNoteHeaderBytes : 0;
  if (int rc = vouch::read_file_data(fd, name_at, name, sizeof name)) return read_failed(rc);
  name[kNoteNameBytes - 1] = 0;
  // Compares 15 bytes, the zero byte included, so a longer name that merely starts the same way is
  // refused. The zero set above is for printing the name with %s.
  if (std::memcmp(name, kNoteName, sizeof kNoteName) != 0) {
    cs_debug_print(kDebugErrors, "\n%s: (%s) does not match the note name in the envelope.",
                   kName, name);
    return vouch::kInvalidImage;
  }
  cs_debug_print(kDebugVerbose, "\n%s: Note Name:(%s) found.", kName, name);

  // The envelope follows the note's head and its 16-byte name field.  It
  // must lie inside the file before anything is allocated for it.
  const std::uint64_t size = static_cast<std::uint64_t>(file_size);
  // Computed in 64 bits, so an offset near 4 GiB cannot wrap. A note at 1000 has its envelope at
  // 1000 + 12 + 16 = 1028.
  const std::uint64_t at =
      std::uint64_t{static_cast<std::uint32_t>(offset)} + kNoteHeaderBytes + kNoteNameBytes;
  // at is tested first, so size - at cannot wrap. In a file of 5000 bytes, an envelope at 1028 may
  // have up to 3972.
  if (at > size || descsz > size - at) {
    cs_debug_print(kDebugErrors,
                   "\n%s: envelope size (%d), should not be greater than filesize - envelope "
                   "offet (%d",
                   kName, static_cast<int>(descsz), static_cast<int>(file_size - static_cast<std::int64_t>(at)));
    return vouch::kInvalidImage;
  }
  vouch::TrackedBlock envelope = vouch::tracked_block(descsz, vouch::kTagElfEnvelope);
  if (!envelope) return no_memory(descsz);
  if (lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0 ||
      vouch::read_fully(fd, envelope.get(), descsz) != static_cast<ssize_t>(descsz)) {
    cs_debug_print(kDebugErrors, "\n%s: could not read the envelope", kName);
    return vouch::kFileReadFailure;
  }
  // Both are written before the parse, so a caller may find them set although the result is an
  // error.
  if (out.length) *out.length = static_cast<int>(descsz);
  if (out.offset) *out.offset = static_cast<std::uint32_t>(at);
  const int rc = cs_parse_signature_envelope(envelope.get(), descsz, out.envelope);
  // An envelope that only lacks fields is accepted and reported as kOk. After other errors the
  // partly filled record is cleaned up here, so the caller gets nothing to release.
  if (rc != vouch::kOk && rc != vouch::kEnvelopeMissingFields) {
    cs_debug_print(kDebugErrors, vouch::text::kEnvelopeParseFailed, kName);
    cs_cleanup_signature_envelope(out.envelope);
    return rc;
  }
  if (cs_debug_verbose) cs_dump_envelope_content(out.envelope);
  return vouch::kOk;
}

}  // namespace

extern "C" int code_sign_get_number_of_sections(int fd, std::uint32_t* count,
                                                unsigned char* header) noexcept {
  // HEADER must have room for 52 bytes. No offset is passed, so the descriptor has to stand at the
  // start of the file. A count of 0 is not an error here; the caller decides.
  const ssize_t n = vouch::read_fully(fd, header, kElfHeaderBytes);
  if (n != static_cast<ssize_t>(kElfHeaderBytes)) {
    cs_debug_print(kDebugErrors, "%s: Failed to read the file properly. Bytes read %d, instead of %d",
                   __func__, static_cast<int>(n), static_cast<int>(kElfHeaderBytes));
    return vouch::kFileReadFailure;
  }
  *count = native<std::uint16_t>(header + kShnumAt);
  cs_debug_print(kDebugVerbose, "\n%s num_sections: %d \n", __func__, static_cast<int>(*count));
  return vouch::kOk;
}

extern "C" int code_sign_get_elf_envelope(int fd, code_sign_envelope* envelope,
                                          std::uint32_t* envelope_offset, int* envelope_length,
                                          int debug) noexcept {
  // The debug argument controls only this line.
  if (debug) cs_debug_print(kDebugVerbose, "\n%s Start, fd(%d) ", kName, fd);
  if (!envelope) return vouch::kInvalidParameter;
  const std::int64_t size = cs_fd_get_size(fd);
  if (size < 0) {
    cs_debug_print(kDebugErrors, "\n%s: File size (%d) cannot be less than zero.", kName,
                   static_cast<int>(size));
    return vouch::kInvalidImage;
  }
  unsigned char header[kElfHeaderBytes];
  std::uint32_t count = 0;
  // A failed read and a count of zero both become kInvalidImage; the code from the read is not
  // passed on.
  if (code_sign_get_number_of_sections(fd, &count, header) != vouch::kOk || count == 0) {
    cs_debug_print(kDebugErrors, "\n%s: Invalid file. Number of sections cannot be zero", kName);
    return vouch::kInvalidImage;
  }
  // The count has 16 bits, so the table takes at most 65535 * 40 = 2621400 bytes. The test below
  // also holds it to the file size.
  const std::uint64_t table_bytes = std::uint64_t{count} * kSectionHeaderBytes;
  if (table_bytes > static_cast<std::uint64_t>(size)) {
    cs_debug_print(kDebugErrors, "\n%s: Invalid file. Too many sections for file size", kName);
    return vouch::kInvalidImage;
  }
  vouch::TrackedBlock table = vouch::tracked_block(table_bytes, vouch::kTagElfSectionHeaders);
  if (!table) return no_memory(table_bytes);
  const std::uint32_t shoff = native<std::uint32_t>(header + kShoffAt);
  if (int rc = vouch::read_file_data(fd, shoff, table.get(), table_bytes)) return read_failed(rc);

  const Outputs out{envelope, envelope_offset, envelope_length};
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* sh = table.get() + std::uint64_t{i} * kSectionHeaderBytes;
    if (native<std::uint32_t>(sh + kShTypeAt) != kShtNote) continue;
    // The offset is read as signed, the type examine_note takes, which turns it back to unsigned
    // to place the envelope.
    const int rc = examine_note(fd, native<std::int32_t>(sh + kShOffsetAt), static_cast<int>(i),
                                size, out);
    // 1 is a private mark for "keep looking", not a result code. The first section that gives
    // something else decides the call, even if later sections hold notes.
    if (rc != 1) return rc;
  }
  return vouch::kSignatureNotPresent;
}

extern "C" void code_sign_cleanup_section_hdrs(void* section_headers) noexcept {
  // For a table held by plain pointer; the one loaded in code_sign_get_elf_envelope belongs to its
  // TrackedBlock.
  if (section_headers) __quillet_free(section_headers);
}

extern "C" void code_sign_cleanup_signature_envelope(code_sign_envelope* envelope) noexcept {
  cs_debug_print(kDebugVerbose, "\n%s START", __func__);
  cs_cleanup_signature_envelope(envelope);
  // Frees the record as well as its contents, so it must be a heap block from the matching
  // allocator. A record on the stack goes to cs_cleanup_signature_envelope instead.
  __quillet_free(envelope);
}
