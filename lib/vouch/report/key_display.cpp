// The public keys of the key storages, one block per key record, and a
// summary line for a storage that yielded no usable key.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "envelope_fields.h"

namespace vouch {
namespace {

// Walks the key storages in order and prints one numbered block for each record that can be shown,
// then at most one closing message about what was missing. Records of either version are reduced
// to a common view, so a single printer serves both, with a flag for the differences in wording
// and spacing. One run object passes through all the storages and collects the key numbering, the
// failed reads and the storages without a usable key. The closing message is chosen from those
// results, so it must come after the last storage.
constexpr const char* kFunction = "code_sign_show_software_authenticity_keys_command";
constexpr unsigned kStorageCount = 5;  // 3 image and 4 secondary rollover are not read
constexpr unsigned kReadStorages = 3;  // 0 primary, 1 revocation, 2 backup
constexpr std::size_t kTitleSize = 129;
constexpr std::size_t kBytesPerRow = 16;
constexpr std::uint8_t kRsa = 1, kLdwm = 3;
constexpr std::uint32_t kProductNameBit = 0x40;

// Templates of the summary lines.
enum Template : unsigned {
  kRetrieveFailed = 4,
  kNoValidKeys = 8,
  kNoProductionOrSpecial = 9,
  kNoneInPrimary = 10,
  kNoneInBackup = 11,
  kNoRollover = 12,
};

// Tags of the fields shown, in version 1 and version 2 records.
struct Tags {
  unsigned key_type, algorithm, modulus, exponent, key_version, product_name;
};
// Each version 2 tag is the version 1 tag plus 16, so the same field has a different bit in each
// version's list.
constexpr Tags kV1Tags{1, 2, 4, 5, 6, 7};
constexpr Tags kV2Tags{17, 18, 20, 21, 22, 23};

// Tags count from 1 and bits from 0: tag 1 is bit 0 and tag 23 is bit 22. A tag must lie between 1
// and 32 for the shift to be valid.
bool has(std::uint32_t bitlist, unsigned tag) { return bitlist & (1u << (tag - 1)); }

// What a key block shows of either record version.
struct KeyView {
  // The pointers are borrowed from the record, so a view must be used before its record is cleaned
  // up.
  std::uint32_t tags;
  std::uint8_t key_type, algorithm, key_version;
  const unsigned char* modulus;
  std::uint16_t modulus_length, exponent_length;
  std::uint32_t exponent;
  const char* product_name;
};

KeyView view_of(const code_sign_key_record& r) {
  return {r.tag_bitlist,    r.key_type,        r.sign_algo,       r.key_version, r.modulus,
          r.modulus_length, r.exponent_length, r.public_exponent, r.product_name};
}

KeyView view_of(const code_sign_key_record_v2& r) {
  return {r.tag_bitlist,    r.key_type,        r.key_algo,        r.key_version, r.modulus,
          r.modulus_length, r.exponent_length, r.public_exponent, r.product_name};
}

void print_key_bytes(const unsigned char* bytes, std::uint16_t length) {
  for (std::uint16_t i = 0; i < length; ++i) {
    // A row starts at bytes 0, 16, 32 and so on. The colon depends only on whether another byte
    // follows, so a full row ends in one when more rows come. A length of 0 prints nothing.
    if (i % kBytesPerRow == 0) std::printf("\n\t");
    std::printf(i + 1 < length ? "%02x:" : "%02x", bytes[i]);
  }
}

void print_key_block(const KeyView& k, bool v2, const char* storage, int number) {
  const Tags& t = v2 ? kV2Tags : kV1Tags;
  char title[kTitleSize];
  // The label is itself the format and takes the key number. The underline is then measured from
  // the finished title, so it grows with the digits.
  std::snprintf(title, sizeof title, label(kLabelPublicKeyNumber), number);
  std::printf("\n%s\n", title);
  for (std::size_t i = std::strlen(title); i > 0; --i) std::putchar('-');
  std::putchar('\n');

  std::printf("%s", label(kLabelKeyType));
  if (!has(k.tags, t.key_type)) {
    std::printf(v2 ? "%s \n" : "%s", not_present);
  } else {
    if (k.key_type > 3)
      std::printf(v2 ? "%s Key type (0x%x) \n" : "%s Key type (0x%x)",
                  code_sign_get_key_string(k.key_type), k.key_type);
    else
      std::printf("%s", code_sign_get_key_string(k.key_type));
    // The storage's name follows the key type only when that field is present.
    std::printf(v2 ? "  (%s) \n" : "  (%s)", storage);
  }

  std::printf("\n%s", label(kLabelPublicKeyAlgorithm));
  if (!has(k.tags, t.algorithm)) {
    std::printf("%s", not_present);
  } else if (k.algorithm == kLdwm || k.algorithm == kRsa) {
    std::printf("%s", label(k.algorithm == kLdwm ? kLabelLdwm : kLabelRsa));
  } else {
    std::printf(v2 ? "Unknown algorithm (0x%x) \n" : "Unknown algorithm (0x%x)", k.algorithm);
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Invalid Signature algorithm : 0x%x,expecting : 0x%x",
                   kFunction, k.algorithm, kRsa);
  }

