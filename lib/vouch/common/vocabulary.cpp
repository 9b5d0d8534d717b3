// The library's one read-only table of names and texts, and its decoders.
// Each decoder serves one section of the table; an index past the section's
// last row gives the section's fallback text.  The rows between sections are
// null and are never returned.
#include <cstddef>
#include <iterator>

#include "error_texts.h"
#include "vouch.h"

namespace vouch {
namespace {

// The row number is the contract: a decoder adds its caller's index to the first row of its
// section, so the order inside a section fixes what an index means. Swapping two texts of a
// section still builds and changes the answers. Inserting a row moves each section behind it, and
// the first rows given below must move with it.
constexpr const char* kVocabulary[] = {
    // envelope tag names
    /*   0 */ "Do Not Use",
    /*   1 */ "Version",
    /*   2 */ "Total Header Length",
    /*   3 */ "Signer identity Length",
    /*   4 */ "Signer Name",
    /*   5 */ "CA Serial Number",
    /*   6 */ "CA Name",
    /*   7 */ "Digest Algorithm",
    /*   8 */ "Signature Algorithm",
    /*   9 */ "Modulus Size",
    /*  10 */ "Key Type",
    /*  11 */ "Signed Hash",
    /*  12 */ "Key Version",
    /*  13 */ "SignedV2 Hash",
    /*  14 */ "Key ID",
    /*  15 */ nullptr,
    // hash-based signature (LDWM) algorithm names
    /*  16 */ "ALGO_RSVD",
    /*  17 */ "SHA256_TRUNC_1",
    /*  18 */ "SHA256_TRUNC_2",
    /*  19 */ "SHA256_TRUNC_4",
    /*  20 */ "SHA256_TRUNC_8",
    /*  21 */ nullptr,
    // LDWM signature type names
    /*  22 */ "SIGNATURE_RSVD",
    /*  23 */ "SIGNATURE_Y265",
    /*  24 */ "SIGNATURE_Y133",
    /*  25 */ "SIGNATURE_Y67",
    /*  26 */ "SIGNATURE_Y34",
    /*  27 */ nullptr,
    // LDWM W parameter names
    /*  28 */ "W_RSVD",
    /*  29 */ "W_ONE",
    /*  30 */ "W_TWO",
    /*  31 */ "W_FOUR",
    /*  32 */ "W_EIGHT",
    /*  33 */ nullptr,
    // LDWM MTS algorithm names
    /*  34 */ "MTS_ALGO_RSVD",
    /*  35 */ "MTS_K2_H20",
    /*  36 */ "MTS_K4_H10",
    /*  37 */ "MTS_K8_H7",
    /*  38 */ "MTS_K16_H5",
    /*  39 */ nullptr,
    // LDWM authentication path names
    /*  40 */ "MTS_PATH_RSVD",
    /*  41 */ "MTS_PATH_T20",
    /*  42 */ "MTS_PATH_T30",
    /*  43 */ "MTS_PATH_T49",
    /*  44 */ "MTS_PATH_T75",
    /*  45 */ nullptr,
    // key-record tag names, version 1
    /*  46 */ "Do Not Use",
    /*  47 */ "Key Type",
    /*  48 */ "Signature Algorithm",
    /*  49 */ "Key Info Length",
    /*  50 */ "Modulus",
    /*  51 */ "Public Exponent",
    /*  52 */ "Key Version",
    /*  53 */ "Product Name",
    /*  54 */ "Signed Hash",
    /*  55 */ nullptr,
    // key-record tag names, version 2
    /*  56 */ "Do Not Use",
    /*  57 */ "Env Version",
    /*  58 */ "Key Usage",
    /*  59 */ "Start Timestamp",
    /*  60 */ "End Timestamp",
    /*  61 */ "Key Format",
    /*  62 */ "Key Payload Length",
    /*  63 */ "Signed Hash",
    /*  64 */ "Do Not Use",
    /*  65 */ "Do Not Use",
    /*  66 */ "Do Not Use",
    /*  67 */ "Do Not Use",
    /*  68 */ "Do Not Use",
    /*  69 */ "Do Not Use",
    /*  70 */ "Do Not Use",
    /*  71 */ "Do Not Use",
    /*  72 */ "Do Not Use",
    /*  73 */ "Key Type",
    /*  74 */ "Key Algorithm",
    /*  75 */ "Key Info Length",
    /*  76 */ "Modulus",
    /*  77 */ "Public Exponent",
    /*  78 */ "Key Version",
    /*  79 */ "Product Name",
    // key short names
    /*  80 */ "NULL KEY",
    /*  81 */ "REL",
    /*  82 */ "DEV",
    /*  83 */ "ROV",
    // key kinds
    /*  84 */ "Do Not Use",
    /*  85 */ "Production",
    /*  86 */ "Special",
    /*  87 */ "Rollover",
    // report labels (the spacing aligns the report columns)
    /*  88 */ "Verifier Information",
    /*  89 */ "Verifier Name         : ",
    /*  90 */ "Verifier Version      : ",
    /*  91 */ "File Name                     : ",
    /*  92 */ "Image type                    : ",
    /*  93 */ "Signer Information",
    /*  94 */ "Common Name           : ",
    /*  95 */ "Organization Unit     : ",
    /*  96 */ "Organization Name     : ",
    /*  97 */ "Certificate Serial Number : ",
    /*  98 */ "Hash Algorithm            : ",
    /*  99 */ "Signature Algorithm       : ",
    /* 100 */ "Key Version               : ",
    /* 101 */ "Public Key #%d Information",
    /* 102 */ "Key Type                  : ",
    /* 103 */ "LDWM Algorithm            : ",
    /* 104 */ "LDWM Signature Type       : ",
    /* 105 */ "LDWM W Parameter          : ",
    /* 106 */ "LDWM MTS Parameter        : ",
    /* 107 */ "LDWM APATH Parameter      : ",
    /* 108 */ "Public Key Algorithm : ",
    /* 109 */ "Modulus (%d bytes)   :",
    /* 110 */ "Exponent (%d bytes)   : ",
    /* 111 */ "Key Version          : ",
    /* 112 */ "Product Name         : ",
    /* 113 */ "Production Software",
    /* 114 */ "Special Software",
    /* 115 */ "SHA512",
    /* 116 */ "SHA3-384",
    /* 117 */ "RSA",
    /* 118 */ "LDWM",
    /* 119 */ "2048-bit ",
    /* 120 */ "4096-bit ",
    /* 121 */ nullptr,
    // boot entity names
    /* 122 */ "SYSTEM IMAGE",
    /* 123 */ "GASTREL 2",
    /* 124 */ "GASTREL 1",
    /* 125 */ "TARLIB",
    /* 126 */ "GASTREL",
    /* 127 */ "Microloader",
    /* 128 */ "NORVEX IMAGE",
    /* 129 */ "Bootloader Verifier",
    // key storage names
    /* 130 */ "Primary",
    /* 131 */ "Revocation",
    /* 132 */ "Backup",
    /* 133 */ "Image",
    /* 134 */ "Secondary Rollover",
    /* 135 */ nullptr,
    // result texts, code = row - 136
    /* 136 */ "No error",
    /* 137 */ "General failure",
    /* 138 */ "Unable to allocate memory",
    /* 139 */ "Invalid paramter value passed by caller",
    /* 140 */ "Digital signature is not present",
    /* 141 */ "Signature Section Not Present",
    /* 142 */ "Unsupported file format",
    /* 143 */ "Unsupported file format",
    /* 144 */ "Invalid Image",
    /* 145 */ "Invalid image",
    /* 146 */ "Unknown Hash Algorithm",
    /* 147 */ "Unknown Signature Algorithm",
    /* 148 */ "Invalid Modulus size",
    /* 149 */ "General failure",
    /* 150 */ "Unsupported Image for Signature Verification",
    /* 151 */ "Failure in opening the file",
    /* 152 */ "Failure in reading the file",
    /* 153 */ "Unable to allocate memory",
    /* 154 */ "Unsupported file format",
    /* 155 */ "Digital signature verification failure",
    /* 156 */ "Special images not supported",
    /* 157 */ "Failure to boot special images",
    /* 158 */ "Keys on the device are of an older version",
    /* 159 */ "Image signed with an older key version",
    /* 160 */ "Unknown header tag in key record",
    /* 161 */ "Key is marked as Rollover",
    /* 162 */ "Invalid key record magic",
    /* 163 */ "Invalid length in key record",
    /* 164 */ "Invalid key type in key record",
    /* 165 */ "No keys for the specific key type found",
    /* 166 */ "Duplicate entries are found in key record",
    /* 167 */ "Invalid pad bytes in key record",
    /* 168 */ "Key record has missing tags",
    /* 169 */ "Unknown signature algorithm in key record",
    /* 170 */ "Invalid key version in key record",
    /* 171 */ "Key integrity check failed",
    /* 172 */ "Invalid signature length in key record",
    /* 173 */ "Error getting rollover key",
    /* 174 */ "Invalid public key",
    /* 175 */ "Signature envelope version is not supported",
    /* 176 */ "Duplicate entries are found in signature envelope",
    /* 177 */ "Signature envelope is incomplete",
    /* 178 */ "Invalid tag in signature envelope",
    /* 179 */ "Invalid length in signature envelope",
    /* 180 */ "Invalid pad bytes in signature envelope",
    /* 181 */ "Unknown signature algorithm in signature envelope",
    /* 182 */ "Invalid signature length in signature envelope",
    /* 183 */ "Invalid key type in signature envelope",
    /* 184 */ "Invalid signer identity tag in signature envelope",
    /* 185 */ "Invalid signer identity length in signature envelope",
    /* 186 */ "Invalid key version in signature envelope",
    /* 187 */ "Envelope and key record key versions do not match",
    /* 188 */ "Invalid version length in signature envelope",
    /* 189 */ "Invalid header length in signature envelope",
    /* 190 */ "Signature envelope has missing fields",
    /* 191 */ "Version not found in signature envelope",
    /* 192 */ "Header length not found in signature envelope",
    /* 193 */ "Invalid key storage handle",
    /* 194 */ "Entity type is not supported",
    /* 195 */ "Invalid Signer name in signature envelope",
    /* 196 */ "Invalid platform key storage size",
    /* 197 */ "Unable to get the platform key storage size",
    /* 198 */ "Unable to read the key from the storage",
    /* 199 */ "Unable to write the key to the storage",
    /* 200 */ "SHA512 self test failure",
    /* 201 */ "RSA self test error",
    /* 202 */ "RSA self test verify error",
    /* 203 */ "Failure to retrieve the software authencity information",
    /* 204 */ "Incompatible image is used for revocation",
    /* 205 */ "Dupicate keys are found in the key storage",
    /* 206 */ "Error in retrieving signature envelope for upgradable gastrel",
    /* 207 */ "Software is signed using obsolete key",
    /* 208 */ "System is booted using upgradable gastrel",
    /* 209 */ "Newer key version does not exist in the key storage",
    /* 210 */ "No space left in the key storage",
    /* 211 */ "Invalid signature envelope in upgradable gastrel",
    /* 212 */ "System is booted using image from network",
    /* 213 */ "System contains image signed using special key",
    /* 214 */ "Number of keys exceeds allowed limit",
    /* 215 */ "Error getting public key size",
    /* 216 */ "Error getting public key",
    /* 217 */ "Public key not present",
    /* 218 */ "Key revocation is not allowed when system is booted using warm upgrade",
    /* 219 */ "Invalid UID for the message type",
    /* 220 */ "Invalid payload count for the message type",
    /* 221 */ "I/O error with ZKV data file",
    /* 222 */ "Package already exists in ZKV data file",
    /* 223 */ "Invalid parameter.",
    /* 224 */ "Vaultor/Tessel failure.",
    /* 225 */ "Header SHA1 verification failed",
    /* 226 */ "Vaultor/Tessel failure.",
    /* 227 */ "Vaultor/Tessel keys read failure.",
    // user message templates (printf formats)
    /* 228 */ "%%Error decoding platform information for %s: %s\n",
    /* 229 */ "%%Error decoding signature envelope information: %s\n",
    /* 230 */ "%%Error parsing signature envelope information: %s\n",
    /* 231 */ "%%Error decoding verifier information: %s\n",
    /* 232 */ "%%Error retrieving platform key record buffer: %s\n",
    /* 233 */ "%%Error decoding key information: %s\n",
    /* 234 */ "%%Error processing %s: %s\n",
    /* 235 */ "%%Error processing signature envelope information of %s: %s\n",
    /* 236 */ "%%Error : No valid keys found\n",
    /* 237 */ "%%Error : No valid Production or Special keys found\n",
    /* 238 */ "%%Error : No valid Production or Special keys found in primary key storage\n",
    /* 239 */ "%%Error : No valid Production or Special keys found in backup key storage\n",
    /* 240 */ "%%Error : No valid Rollover keys found\n",
    /* 241 */ "%%Error verifying %s: Digital signature is not present\n",
    /* 242 */ "%%Error verifying %s: Digital signature verification failure\n",
    /* 243 */ "%%Error verifying %s: No valid keys found\n",
    /* 244 */ "%%Error processing key record: %s\n",
    /* 245 */ "%%Error verifying %s: %s\n",
    /* 246 */ "%%Error adding the key to the key storage: %s\n",
    /* 247 */ "%%Error revoking the key from the key storage: %s\n",
    /* 248 */ "%%Error retrieving information for %s\n",
};
// Stated apart from the table, so that the assertion below stops the build when a row is added or
// dropped and this number is not changed with it. sections_are_sound also measures the end of the
// last section against it.
constexpr std::size_t kVocabularyRows = 249;
static_assert(std::size(kVocabulary) == kVocabularyRows);

// One window into kVocabulary. An index counts from the window's own start: index 3 in the section
// that begins at row 80 is row 83, "ROV".
struct Section {
  unsigned first;        // first row of the section
  // Also the smallest index that gets the fallback.
  unsigned count;        // rows it serves
  // Must not be null, because decode returns it unchecked and sections_are_sound looks only at
  // rows.
  const char* fallback;  // text for an index past them
};

// Serves indexes 0 to 14. Index 15 would land on the null row 15; the count turns it into the
// fallback instead.
constexpr Section kEnvelopeTags{0, 15, "UNKNOWN TYPE"};
// Index 0 is the reserved row, as in the four LDWM sections below. Index 4 is row 20,
// "SHA256_TRUNC_8", and 5 already gives "Unknown".
constexpr Section kLdwmAlgorithms{16, 5, "Unknown"};
// Index 3 is row 22 + 3 = 25, "SIGNATURE_Y67".
constexpr Section kLdwmSignatureTypes{22, 5, "Unknown"};
// The index is a code and not the W value itself: 3 gives row 31, "W_FOUR", and 4 gives row 32,
// "W_EIGHT".
constexpr Section kLdwmWParameters{28, 5, "Unknown"};
// Index 2 is row 34 + 2 = 36, "MTS_K4_H10".
constexpr Section kLdwmMtsAlgorithms{34, 5, "Unknown"};
constexpr Section kLdwmMtsPaths{40, 5, "Unknown"};
constexpr Section kKeyRecordTags{46, 9, "UNKNOWN TYPE"};
// Indexes 8 to 16 fall on rows 64 to 72, which hold "Do Not Use" and not null, so the gap in the
// numbering passes the null check. The names from "Key Type" on sit 16 higher than in version 1:
// index 1 there, row 47, is index 17 here, row 73.
constexpr Section kKeyRecordTagsV2{56, 24, "UNKNOWN TYPE"};
// No null row follows row 83. The count alone keeps index 4 from returning row 84, the first of
// the key kinds.
constexpr Section kKeyShortNames{80, 4, "UNKNOWN TYPE"};
constexpr Section kKeyKinds{84, 4, "Unknown"};
// Rows 101, 109 and 110, which are indexes 13, 21 and 22, contain %d and need an integer argument
// when printed. The other labels are plain text.
constexpr Section kReportLabels{88, 33, "Unknown show message"};
// Index 7 is row 129, the last entity. Row 130 already belongs to the key storages, so a count of
// 9 would overlap them and fail the check below.
constexpr Section kEntities{122, 8, "Unknown entity"};
constexpr Section kKeyStorages{130, 5, "Unknown"};
// The table has 92 rows for this section, 136 to 227. A larger kErrorCodeCount would reach into
// the templates at row 228 and stop the build. A new code therefore needs its row here, the
// templates' first row moved up by one and kVocabularyRows raised.
constexpr Section kResultTexts{136, kErrorCodeCount, "Unknown error code"};
// The number of %s differs from row to row: index 0 takes two strings, index 1 one and index 8,
// row 236, none. The doubled percent sign comes out of printf as a single one.
constexpr Section kMessageTemplates{228, 21, "Unknown error msg"};

// The list must follow the order of the table, since sections_are_sound walks it once from front
// to back. The check covers the sections named here, so a new one has to be entered as well as
// defined.
constexpr Section kSections[] = {
    kEnvelopeTags,   kLdwmAlgorithms, kLdwmSignatureTypes, kLdwmWParameters, kLdwmMtsAlgorithms,
    kLdwmMtsPaths,   kKeyRecordTags,  kKeyRecordTagsV2,    kKeyShortNames,   kKeyKinds,
    kReportLabels,   kEntities,       kKeyStorages,        kResultTexts,     kMessageTemplates,
};

// Sections lie inside the table in order, without overlap, and every row a
// decoder can return holds a text.
constexpr bool sections_are_sound() {
  // The first row behind the sections checked so far.
  unsigned next = 0;
  for (const Section& s : kSections) {
    // Starting exactly at next is allowed, as the key kinds do at row 84 right after 80 + 4;
    // starting before it means overlap or wrong order. The end is checked before the loop below
    // reads any row of the section.
    if (s.first < next || s.first + s.count > kVocabularyRows) return false;
    // Looks only at rows a section serves. The null rows between sections, such as 15 and 21, are
    // stepped over.
    for (unsigned i = 0; i < s.count; ++i)
      if (kVocabulary[s.first + i] == nullptr) return false;
    // Rows skipped between this end and the next section's start are accepted: 0 + 15 gives 15
    // here, and the next section begins at 16.
    next = s.first + s.count;
  }
  // The last section must reach the end of the table: 228 + 21 = 249. Rows appended behind it
  // without raising its count fail here.
  return next == kVocabularyRows;
}
// Evaluated by the compiler, so an unsound table cannot be built and the decoders need no check
// for null at run time.
static_assert(sections_are_sound());

// The one lookup behind the exported decoders. It yields either a row that the assertion above has
// proved non-null or the section's fallback.
constexpr const char* decode(const Section& section, unsigned index) {
  // The index is compared before it is added to the first row, so a huge value cannot wrap around
  // into another section.
  return index < section.count ? kVocabulary[section.first + index] : section.fallback;
}

}  // namespace
}  // namespace vouch

