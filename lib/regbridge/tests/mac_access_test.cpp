// The MAC register family over the pci_* double, whose BAR 0 is the MAC
// front end of the simulated flash hardware.
#include <unistd.h>

#include <cstdio>

#include "plugin_fixture.h"

namespace {

using pcidouble::Access;
using pcidouble::accesses;
using pcidouble::calls;

class MacAccess : public regtest::Plugin {};

// Narrow accesses work on the low bits of the 32-bit word at the offset. From 0x12345678 a 16-bit
// read gives 0x5678 and an 8-bit read 0x78, while writing the byte 0xAB must keep the upper three
// bytes and leave 0x123456AB.
TEST_F(MacAccess, EachWidthReachesTheRegister) {
  open_adapters(1);
  HW_Write32(0, 0, 0x0534, 0x12345678);
  EXPECT_EQ(HW_Read32(0, 0, 0x0534), 0x12345678u);
  EXPECT_EQ(HW_Read16(0, 0, 0x0534), 0x5678u);
  EXPECT_EQ(HW_Read8(0, 0, 0x0534), 0x78u);

  HW_Write8(0, 0, 0x0534, 0xAB);
  EXPECT_EQ(HW_Read32(0, 0, 0x0534), 0x123456ABu);
  HW_Write16(0, 0, 0x0534, 0xCDEF);
  EXPECT_EQ(HW_Read32(0, 0, 0x0534), 0x1234CDEFu);

  HW_Write64(0, 0, 0x0010, 0x0102030405060708ull);
  EXPECT_EQ(HW_Read64(0, 0, 0x0010), 0x0102030405060708ull);
  // The low half of a 64-bit value lies at the lower offset: after this store 0x0010 holds
  // 0x05060708 and 0x0014 holds 0x01020304.
  EXPECT_EQ(HW_Read32(0, 0, 0x0014), 0x01020304u);
  EXPECT_EQ(HW_Fail(), 0u);

  // One bus access of the width, a read-modify-write for 8 and 16 bits.
  accesses().clear();
  // The second argument is 3 here and 0 elsewhere, yet the trace must show plain BAR 0 accesses at
  // 0x534. The store carries the old upper 24 bits, so 0x1234CDEF becomes 0x1234CD11.
  HW_Write8(0, 3, 0x0534, 0x11);
  HW_Write64(0, 0, 0x0010, 5);
  HW_Read64(0, 0, 0x0010);
  const std::vector<Access> want = {{'R', 0, 0x534, 4, 0x1234CDEF},
                                    {'W', 0, 0x534, 4, 0x1234CD11},
                                    {'W', 0, 0x10, 8, 5},
                                    {'R', 0, 0x10, 8, 5}};
  EXPECT_EQ(accesses(), want);
}

// The HW_API_ and ZQ_API_ forms take no adapter number and act on the default adapter, here 1.
// Their first argument stays 0 throughout, and the explicit reads of adapters 0 and 1 show where
// the stores landed.
TEST_F(MacAccess, DefaultAdapterForms) {
  open_adapters(2, 2);
  ASSERT_EQ(HW_SetDefaultAdapter(1), 1u);
  HW_API_Write32(0, 0x0534, 0x1111);
  // The byte store follows the 32-bit one at the same offset, so 0x1111 turns into 0x1122, the
  // value the later reads expect.
  HW_API_Write8(0, 0x0534, 0x22);
  HW_API_Write16(0, 0x0538, 0x3333);
  HW_API_Write64(0, 0x0020, 0x4444000055550000ull);
  EXPECT_EQ(HW_Read32(0, 0, 0x0534), 0u);  // adapter 0 untouched
  EXPECT_EQ(HW_Read32(1, 0, 0x0534), 0x1122u);
  EXPECT_EQ(HW_API_Read32(0, 0x0534), 0x1122u);
  EXPECT_EQ(HW_API_Read16(0, 0x0538), 0x3333u);
  EXPECT_EQ(HW_API_Read8(0, 0x0534), 0x22u);
  EXPECT_EQ(HW_API_Read64(0, 0x0020), 0x4444000055550000ull);
  EXPECT_EQ(ZQ_API_Read32_Abstracted(0, 0x0534), 0x1122u);
  ZQ_API_Write32_Abstracted(0, 0x0534, 7);
  ZQ_API_Write16_Abstracted(0, 0x0538, 8);
  ZQ_API_Write8_Abstracted(0, 0x053C, 9);
  ZQ_API_Write64_Abstracted(0, 0x0028, 10);
  EXPECT_EQ(ZQ_API_Read8_Abstracted(0, 0x053C), 9u);
  EXPECT_EQ(ZQ_API_Read16_Abstracted(0, 0x0538), 8u);
  EXPECT_EQ(ZQ_API_Read64_Abstracted(0, 0x0028), 10u);
  // Reads through the explicit form with adapter 1, which proves that the 7 stored through the
  // default form went to that adapter.
  EXPECT_EQ(HW_Read32_Abstracted(1, 0, 0x0534), 7u);
}

// Two refusals are told apart by their codes: 35 when the adapter does not exist, 34 when it
// exists but is not open. Reads then return all ones cut to their width, such as 0xFF for 8 bits.
TEST_F(MacAccess, RefusedAdaptersReadAllOnes) {
  // With no functions in the scenario even adapter 0 does not exist, so the default form reports
  // 35 with a text of its own.
  use({});
  EXPECT_EQ(HW_API_Read32(0, 0x0534), 0xFFFFFFFFu);
  EXPECT_EQ(HW_Fail(), 35u);
  EXPECT_EQ(error(), "No adapters present to access in HW_Read32_Abstracted()");

  open_adapters(2, 0);
  // Lambdas without captures convert to plain function pointers, and widening each result to 64
  // bits lets one table hold all widths. Writes have no result and return a fixed 0.
  struct Case {
    const char* what;
    uint64_t (*call)();
    uint64_t result;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"API read, default not open", [] { return uint64_t{HW_API_Read32(0, 0x534)}; },
       0xFFFFFFFF, 34, "Adapter 0 is not opened for access in HW_Read32_Abstracted()"},
      {"8-bit", [] { return uint64_t{HW_Read8(1, 0, 0x534)}; }, 0xFF, 34,
       "Adapter 1 is not opened for access in HW_Read32_Abstracted()"},
      {"16-bit", [] { return uint64_t{HW_Read16(1, 0, 0x534)}; }, 0xFFFF, 34,
       "Adapter 1 is not opened for access in HW_Read32_Abstracted()"},
      {"64-bit", [] { return HW_Read64(1, 0, 0x10); }, ~0ull, 34,
       "Adapter 1 is not opened for access in HW_Read64_Abstracted()"},
      {"past the count", [] { return uint64_t{HW_Read32(2, 0, 0x534)}; }, 0xFFFFFFFF, 35,
       "Attempting to reference a non-existent adapter in HW_Read32_Abstracted()"},
      {"write", [] { HW_Write32(1, 0, 0x534, 1); return uint64_t{0}; }, 0, 34,
       "Adapter 1 is not opened for access in HW_Write32_Abstracted()"},
      {"8-bit write", [] { HW_Write8(1, 0, 0x534, 1); return uint64_t{0}; }, 0, 34,
       "Adapter 1 is not opened for access in HW_Read32_Abstracted()"},
      {"64-bit write", [] { HW_Write64(1, 0, 0x10, 1); return uint64_t{0}; }, 0, 34,
       "Adapter 1 is not opened for access in HW_Write64_Abstracted()"},
      {"BAR 4", [] { uint32_t w; HW_Read_BAR4(1, 0, &w, 0, 1); return uint64_t{0}; }, 0, 34,
       "Adapter 1 is not opened for access in HW_Read_BAR4()"},
  };
  // The expected texts name the 32-bit worker for narrow accesses. An 8-bit write reports
  // HW_Read32_Abstracted() because it must read the word first, and that read is refused before a
  // store is tried.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(HW_Fail(), c.code);
    EXPECT_EQ(error(), c.text);
  }
  // An unopened adapter's BAR is never touched.
  EXPECT_EQ(calls().read_bar + calls().write_bar, 0);
}