  // Only a version 2 record is laid out as an LDWM key, with "Public Key Value" and no exponent. A
  // version 1 record with algorithm 3 gets the LDWM name above but keeps its modulus and exponent
  // lines.
  const bool ldwm_key = v2 && k.algorithm == kLdwm;
  char line[kTitleSize];
  // Version 2 headings are written out here, while the version 1 heading is a label used as the
  // format for the length.
  if (v2)
    std::snprintf(line, sizeof line, "%s (%d bytes)   :", ldwm_key ? "Public Key Value" : "Modulus",
                  k.modulus_length);
  else
    std::snprintf(line, sizeof line, label(kLabelModulus), k.modulus_length);
  std::printf("\n%s", line);
  // The tag bit alone is not enough: without a pointer there are no bytes to print.
  if (has(k.tags, t.modulus) && k.modulus)
    print_key_bytes(k.modulus, k.modulus_length);
  else
    std::printf("%s", not_present);

  if (!ldwm_key) {
    std::snprintf(line, sizeof line, label(kLabelExponent), k.exponent_length);
    std::printf("\n%s", line);
    // The exponent is printed as one hexadecimal number: 65537 reads 10001, and 3 reads 03.
    if (has(k.tags, t.exponent))
      std::printf("%02x", k.exponent);
    else
      std::printf("%s", not_present);
  }

  std::printf("\n%s", label(kLabelKeyRecordVersion));
  if (!has(k.tags, t.key_version))
    std::printf("%s", not_present);
  else if (std::isalpha(k.key_version))
    std::printf("%c", k.key_version);
  else
    std::printf("Unknown key version (0x%x)", k.key_version);