using vouch::decode;

extern "C" {

// As with the decoders below, the result points to a string constant: it is never null, stays
// valid for the whole run and must not be freed or written to.
const char* code_sign_env_decode_name(unsigned i) noexcept { return decode(vouch::kEnvelopeTags, i); }
const char* code_sign_ldwm_decode_algo_string(unsigned i) noexcept {
  return decode(vouch::kLdwmAlgorithms, i);
}
const char* code_sign_ldwm_decode_sig_string(unsigned i) noexcept {
  return decode(vouch::kLdwmSignatureTypes, i);
}
// Takes the parameter's code. Passing 8 for a W of eight gives "Unknown", because the codes served
// end at 4.
const char* code_sign_ldwm_decode_w_parm_string(unsigned i) noexcept {
  return decode(vouch::kLdwmWParameters, i);
}
const char* code_sign_ldwm_decode_mts_algo_string(unsigned i) noexcept {
  return decode(vouch::kLdwmMtsAlgorithms, i);
}
const char* code_sign_ldwm_decode_mts_path_string(unsigned i) noexcept {
  return decode(vouch::kLdwmMtsPaths, i);
}
// For version 1 records only. The same number names another field in version 2: 4 is "Modulus"
// here and "End Timestamp" there.
const char* code_sign_key_record_decode_name(unsigned i) noexcept {
  return decode(vouch::kKeyRecordTags, i);
}
// For version 2 records only. "Modulus" is 20 here, row 76, and 4 in version 1, row 50.
const char* code_sign_key_record_decode_name_v2(unsigned i) noexcept {
  return decode(vouch::kKeyRecordTagsV2, i);
}
// Shares its numbering with code_sign_get_key_string: 1 is "REL" here and "Production" there, 2
// "DEV" and "Special", 3 "ROV" and "Rollover". They differ at 0, which is "NULL KEY" here and "Do
// Not Use" there.
const char* code_sign_get_keyname(unsigned i) noexcept { return decode(vouch::kKeyShortNames, i); }
const char* code_sign_get_key_string(unsigned i) noexcept { return decode(vouch::kKeyKinds, i); }
// The index is the row less 88, so "SHA512" at row 115 is index 27. Labels that contain %d come
// back unformatted.
const char* code_sign_decode_show_msgs(unsigned i) noexcept { return decode(vouch::kReportLabels, i); }
const char* code_sign_decode_entity_string(unsigned i) noexcept { return decode(vouch::kEntities, i); }
// Index 0 is a real storage, "Primary", and not a reserved value as in the tag sections.
const char* code_sign_decode_key_storage_type_string(unsigned i) noexcept {
  return decode(vouch::kKeyStorages, i);
}
// Takes a result code as it is: 19 gives row 155, "Digital signature verification failure". A
// negative int converts to a large unsigned value and gives "Unknown error code".
const char* code_sign_decode_error_string(unsigned i) noexcept {
  return decode(vouch::kResultTexts, i);
}
// Returns the bare template; the caller formats it and must pass the strings that its row asks
// for. The fallback has no conversions and no line end.
const char* code_sign_decode_error_msg_string(unsigned i) noexcept {
  return decode(vouch::kMessageTemplates, i);
}

}  // extern "C"