// The register is loaded with 0x5A5A5A5A first, so the read at the end can show that none of the
// failing writes in the table changed it.
TEST_F(MacAccess, FailedAccessesKeepTheErrorAndReadAllOnes) {
  open_adapters(1);
  HW_Write32(0, 0, 0x0534, 0x5A5A5A5A);
  // Code 12 comes from the injected fault, code 21 from the double's own range and alignment
  // check. With a limit of 0x20000, eight bytes at 0x1FFFC would end at 0x20004 and are refused. A
  // 16-bit write is a read and then a store, so fail_at 2 hits the store.
  struct Case {
    const char* what;
    uint64_t fail_at;  // 0: no injected fault
    uint64_t (*call)();
    uint64_t result;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"read fault", 1, [] { return uint64_t{HW_Read32(0, 0, 0x534)}; }, 0xFFFFFFFF, 12,
       "Unable to read data from 0 in HW_Read32_Abstracted()\n"},
      {"64-bit read fault", 1, [] { return HW_Read64(0, 0, 0x10); }, ~0ull, 12,
       "Unable to read data from 0 in HW_Read64_Abstracted()\n"},
      {"write fault", 1, [] { HW_Write32(0, 0, 0x534, 0); return uint64_t{0}; }, 0, 12,
       "Unable to write data to 0 in HW_Write32_Abstracted()\n"},
      {"64-bit write fault", 1, [] { HW_Write64(0, 0, 0x10, 0); return uint64_t{0}; }, 0, 12,
       "Unable to write data to 0 in HW_Write64_Abstracted()\n"},
      {"8-bit write, read fails", 1, [] { HW_Write8(0, 0, 0x534, 0); return uint64_t{0}; }, 0, 12,
       "Unable to read data from 0 in HW_Read32_Abstracted()\n"},
      {"16-bit write, write fails", 2, [] { HW_Write16(0, 0, 0x534, 0); return uint64_t{0}; }, 0,
       12, "Unable to write data to 0 in HW_Write32_Abstracted()\n"},
      {"past the end of BAR 0", 0, [] { return uint64_t{HW_Read32(0, 0, 0x20000)}; }, 0xFFFFFFFF,
       21, "Unable to read data from 0 in HW_Read32_Abstracted()\n"},
      {"64 bits across the end", 0, [] { return HW_Read64(0, 0, 0x1FFFC); }, ~0ull, 21,
       "Unable to read data from 0 in HW_Read64_Abstracted()\n"},
      {"unaligned", 0, [] { return uint64_t{HW_Read16(0, 0, 0x536)}; }, 0xFFFF, 21,
       "Unable to read data from 0 in HW_Read32_Abstracted()\n"},
      {"write past the end", 0, [] { HW_Write32(0, 0, 0xFFFFFFFC, 1); return uint64_t{0}; }, 0,
       21, "Unable to write data to 0 in HW_Write32_Abstracted()\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pcidouble::scenario().fail_at = 0;
    // Emptied for each case, because the check at the end of the loop looks at every recorded
    // access and the setup above has already recorded a store.
    accesses().clear();
    pcidouble::Scenario& s = pcidouble::scenario();
    s.fail_code = 12;
    // Count from the next access.
    s.fail_at = c.fail_at ? c.fail_at + static_cast<uint64_t>(calls().read_bar + calls().write_bar) : 0;
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(HW_Fail(), c.code);
    EXPECT_EQ(error(), c.text);
    // Nothing reached the register besides the successful read of a 16-bit write.
    for (const Access& a : accesses()) EXPECT_EQ(a.op, 'R') << c.what;
  }
  pcidouble::scenario().fail_at = 0;
  // The old value survives the whole table, and one successful access clears both the code and the
  // text left by the last failure.
  EXPECT_EQ(HW_Read32(0, 0, 0x0534), 0x5A5A5A5Au);
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(error(), "");
}

