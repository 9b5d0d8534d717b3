// The PHY's 68 alarms as data, one row each: the status register and bit
// that raise the alarm, the families it is reported on, the enable register
// and bit(s), the families whose enable bit is read and written, and the
// group enable bit(s) of 1E.FF01 it feeds.  Both status functions, the
// control getter and the setter work from these rows.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "frame/access.h"

namespace merrow::alarms {

// A register of the alarm blocks.  Some have a number of their own on TARVO
// (the 1D.E0x0 status registers, the MMD 1 and 3 enables at 0xF000-0xF002).
struct AlarmRegister {
  std::uint8_t mmd;
  std::uint16_t reg;
  std::uint16_t tarvoReg = 0;  // 0: the same number on TARVO
  // For a status register this set must match the families whose alarms use it, which
  // statusRegistersReadWhereUsed checks at compile time.
  KindSet kinds = kAllFamilies;

  // Only ZQ_TARVO with a nonzero tarvoReg gets the second number; other kinds, those above 4
  // included, get reg. The row {0x1D, 0xEC20, 0xE020} gives 0xE020 on TARVO and 0xEC20 elsewhere.
  constexpr std::uint16_t numberFor(std::uint32_t kind) const {
    return kind == ZQ_TARVO && tarvoReg != 0 ? tarvoReg : reg;
  }
  // Resolves the number for one kind but hands on the whole family set, so the Register still
  // carries which kinds it applies to when readStatus passes it to regRead.
  constexpr Register forKind(std::uint32_t kind) const { return {mmd, numberFor(kind), kinds}; }
  // Compares the MMD and the common number only; tarvoReg and kinds play no part in the result.
  constexpr bool sameAs(const AlarmRegister& o) const { return mmd == o.mmd && reg == o.reg; }
};

// The status registers, in the order the raw status function reads them.
enum StatusRegister : std::uint8_t {
  // The values index kStatusRegisters, so the two lists must keep the same order. The raw read
  // also needs kGlobalCC00 before kGlobalCC02, because it holds the CC00 value until CC02 has been
  // read and only then decides on 1E.C850.
  kAn0001,
  kAn0021,
  kXs0001,
  kXs0008,
  kPcs0001,
  kPcs0008,
  kPcs0021,
  kPma0001,
  kPma0008,
  kGlobalCC00,
  kGlobalCC01,
  kGlobalCC02,
  k1DEC20,
  k1DEC10,
  kAnCC00,
  kAnCC01,
  kAnEC02,
  kXsCC00,
  kXsCC01,
  kXsCC02,
  kXsEC01,
  kPcsEC00,
  kPcsEC05,
  kPcsEC06,
  // Equals the number of registers because the values start at 0 without gaps, so a new register
  // goes above this line. It also needs a row in kStatusRegisters and one leaf in the summary
  // tree.
  kStatusRegisterCount
};

// Row r belongs to the enumerator with value r. A row left out at the end would still compile, as
// MMD 0 register 0 for all families. Two rows narrow their families: 4.CC01 serves only alarms of
// kinds 0 and 1, and 4.EC01 only alarms of kinds 1 to 4.
inline constexpr std::array<AlarmRegister, kStatusRegisterCount> kStatusRegisters{{
    {0x07, 0x0001},
    {0x07, 0x0021},
    {0x04, 0x0001},
    {0x04, 0x0008},
    {0x03, 0x0001},
    {0x03, 0x0008},
    {0x03, 0x0021},
    {0x01, 0x0001},
    {0x01, 0x0008},
    {0x1E, 0xCC00},
    {0x1E, 0xCC01},
    {0x1E, 0xCC02},
    {0x1D, 0xEC20, 0xE020},
    {0x1D, 0xEC10, 0xE010},
    {0x07, 0xCC00},
    {0x07, 0xCC01},
    {0x07, 0xEC02},
    {0x04, 0xCC00},
    {0x04, 0xCC01, 0, kTarvoKesh},
    {0x04, 0xCC02},
    {0x04, 0xEC01, 0, kKeshToDova},
    {0x03, 0xEC00},
    {0x03, 0xEC05},
    {0x03, 0xEC06},
}};

// 1E.C850, read after 1E.CC00 shows bit 4 (alarm 62).
inline constexpr Register kGlobalC850{0x1E, 0xC850};
// Tested against the CC00 value already in hand, since a second read of CC00 would find its
// latched bits cleared. With the bit clear, globalC850 keeps the 0 from the record's reset.
inline constexpr std::uint16_t kC850Follows = 0x0010;

// Enable registers.  A standard status register x.0001/x.0008/3.0021 has its
// enable at x.D000/D001/D002 (TARVO: MMD 1 and 3 at 0xF000-0xF002); a vendor
// status register's lies 0x0800 above it.
inline constexpr AlarmRegister kAnD000{0x07, 0xD000}, kAnD001{0x07, 0xD001}, kXsD000{0x04, 0xD000},
    kXsD001{0x04, 0xD001}, kPcsD000{0x03, 0xD000, 0xF000}, kPcsD001{0x03, 0xD001, 0xF001},
    kPcsD002{0x03, 0xD002, 0xF002}, kPmaD000{0x01, 0xD000, 0xF000}, kPmaD001{0x01, 0xD001, 0xF001},
    kGlobalD400{0x1E, 0xD400}, kGlobalD401{0x1E, 0xD401}, kGlobalD402{0x1E, 0xD402},
    k1DF420{0x1D, 0xF420}, k1DF410{0x1D, 0xF410}, kAnD400{0x07, 0xD400}, kAnD401{0x07, 0xD401},
    kAnF402{0x07, 0xF402}, kXsD400{0x04, 0xD400}, kXsD401{0x04, 0xD401}, kXsD402{0x04, 0xD402},
    kXsF401{0x04, 0xF401, 0, kKeshToDova}, kPcsF400{0x03, 0xF400}, kPcsF405{0x03, 0xF405},
    kPcsF406{0x03, 0xF406};

// The top enable (mask-all and unmask-all) and the group enables.
inline constexpr Register kAlarmMask{0x1E, 0xFF00};
inline constexpr Register kGroupEnables{0x1E, 0xFF01};

// What the control getter does with an alarm's field for a kind above 4,
// where it reads nothing.
enum class Above4 : std::uint8_t { Zero, Keep };

// The row's position in kAlarms is the alarm number, on which the record layout and the group
// ranges both rest. The member pointers let one loop fill any field, so a new alarm needs data
// here but no new code in the decoder.
struct Alarm {
  std::uint32_t ZQ_AlarmStatus::*status;
  std::uint32_t ZQ_AlarmControl::*control;
  // takeAlarms picks its rows by this field, so one read serves all alarms of a register. That
  // matters because the read clears the latches: alarms sharing 7.CC00 could not each read it for
  // themselves.
  StatusRegister statusReg;
  std::uint16_t statusBit;
  std::uint16_t statusBitTarvoKesh;  // a second bit on kinds 0 and 1 (either raises it)
  // takeAlarms stores bitSet != clearRaises. For anLinkDown (bit 2), a value of 0x0004 gives 0 and
  // a value of 0x0000 gives 1. A register the tree walk skips leaves the field at 0, so such an
  // alarm shows only once its register has really been read.
  bool clearRaises;                  // the alarm is the bit being clear
  // Kept apart from enableKinds because the two differ on some rows: phyXsLinkDown is reported on
  // all families but its enable bit is used on kinds 0 and 1 only.
  KindSet statusKinds;
  AlarmRegister enable;
  std::uint16_t enableBit;
  std::uint16_t enableBitTarvoKesh;  // a second enable bit on kinds 0 and 1
  KindSet enableKinds;
  // The bits sit where the summary walk finds the same registers in 1E.FC01: 11 for MMD 1D, 12 for
  // MMD 7, 13 for MMD 4, 14 for MMD 3 and the low three for the global registers. Alarms of the
  // standard status registers have 0 here and in groupBits, as they feed no group enable.
  std::uint16_t groupBitsTarvo;  // bits of 1E.FF01 on TARVO
  std::uint16_t groupBits;       // on kinds 1 to 4
  Above4 above4;

