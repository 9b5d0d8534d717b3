// The shared library's dynamic interface and its CRC-16.
#include <fstream>
#include <set>
#include <string>

#include "merrowxcvr.h"
#include "testsupport.h"

namespace {

std::set<std::string> listedExports() {
  std::ifstream in(MERROWXCVR_EXPORTS);
  std::set<std::string> names;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') names.insert(line);
  return names;
}

TEST(MerrowAbi, DefinesExactlyTheListedNames) {
  const auto listed = listedExports();
  EXPECT_TRUE(listed.count("ZQ_API_MemoryRead") && listed.count("ZQ_CRC16Table"));
  // The whole interface: 118 functions and the CRC table; internal routines
  // stay hidden.
  EXPECT_EQ(listed.size(), 119u);
  EXPECT_FALSE(listed.count("writeBootLoadImageCommon"));
  EXPECT_EQ(testsupport::exported_symbols(MERROWXCVR_SO), listed);
  // An anonymous version script: the names carry no version.
  const auto r = testsupport::sh("nm -D --defined-only '" MERROWXCVR_SO "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('@'), std::string::npos) << r.out;
}

// The interface typed again from the table of exported names, apart from
// exports.txt.
TEST(MerrowAbi, DefinesTheTypedInterface) {
  const auto typed = testsupport::export_list(MERROWXCVR_INTERFACE_NAMES);
  EXPECT_EQ(typed.size(), 119u);
  EXPECT_EQ(testsupport::exported_symbols(MERROWXCVR_SO), typed);
}

TEST(MerrowAbi, LeavesTheHooksToTheHost) {
  const auto undefined = testsupport::undefined_symbols(MERROWXCVR_SO);
  for (const char* hook : {"ZQ_API_MDIO_Read", "ZQ_API_MDIO_Write", "ZQ_API_Wait", "clock",
                           "clock_gettime", "__quillet_malloc", "__quillet_free"})
    EXPECT_TRUE(undefined.count(hook)) << hook;
}

// The library prints nothing and allocates only through the tracked
// allocator: no output or allocation function among the names it needs, and
// of the C++ runtime only the language support (static guards, unwinding,
// type information, the pure virtual handler, and the sized delete a
// deleting destructor names).
TEST(MerrowAbi, NeedsNoOutputAndNoAllocatorButQuillet) {
  const std::set<std::string> output = {
      "printf", "fprintf", "vfprintf", "vprintf", "dprintf", "vdprintf", "puts", "fputs",
      "putchar", "putc", "fputc", "fwrite", "write", "writev", "perror", "__printf_chk",
      "__fprintf_chk", "__vfprintf_chk", "__dprintf_chk", "syslog"};
  const std::set<std::string> allocators = {
      "malloc", "calloc", "realloc", "reallocarray", "aligned_alloc", "posix_memalign", "memalign",
      "valloc", "strdup", "strndup", "free", "__cxa_allocate_exception", "__quillet_calloc",
      "__quillet_strdup", "__quillet_realloc"};
  const std::set<std::string> runtime = {
      "__cxa_guard_acquire", "__cxa_guard_release", "__cxa_atexit", "__cxa_finalize",
      "__gxx_personality_v0", "_Unwind_Resume", "__cxa_pure_virtual",
      "_ZTVN10__cxxabiv117__class_type_infoE",
      "_ZTVN10__cxxabiv120__si_class_type_infoE", "_ZdlPvm"};
  for (const std::string& name : testsupport::undefined_symbols(MERROWXCVR_SO)) {
    EXPECT_FALSE(output.count(name)) << name;
    EXPECT_FALSE(allocators.count(name)) << name;
    const bool cxx = name.starts_with("_Z") || name.starts_with("__cxa") ||
                     name.starts_with("__gxx") || name.starts_with("_Unwind");
    if (cxx) {
      EXPECT_TRUE(runtime.count(name)) << name;
    }
  }
}

TEST(MerrowAbi, TableIsExportedData) {
  const auto r =
      testsupport::sh("nm -D --defined-only '" MERROWXCVR_SO "' | grep ' ZQ_CRC16Table$'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" R ZQ_CRC16Table"), std::string::npos) << r.out;
  // 256 entries of 16 bits.
  const auto sized =
      testsupport::sh("nm -D -S --defined-only '" MERROWXCVR_SO "' | grep ' ZQ_CRC16Table$'");
  EXPECT_NE(sized.out.find(" 0000000000000200 R ZQ_CRC16Table"), std::string::npos) << sized.out;
}

// The C host checks the same size: one layout in both languages, the
// enumeration members four bytes wide.
static_assert(sizeof(ZQ_ConnectionStatus) == 48 && sizeof(ZQ_ConnectionState) == 4);
static_assert(sizeof(ZQ_BasicCableDiagsResults) == 80 && sizeof(ZQ_TDRCableDiagsResults) == 32080 &&
              sizeof(ZQ_NoisePSDCableDiagsResults) == 8228 &&
              sizeof(ZQ_RFIPSDCableDiagsResults) == 2052);
static_assert(sizeof(ZQ_TxPhaseStatistics) == 88);

TEST(MerrowAbi, NeedsSorvek) {
  const auto r = testsupport::sh("readelf -d '" MERROWXCVR_SO "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[libsorvek.so]"), std::string::npos) << r.out;
}

// CRC-16/XMODEM, bit by bit.
std::uint16_t bitwiseCrc(const std::string& s) {
  std::uint16_t crc = 0;
  for (unsigned char ch : s) {
    crc ^= static_cast<std::uint16_t>(ch << 8);
    for (int b = 0; b < 8; ++b)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

TEST(MerrowCrc, KnownAnswers) {
  const std::string digits = "123456789";
  EXPECT_EQ(calculateCRC(bytes(digits), 0, 9), 0x31C3);  // the catalogue check value
  EXPECT_EQ(calculateCRC(bytes("A"), 0, 1), 0x58E5);
  const std::string framed = "xxxx123456789yy";
  EXPECT_EQ(calculateCRC(bytes(framed), 4, 13), 0x31C3);
}

TEST(MerrowCrc, EmptyOrReversedRangeOrNoBufferIsZero) {
  const std::string s = "abc";
  EXPECT_EQ(calculateCRC(bytes(s), 0, 0), 0);
  EXPECT_EQ(calculateCRC(bytes(s), 2, 2), 0);
  EXPECT_EQ(calculateCRC(bytes(s), 3, 1), 0);
  EXPECT_EQ(calculateCRC(nullptr, 0xFFFFFFFF, 0), 0);
  EXPECT_EQ(calculateCRC(nullptr, 0, 16), 0);
}

TEST(MerrowCrc, TableEntriesAreTheSingleByteCrcs) {
  for (unsigned i = 0; i < 256; ++i)
    EXPECT_EQ(ZQ_CRC16Table[i], bitwiseCrc(std::string(1, static_cast<char>(i)))) << i;
}

TEST(MerrowCrc, AgreesWithBitwiseOnLongerData) {
  std::string s;
  for (int i = 0; i < 1000; ++i) s.push_back(static_cast<char>(i * 37 + 11));
  EXPECT_EQ(calculateCRC(bytes(s), 0, static_cast<std::uint32_t>(s.size())), bitwiseCrc(s));
}

}  // namespace