// The offset is in bytes and the count in 32-bit words, so offset 0x10 starts at bar4[4]. The
// 0xDEAD in the fourth word shows that a count of 3 writes no further.
TEST_F(MacAccess, Bar4Copy) {
  open_adapters(1);
  std::vector<uint32_t>& bar4 = pcidouble::bar4(0);
  uint32_t words[4] = {0, 0, 0, 0xDEAD};
  HW_Read_BAR4(0, 0, words, 0x10, 3);
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(words[0], bar4[4]);
  EXPECT_EQ(words[2], bar4[6]);
  EXPECT_EQ(words[3], 0xDEADu);
  // BAR 4 is mapped and unmapped within each call, so the two counters must rise together.
  EXPECT_EQ(calls().open[4], 1);
  EXPECT_EQ(calls().close[4], 1);

  // Count 0: mapped, unmapped, nothing copied, error cleared.
  setError(9, "stale");
  HW_Read_BAR4(0, 0, nullptr, 0, 0);
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(calls().open[4], 2);
  EXPECT_EQ(calls().close[4], 2);

  // The last word of the BAR is fine; one more is refused before mapping.
  HW_Read_BAR4(0, 0, words, 0x3FF8, 2);
  // Two words from 0x3FF8 end exactly at 0x4000, the size of the BAR.
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(words[1], bar4.back());
  // The message names the first address that cannot be read, not the start of the copy: from 0x10
  // a count that is too large still reports 0x4000. 0x40000000 words are 2^32 bytes, which would
  // be 0 in 32-bit arithmetic, so the size has to be worked out in a wider type.
  struct Case {
    const char* what;
    uint32_t* buffer;
    uint32_t offset, count;
    uint32_t code;
    const char* text;
  } refused[] = {
      {"one word past the end", words, 0x3FF8, 3, 21, "Failed to read BAR4 from address 0x00004000"},
      {"start past the end", words, 0x4000, 1, 21, "Failed to read BAR4 from address 0x00004000"},
      {"count wraps 32 bits", words, 0x10, 0x40000000, 21,
       "Failed to read BAR4 from address 0x00004000"},
      {"offset wraps", words, 0xFFFFFFFC, 2, 21, "Failed to read BAR4 from address 0xFFFFFFFC"},
      {"unaligned", words, 0x2, 1, 21, "Failed to read BAR4 from address 0x00000002"},
      {"no buffer", nullptr, 0, 1, 3, "Failed to read BAR4 from address 0x00000000"},
  };
  // Taken before the loop and compared after it, this shows that a refused copy never gets as far
  // as opening the BAR.
  const int opened = calls().open[4];
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    HW_Read_BAR4(0, 0, c.buffer, c.offset, c.count);
    EXPECT_EQ(HW_Fail(), c.code);
    EXPECT_EQ(error(), c.text);
  }
  EXPECT_EQ(calls().open[4], opened);

  // The array is indexed by BAR, so only the mapping of BAR 4 fails. The code is passed on and
  // also printed in decimal.
  pcidouble::scenario().open_code[4] = 12;
  HW_Read_BAR4(0, 0, words, 0, 1);
  EXPECT_EQ(HW_Fail(), 12u);
  EXPECT_EQ(error(), "Failed to map BAR4: 12");
  pcidouble::scenario().open_code[4] = 0;

  // A failing read stops the copy at that word and still unmaps.
  words[1] = 0xDEAD;
  pcidouble::scenario().fail_code = 4;
  // Lets the first word through and fails the second: the copy starts at 0x20, so the error names
  // 0x24. words[0] then holds bar4[8], and words[1] keeps its marker.
  pcidouble::scenario().fail_at = static_cast<uint64_t>(calls().read_bar + calls().write_bar) + 2;
  HW_Read_BAR4(0, 0, words, 0x20, 3);
  EXPECT_EQ(HW_Fail(), 4u);
  EXPECT_EQ(error(), "Failed to read BAR4 from address 0x00000024");
  EXPECT_EQ(words[0], bar4[8]);
  EXPECT_EQ(words[1], 0xDEADu);
  EXPECT_EQ(pcidouble::open_mappings(), 1);  // BAR 0 only
}

// The stubs print a warning and return 0 without checking the adapter: number 3 does not exist
// here, yet the earlier code 7 stays. Board_Read() and Board_Write() print the warnings of the
// adapter forms, hence two identical pairs.
TEST_F(MacAccess, BoardStubsOnlyWarn) {
  open_adapters(1);
  setError(7, "kept");
  // Pushes out text buffered earlier, so that it cannot end up in the captured output.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Board_Read(0x10), 0u);
  Board_Write(0x10, 1);
  EXPECT_EQ(Board_ReadAdapter(3, 0x10), 0u);
  Board_WriteAdapter(3, 0x10, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: Board_ReadAdapter() is called\nWarning: Board_WriteAdapter() is called\n"
            "Warning: Board_ReadAdapter() is called\nWarning: Board_WriteAdapter() is called\n");
  EXPECT_EQ(HW_Fail(), 7u);
  EXPECT_EQ(calls().read_bar + calls().write_bar, 0);
}

}  // namespace