  // Whether the alarm is taken for the kind.  Every register reads 0 for a
  // kind above 4, which still takes the alarms of every family.
  constexpr bool reportedFor(std::uint32_t kind) const {
    // For a real family the row's own set decides. For a kind above 4 only rows covering all
    // families count, and since the registers then read 0, the raw read reports anLinkDown as 1,
    // while pcsEC06Bit4Clear, limited to kinds 0 and 1, stays 0.
    return isPhyFamily(kind) ? statusKinds.contains(kind) : everyFamily(statusKinds);
  }
  // The result is a mask of one or two bits, and takeAlarms treats any hit as the bit being set.
  // mmd1DEC20Bit4 gives 0x0011 on kinds 0 and 1 and 0x0010 on kinds 2 to 4.
  constexpr std::uint16_t statusBits(std::uint32_t kind) const {
    return statusBit | (kTarvoKesh.contains(kind) ? statusBitTarvoKesh : 0);
  }
  // Follows the same rule as statusBits, so on kinds 0 and 1 an alarm with two status bits has two
  // enable bits that belong together: mmd1DEC20Bit5 gives 0x0022 there.
  constexpr std::uint16_t enableBits(std::uint32_t kind) const {
    return enableBit | (kTarvoKesh.contains(kind) ? enableBitTarvoKesh : 0);
  }
  // May return 0 or several bits. globalCC01Bit7 gives 0 on TARVO and 0x0002 otherwise, while
  // globalCC02Bit0 gives 0x0005 on either side.
  constexpr std::uint16_t groupBitsFor(std::uint32_t kind) const {
    return kind == ZQ_TARVO ? groupBitsTarvo : groupBits;
  }