  // The product name line appears only when the key bitfield asks for it; a record without the
  // field then shows the not-present text.
  if (cs_get_key_bitfield_val() & kProductNameBit) {
    std::printf("\n%s", label(kLabelProductName));
    std::printf("%s", has(k.tags, t.product_name) && k.product_name ? k.product_name : not_present);
  }
  std::putchar('\n');
}

// The state of one run over the storages.
struct Run {
  // Carries on from one storage to the next, so block numbers are unique within a run.
  int next_key = 1;
  int failed_reads = 0;
  // Overwritten by reads and parses alike. It is printed only when all three reads failed, and
  // then it holds the code of the last of them, because the storages after that parse nothing.
  int last_status = kOk;
  bool no_usable_key[kReadStorages] = {};
};

// Parses and shows every record of one storage; true when a block was shown.
template <class Record>
bool show_records(Run& run, const unsigned char* buffer, std::uint32_t size, bool v2,
                  const char* storage) {
  bool shown = false;
  const unsigned char* cursor = buffer;
  std::uint32_t offset = 0;
  // Each turn handles one record, and the parser moves the cursor and the offset together. A size
  // of 0 skips the loop, and the storage counts as having shown nothing.
  while (offset < size) {
    cs_debug_print(kDebugShowCmd,
                   "\n%%Debug : show authen keys command( ) Key buffer ENTRY offset %d for %s\n",
                   offset, storage);
    const std::uint32_t before = offset;
    Record record{};
    int rc;
    // The record type is told by its size at compile time, so the two types must differ in size.
    // The branch not taken is discarded, which lets each parser be given its own record type.
    if constexpr (sizeof(Record) == sizeof(code_sign_key_record_v2)) {
      cs_debug_print(kDebugVerbose, "show authen keys command(): VERSION 2 Tessel Keys\n");
      rc = code_sign_parse_key_record_v2(&cursor, &record, &offset, size);
      cs_debug_print(kDebugShowCmd,
                     "\n%%Debug : show authen keys command( ) Key buffer EXIT offset %d for %s\n",
                     offset, storage);
    } else {
      rc = code_sign_parse_key_record(&cursor, &record, &offset, static_cast<int>(size));
      cs_debug_print(kDebugShowCmd, "\n%%Debug : %s( ) Key buffer EXIT offset %d for %s", kFunction,
                     offset, storage);
    }
    if (rc == kNoFurtherKeyRecord) {
      cs_debug_print(kDebugShowCmd, v2 ? "\n%%Debug : Reached End of key storage\n"
                                       : "\n%%Debug : Reached End of key storage");
    } else if (rc != kOk) {
      cs_debug_print(kDebugShowCmd,
                     v2 ? "\n%%Error : Unable to parse key record (%s)\n"
                        : "\n%%Error : Unable to parse key record (%s)",
                     code_sign_decode_error_string(static_cast<unsigned>(rc)));
    }
    // A record that lacks tags is still shown, with its absent fields marked as such. Other
    // failures print no block and use up no key number.
    if (rc == kOk || rc == kKeyRecordMissingTags) {
      print_key_block(view_of(record), v2, storage, run.next_key++);
      shown = true;
    }
    run.last_status = rc;
    // The block above prints through pointers held by the record, so the cleanup has to come after
    // it.
    if constexpr (sizeof(Record) == sizeof(code_sign_key_record_v2))
      code_sign_cleanup_key_record_v2(&record);
    else
      code_sign_cleanup_key_record(&record);
    if (offset <= before) break;  // a parser that cannot move on ends the walk
  }
  return shown;
}

void show_storage(Run& run, unsigned storage) {
  const char* name = code_sign_decode_key_storage_type_string(storage);
  void* buffer = nullptr;
  std::uint32_t size = 0;
  cs_debug_print(kDebugVerbose, "\nGetting key record buffer for storage %d\n", storage);
  // The later storages skip the read and go on with a null buffer and size 0, so they produce
  // debug lines but no block.
  if (storage < kReadStorages) {
    const int rc = code_sign_get_platform_key_record_buffer(&buffer, &size, storage);
    if (rc != kOk) {
      run.last_status = rc;
      cs_debug_print(kDebugShowCmd,
                     "\n%%Error : Unable to retrieve the platform key record buffer (%s) for %s",
                     code_sign_decode_error_string(static_cast<unsigned>(rc)), name);
      ++run.failed_reads;
      // Leaving here keeps the storage out of no_usable_key: one that could not be read is counted
      // as a failed read, not as empty.
      return;
    }
  }
  const TrackedBlock owned(static_cast<unsigned char*>(buffer));
  cs_debug_print(kDebugShowCmd,
                 "\n%%Debug : show authen keys command( ) platform buffer size : %d for %s\n", size,
                 name);
  // A getter may succeed without giving a buffer; size 0 then keeps the parser from being called
  // with null.
  if (!owned) size = 0;
  const bool shown = cs_is_tessel_keys() == 1
                         ? show_records<code_sign_key_record_v2>(run, owned.get(), size, true, name)
                         : show_records<code_sign_key_record>(run, owned.get(), size, false, name);
  // The index test also keeps storages 3 and 4 from writing past the three flags.
  if (storage < kReadStorages && !shown) run.no_usable_key[storage] = true;
}

void print_template(Template t, const char* text = nullptr) {
  std::printf("\n");
  cs_printf_trace(code_sign_decode_error_msg_string(t), text);
}

}  // namespace
}  // namespace vouch

using namespace vouch;

extern "C" void code_sign_show_software_authenticity_keys_command(void) noexcept {
  Run run;
  for (unsigned storage = 0; storage < kStorageCount; ++storage) show_storage(run, storage);
  const bool* none = run.no_usable_key;
  // The widest condition is tested first and only one message is printed. With nothing in storages
  // 0 and 2 but a key in 1, the second test fails and the third one picks the message. With
  // nothing in 0 and 1 but a key in 2, only the primary storage is named.
  if (run.failed_reads == static_cast<int>(kReadStorages)) {
    // No storage could be read: say why rather than show nothing at all.
    print_template(kRetrieveFailed,
                   code_sign_decode_error_string(static_cast<unsigned>(run.last_status)));
  } else if (none[0] && none[1] && none[2]) {
    print_template(kNoValidKeys);
  } else if (none[0] && none[2]) {
    print_template(kNoProductionOrSpecial);
  } else if (none[0]) {
    print_template(kNoneInPrimary);
  } else if (none[2] && cs_is_tessel_keys() == 0) {
    // With trust-anchor keys an empty backup storage is passed over, and the revocation storage is
    // tested next.
    print_template(kNoneInBackup);
  } else if (none[1]) {
    print_template(kNoRollover);
  }
}