  // Static because it judges a family set rather than the row.
  static constexpr bool everyFamily(KindSet s) {
    // Relies on the family values running without gaps from ZQ_TARVO to ZQ_DOVA; a family numbered
    // outside that span would not be checked.
    for (std::uint32_t k = ZQ_TARVO; k <= ZQ_DOVA; ++k)
      if (!s.contains(k)) return false;
    return true;
  }
};

namespace detail {
// Takes bit numbers 0 to 15. A number from 16 to 31 would be cut to 0 by the cast, leaving a mask
// that matches nothing.
constexpr std::uint16_t b(unsigned bit) { return static_cast<std::uint16_t>(1u << bit); }
// k02 and k03 differ by ZQ_PIRN alone. The rows for bits 13 to 15 of 4.CC02 use k02 for status and
// k03 for enable, so on PIRN their enables are handled although the alarms are not reported.
inline constexpr KindSet all = kAllFamilies, k01 = kTarvoKesh, k14 = kKeshToDova,
                         k02{ZQ_TARVO, ZQ_KESH, ZQ_ULMA}, k03{ZQ_TARVO, ZQ_KESH, ZQ_ULMA, ZQ_PIRN};
inline constexpr bool clr = true, set = false;
inline constexpr Above4 zero = Above4::Zero, keep = Above4::Keep;
}  // namespace detail

// Expands one name into the first two initializers of a row, so the status and control fields
// cannot drift apart. Both records must therefore have a member of that name.
#define ALARM_FIELD(name) &ZQ_AlarmStatus::name, &ZQ_AlarmControl::name
// clang-format off
inline constexpr std::array<Alarm, 68> kAlarms = [] {
  using namespace detail;
  // Rows stay in alarm-number order even where that splits a register: anCC00Bit0 is alarm 61, far
  // from its neighbours at 3 to 5. Sorting by register would break the match with the records.
  return std::array<Alarm, 68>{{
    // field                        status       bit    +0/1   raises kinds  enable      bit     +0/1   kinds  FF01 T  FF01   above 4
    {ALARM_FIELD(anLinkDown),         kAn0001,    b(2),  0,     clr,  all,    kAnD000,    b(2),   0,     all,   0,      0,      zero},
    {ALARM_FIELD(anRemoteFault),      kAn0001,    b(4),  0,     set,  all,    kAnD000,    b(4),   0,     all,   0,      0,      zero},
    {ALARM_FIELD(anMasterSlaveFault), kAn0021,    b(15), 0,     set,  all,    kAnD001,    b(15),  0,     all,   0,      0,      zero},
    {ALARM_FIELD(anCC00Bit3),         kAnCC00,    b(3),  0,     set,  all,    kAnD400,    b(3),   0,     all,   b(12),  b(12),  zero},
    {ALARM_FIELD(anCC00Bit2),         kAnCC00,    b(2),  0,     set,  all,    kAnD400,    b(2),   0,     all,   b(12),  b(12),  zero},
    {ALARM_FIELD(anCC00Bit1),         kAnCC00,    b(1),  0,     set,  all,    kAnD400,    b(1),   0,     all,   b(12),  b(12),  zero},
    {ALARM_FIELD(anEC02Bit2Clear),    kAnEC02,    b(2),  0,     clr,  all,    kAnF402,    b(2),   0,     all,   b(12),  b(12),  zero},
    {ALARM_FIELD(mmd1DEC20Bit4),      k1DEC20,    b(4),  b(0),  set,  all,    k1DF420,    b(4),   b(0),  all,   b(11),  b(11),  zero},
    {ALARM_FIELD(mmd1DEC20Bit5),      k1DEC20,    b(5),  b(1),  set,  all,    k1DF420,    b(5),   b(1),  all,   b(11),  b(11),  zero},
    {ALARM_FIELD(anCC01Bit0),         kAnCC01,    b(0),  0,     set,  all,    kAnD401,    b(0),   0,     all,   b(12),  b(12),  zero},
    {ALARM_FIELD(pcsHighBer),         kPcs0021,   b(14), 0,     set,  all,    kPcsD002,   b(14),  0,     all,   0,      0,      keep},
    {ALARM_FIELD(pcsBlockLockLost),   kPcs0021,   b(15), 0,     clr,  all,    kPcsD002,   b(15),  0,     all,   0,      0,      keep},
    {ALARM_FIELD(pcsEC00Bit15),       kPcsEC00,   b(15), 0,     set,  all,    kPcsF400,   b(15),  0,     all,   b(14),  b(14),  zero},
    {ALARM_FIELD(pcsEC00Bit14),       kPcsEC00,   b(14), 0,     set,  all,    kPcsF400,   b(14),  0,     all,   b(14),  b(14),  zero},
    {ALARM_FIELD(pcsEC00Bit8),        kPcsEC00,   b(8),  0,     set,  all,    kPcsF400,   b(8),   0,     all,   b(14),  b(14),  zero},
    {ALARM_FIELD(pmaLinkDown),        kPma0001,   b(2),  0,     clr,  all,    kPmaD000,   b(2),   0,     all,   0,      0,      zero},
    {ALARM_FIELD(pmaTransmitFault),   kPma0008,   b(11), 0,     set,  all,    kPmaD001,   b(11),  0,     all,   0,      0,      zero},
    {ALARM_FIELD(pmaReceiveFault),    kPma0008,   b(10), 0,     set,  all,    kPmaD001,   b(10),  0,     all,   0,      0,      zero},
    {ALARM_FIELD(pcsLinkDown),        kPcs0001,   b(2),  0,     clr,  all,    kPcsD000,   b(2),   0,     all,   0,      0,      keep},
    {ALARM_FIELD(pcsTransmitFault),   kPcs0008,   b(11), 0,     set,  all,    kPcsD001,   b(11),  0,     all,   0,      0,      keep},
    {ALARM_FIELD(pcsReceiveFault),    kPcs0008,   b(10), 0,     set,  all,    kPcsD001,   b(10),  0,     all,   0,      0,      keep},
    {ALARM_FIELD(phyXsLinkDown),      kXs0001,    b(2),  0,     clr,  all,    kXsD000,    b(2),   0,     k01,   0,      0,      keep},
    {ALARM_FIELD(phyXsCC02Bit12),     kXsCC02,    b(12), 0,     set,  all,    kXsD402,    b(12),  0,     all,   b(13),  b(13),  zero},
    {ALARM_FIELD(phyXsCC02Bit13),     kXsCC02,    b(13), 0,     set,  k02,    kXsD402,    b(13),  0,     k03,   b(13),  b(13),  zero},
    {ALARM_FIELD(phyXsCC02Bit14),     kXsCC02,    b(14), 0,     set,  k02,    kXsD402,    b(14),  0,     k03,   b(13),  b(13),  zero},
    {ALARM_FIELD(phyXsCC02Bit15),     kXsCC02,    b(15), 0,     set,  k02,    kXsD402,    b(15),  0,     k03,   b(13),  b(13),  zero},
    {ALARM_FIELD(phyXsCC01Bit13),     kXsCC01,    b(13), 0,     set,  k01,    kXsD401,    b(13),  0,     k01,   b(13),  b(13),  keep},
    {ALARM_FIELD(phyXsCC01Bit4),      kXsCC01,    b(4),  0,     set,  k01,    kXsD401,    b(4),   0,     k01,   b(13),  b(13),  keep},
    {ALARM_FIELD(phyXsCC01Bit5),      kXsCC01,    b(5),  0,     set,  k01,    kXsD401,    b(5),   0,     k01,   b(13),  b(13),  keep},
    {ALARM_FIELD(phyXsCC01Bit6),      kXsCC01,    b(6),  0,     set,  k01,    kXsD401,    b(6),   0,     k01,   b(13),  b(13),  keep},
    {ALARM_FIELD(phyXsCC01Bit7),      kXsCC01,    b(7),  0,     set,  k01,    kXsD401,    b(7),   0,     k01,   b(13),  b(13),  keep},
    {ALARM_FIELD(phyXsCC01Bit0),      kXsCC01,    b(0),  0,     set,  k01,    kXsD401,    b(0),   0,     k01,   b(13),  b(13),  keep},
    {ALARM_FIELD(phyXsCC01Bit1),      kXsCC01,    b(1),  0,     set,  k01,    kXsD401,    b(1),   0,     k01,   b(13),  b(13),  keep},
    {ALARM_FIELD(phyXsCC01Bit2),      kXsCC01,    b(2),  0,     set,  k01,    kXsD401,    b(2),   0,     k01,   b(13),  b(13),  keep},
    {ALARM_FIELD(phyXsCC01Bit3),      kXsCC01,    b(3),  0,     set,  k01,    kXsD401,    b(3),   0,     k01,   b(13),  b(13),  keep},
    {ALARM_FIELD(phyXsTransmitFault), kXs0008,    b(11), 0,     set,  all,    kXsD001,    b(11),  0,     all,   0,      0,      zero},
    {ALARM_FIELD(phyXsReceiveFault),  kXs0008,    b(10), 0,     set,  all,    kXsD001,    b(10),  0,     all,   0,      0,      zero},
    {ALARM_FIELD(pcsEC05Bit3),        kPcsEC05,   b(3),  0,     set,  all,    kPcsF405,   b(3),   0,     all,   b(14),  b(14),  zero},
    {ALARM_FIELD(pcsEC06Bit0Clear),   kPcsEC06,   b(0),  0,     clr,  all,    kPcsF406,   b(0),   0,     all,   b(14),  b(14),  zero},
    {ALARM_FIELD(pcsEC06Bit1),        kPcsEC06,   b(1),  0,     set,  all,    kPcsF406,   b(1),   0,     all,   b(14),  b(14),  zero},
    {ALARM_FIELD(pcsEC05Bit11),       kPcsEC05,   b(11), 0,     set,  k01,    kPcsF405,   b(11),  0,     k01,   b(14),  b(14),  keep},
    {ALARM_FIELD(pcsEC06Bit4Clear),   kPcsEC06,   b(4),  0,     clr,  k01,    kPcsF406,   b(4),   0,     k01,   b(14),  b(14),  keep},
    {ALARM_FIELD(pcsEC06Bit5),        kPcsEC06,   b(5),  0,     set,  k01,    kPcsF406,   b(5),   0,     k01,   b(14),  b(14),  keep},
    {ALARM_FIELD(mmd1DEC10Bit4),      k1DEC10,    b(4),  0,     set,  all,    k1DF410,    b(4),   0,     all,   b(11),  b(11),  zero},
    {ALARM_FIELD(mmd1DEC10Bit7),      k1DEC10,    b(7),  0,     set,  all,    k1DF410,    b(7),   0,     all,   b(11),  b(11),  zero},
    {ALARM_FIELD(mmd1DEC10Bit5),      k1DEC10,    b(5),  0,     set,  all,    k1DF410,    b(5),   0,     all,   b(11),  b(11),  zero},
    {ALARM_FIELD(mmd1DEC10Bit0),      k1DEC10,    b(0),  0,     set,  k01,    k1DF410,    b(0),   0,     k01,   b(11),  b(11),  keep},
    {ALARM_FIELD(mmd1DEC10Bit3),      k1DEC10,    b(3),  0,     set,  k01,    k1DF410,    b(3),   0,     k01,   b(11),  b(11),  keep},
    {ALARM_FIELD(mmd1DEC10Bit1),      k1DEC10,    b(1),  0,     set,  k01,    k1DF410,    b(1),   0,     k01,   b(11),  b(11),  keep},
    {ALARM_FIELD(phyXsEC01Bit14),     kXsEC01,    b(14), 0,     set,  k14,    kXsF401,    b(14),  0,     k14,   0,      b(13),  keep},
    {ALARM_FIELD(phyXsEC01Bit15),     kXsEC01,    b(15), 0,     set,  k14,    kXsF401,    b(15),  0,     k14,   0,      b(13),  keep},
    {ALARM_FIELD(phyXsCC00Bit15),     kXsCC00,    b(15), 0,     set,  all,    kXsD400,    b(15),  0,     all,   b(13),  b(13),  zero},
    {ALARM_FIELD(phyXsCC00Bit11),     kXsCC00,    b(11), 0,     set,  all,    kXsD400,    b(11),  0,     all,   b(13),  b(13),  zero},
    {ALARM_FIELD(phyXsCC00Bit12),     kXsCC00,    b(12), 0,     set,  all,    kXsD400,    b(12),  0,     all,   b(13),  b(13),  zero},
    {ALARM_FIELD(phyXsCC00Bit13),     kXsCC00,    b(13), 0,     set,  all,    kXsD400,    b(13),  0,     all,   b(13),  b(13),  zero},
    {ALARM_FIELD(phyXsCC00Bit14),     kXsCC00,    b(14), 0,     set,  all,    kXsD400,    b(14),  0,     all,   b(13),  b(13),  zero},
    {ALARM_FIELD(globalCC00Bit14),    kGlobalCC00, b(14), 0,    set,  all,    kGlobalD400, b(14), 0,     all,   b(2),   b(2),   zero},
    {ALARM_FIELD(globalCC00Bit13),    kGlobalCC00, b(13), 0,    set,  all,    kGlobalD400, b(13), 0,     all,   b(2),   b(2),   zero},
    {ALARM_FIELD(globalCC00Bit12),    kGlobalCC00, b(12), 0,    set,  all,    kGlobalD400, b(12), 0,     all,   b(2),   b(2),   zero},
    {ALARM_FIELD(globalCC00Bit11),    kGlobalCC00, b(11), 0,    set,  all,    kGlobalD400, b(11), 0,     all,   b(2),   b(2),   zero},
    {ALARM_FIELD(globalCC00Bit6),     kGlobalCC00, b(6),  0,    set,  all,    kGlobalD400, b(6),  0,     all,   b(2),   b(2),   zero},
    {ALARM_FIELD(anCC00Bit0),         kAnCC00,    b(0),  0,     set,  all,    kAnD400,    b(0),   0,     all,   b(12),  b(12),  zero},
    {ALARM_FIELD(globalCC00Bit4),     kGlobalCC00, b(4),  0,    set,  all,    kGlobalD400, b(4),  0,     all,   b(2),   b(2),   zero},
    {ALARM_FIELD(globalCC01Bit12),    kGlobalCC01, b(12), 0,    set,  k14,    kGlobalD401, b(12), 0,     k14,   0,      b(1),   keep},
    {ALARM_FIELD(globalCC01Bit7),     kGlobalCC01, b(7),  0,    set,  all,    kGlobalD401, b(7),  0,     all,   0,      b(1),   zero},
    {ALARM_FIELD(globalCC02Bit1),     kGlobalCC02, b(1),  0,    set,  all,    kGlobalD402, b(1),  0,     all,   b(2) | b(0), b(2) | b(0), zero},
    {ALARM_FIELD(globalCC01Bit14),    kGlobalCC01, b(14), 0,    set,  all,    kGlobalD401, b(14), 0,     all,   0,      b(1),   zero},
    {ALARM_FIELD(globalCC02Bit0),     kGlobalCC02, b(0),  0,    set,  all,    kGlobalD402, b(0),  0,     all,   b(2) | b(0), b(2) | b(0), zero},
  }};
}();
// clang-format on
#undef ALARM_FIELD

// The record's alarm members lie in alarm-number order: alarm n's member sits
// 4n bytes after the first one, in both records.
constexpr bool membersInAlarmOrder() {
  // The group flags come first in the status record, so alarm 0 is its word 10, while the control
  // record starts with alarm 0 at word 0.
  constexpr std::size_t groups = 10;
  std::array<std::uint32_t, sizeof(ZQ_AlarmStatus) / 4> s{};
  std::array<std::uint32_t, sizeof(ZQ_AlarmControl) / 4> c{};
  // Each word is filled with its own index, so a member read through its pointer yields its
  // position in the record. This measures the layout at compile time: for alarm 61 the status
  // member must read 71 and the control member 61.
  for (std::uint32_t i = 0; i < s.size(); ++i) s[i] = i;
  for (std::uint32_t i = 0; i < c.size(); ++i) c[i] = i;
  // The cast needs source and target of equal size, so a record that is not a whole number of
  // 32-bit words would not compile.
  const auto status = std::bit_cast<ZQ_AlarmStatus>(s);
  const auto control = std::bit_cast<ZQ_AlarmControl>(c);
  for (std::uint32_t n = 0; n < kAlarms.size(); ++n)
    if (status.*kAlarms[n].status != groups + n || control.*kAlarms[n].control != n) return false;
  // The sizes are checked too, so that a member added without a row is noticed: 68 words for
  // control and 10 + 68 + 1 = 79 for status.
  return c.size() == kAlarms.size() && s.size() == groups + kAlarms.size() + 1;
}
// Stops the build when a row is moved or inserted without the same change in both records.
static_assert(membersInAlarmOrder());

// A status register that none of a family's alarms uses is not read for it.
constexpr bool statusRegistersReadWhereUsed() {
  for (std::uint8_t r = 0; r < kStatusRegisterCount; ++r)
    for (std::uint32_t kind = ZQ_TARVO; kind <= ZQ_DOVA; ++kind) {
      bool used = false;
      // Asks statusKinds directly instead of reportedFor, because the loop visits real families
      // only and the rule for kinds above 4 must not enter here.
      for (const Alarm& a : kAlarms) used |= a.statusReg == r && a.statusKinds.contains(kind);
      // Works in both directions: a set that is too wide would read a register no alarm needs, and
      // one that is too narrow would leave out a family that has alarms in it.
      if (used != kStatusRegisters[r].kinds.contains(kind)) return false;
    }
  return true;
}
static_assert(statusRegistersReadWhereUsed());

// The ten group flags of the status record, each over a run of alarms.
struct Group {
  // setGroups ORs the fields of the run into this flag. It must do so after the registers are
  // decoded; as those fields hold 0 or 1, so does the flag.
  std::uint32_t ZQ_AlarmStatus::*flag;
  // Alarm numbers with both ends included, so last must stay below kAlarms.size().
  std::uint8_t first, last;
};
// The runs join without gap or overlap from 0 to 67, so each alarm counts in exactly one flag.
// Membership goes by number and not by register: anCC00Bit0, alarm 61, raises summaryGlobal, and
// the two 1D.EC20 alarms, 7 and 8, raise summaryAutoneg. Renumbering alarms means adjusting these
// ranges as well.
inline constexpr std::array<Group, 10> kGroups{{
    {&ZQ_AlarmStatus::summaryAutoneg, 0, 9},
    {&ZQ_AlarmStatus::summaryPmaPcs, 10, 20},
    {&ZQ_AlarmStatus::summaryPhyXs, 21, 36},
    {&ZQ_AlarmStatus::summaryPcsSetA, 37, 39},
    {&ZQ_AlarmStatus::summaryPcsSetB, 40, 42},
    {&ZQ_AlarmStatus::summary1DSetA, 43, 45},
    {&ZQ_AlarmStatus::summary1DSetB, 46, 48},
    {&ZQ_AlarmStatus::summaryPhyXsEC01, 49, 50},
    {&ZQ_AlarmStatus::summaryPhyXsCC00, 51, 55},
    {&ZQ_AlarmStatus::summaryGlobal, 56, 67},
}};

}  // namespace merrow::alarms
