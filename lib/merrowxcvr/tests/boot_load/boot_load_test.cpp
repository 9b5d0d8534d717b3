// Gang boot loads on three simulated PHYs answering one gang-load address:
// the image and table bytes in each PHY's memory, the registers the load
// leaves, the processor sequence, the bus cost, the words and CRC, and the
// refusals, which write nothing.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "boot_image_builder.h"
#include "merrowxcvr.h"
#include "simphy/processor.h"
#include "simphy/testing.h"

namespace merrowtest {
namespace {

using simphy::Op;

// The fixture drives every load the same way: makePhys adds the simulated PHYs and presets their
// registers, standardLoad builds an image and table for that kind, and run passes them to one of
// the four load functions. The outcome is then read from the PHYs' memory and registers, from the
// per-PHY codes in results, and from the bus recorder, whose calls stand in the order they were
// made. makePhys must come first, because the image layout follows kind_ and run needs the port
// pointers. A test that counts bus calls after an earlier load clears the recorder in between.
constexpr std::uint32_t kGangAddr = 0x1F;
constexpr std::array<std::uint32_t, 3> kAddrs{0x02, 0x03, 0x04};
// Fills results before each run; an entry that still holds it afterwards was not written by the
// call.
constexpr ZQ_ReturnCode kUntouched = -77;
constexpr std::uint32_t kInstrRam = 0x40000000, kDataRam = 0x3FFE0000;

// Registers as each PHY starts: the same gang state, other bits set around
// the fields the load changes, another gang address in the gang field.
constexpr std::uint16_t kGangState = 0x2000;
constexpr std::uint16_t kModeBefore = 0x1295;        // bits 15:7 kept, 6 clear, 5:0 replaced
// The load must change the field alone: 0xAB0A becomes 0xAB1F for gang address 0x1F.
constexpr std::uint16_t kFieldBefore = 0xAB0A;       // 1E.C447: bits 4:0 another address
// Bits 8:4 hold 0x0A here; gang address 0x1F turns 0xF0AF into 0xF1FF.
constexpr std::uint16_t kTarvoFieldBefore = 0xF0AF;  // 1E.C440: bits 8:4 another address

// The arguments of one load, which a test alters before run. The defaults are accepted; 47 is the
// highest provisioning address that is, since the refusals show 48 turned down.
struct Load {
  BootImage image;
  std::vector<std::uint8_t> table;  // empty: no table
  std::vector<std::uint32_t> prov{5, 6, 47};
  std::uint32_t count = 3;
  std::uint32_t imageSize = 0;  // 0: the image's size
  bool dataOnly = false;
};

class BootLoad : public simphy::BusTest {
 protected:
  void makePhys(std::uint32_t kind) {
    kind_ = kind;
    for (std::uint32_t a : kAddrs) {
      simphy::Phy& p = bus.add(a);
      p.setFamily(kind);
      p.processor();  // counts restarts from here on
      handles_.push_back({kind, a});
    }
    // Taken only once handles_ is complete: a push_back may move its elements and leave earlier
    // pointers dangling. For the same reason makePhys is called once in a test.
    for (const ZQ_PortHandle& h : handles_) ports_.push_back(&h);
    preset();
  }
  // Called again before a further load in the same test, since an accepted load leaves these
  // registers changed and a refusal row may have poked one of them.
  void preset() {
    for (std::uint32_t a : kAddrs) {
      simphy::Phy& p = bus.phy(a);
      // Equal on all three PHYs, as a load requires; one that differs gives ZQ_BOOT_GANG_MISMATCH.
      p.poke(0x1E, 0xC441, kGangState);
      p.poke(0x1E, 0xC471, kModeBefore);
      p.poke(0x1E, 0xC447, kFieldBefore);
      p.poke(0x1E, 0xC440, kTarvoFieldBefore);
      p.poke(0x1E, 0xC452, 0x0002);
      p.poke(0x1E, 0xC840, 0x2000);  // bits 14:13 = 01
    }
  }
  simphy::Phy& phy(std::size_t i) { return bus.phy(kAddrs[i]); }

  // Both layouts put the sections at the same bytes of the body. With page 1, the default offsets
  // 0x400 and 0xC00 count from 0x1000 and so land on 0x1400 and 0x1C00, the absolute values TARVO
  // is given.
  ImageSpec spec() const {
    ImageSpec s;
    s.kind = kind_;
    if (kind_ == ZQ_TARVO) {  // absolute offsets
      s.instrOffset = 0x1400;
      s.dataOffset = 0x1C00;
    }
    return s;
  }
  // An image with both sections and a table of 0x200 bytes at 0x900.
  Load standardLoad() {
    Load l{buildImage(spec()), buildTable(0x200)};
    l.image.setTableOffset(0x900);
    // The offset field lies in the body, which the CRC covers, so each change to the image needs a
    // new seal.
    l.image.sealCrc();
    return l;
  }

  // Chooses the function by two facts: whether the table is empty and whether only data memory is
  // loaded. The ports, provisioning and result arrays get 49 entries whatever the count, so that a
  // call with count 49 has real entries behind each pointer.
  ZQ_ReturnCode run(const Load& l) {
    // Exactly sized copies: a read past either end is caught in the
    // sanitizer tree.
    const std::vector<std::uint8_t> image(l.image.bytes);
    const std::vector<std::uint8_t> table(l.table);
    const std::uint32_t imageSize = l.imageSize ? l.imageSize : l.image.size();
    const auto tableSize = static_cast<std::uint32_t>(table.size());
    std::vector<const ZQ_PortHandle*> ports(ports_);
    while (ports.size() < 49) ports.push_back(ports_[0]);
    std::vector<std::uint32_t> prov(l.prov);
    prov.resize(49, 0);
    // Refilled on each run, so that codes from an earlier load can't pass for this one's.
    results.assign(49, kUntouched);
    const ZQ_PortHandle gang{kind_, kGangAddr};
    if (l.table.empty())
      return (l.dataOnly ? ZQ_API_WriteBootLoadImageDRAMOnly : ZQ_API_WriteBootLoadImage)(
          ports.data(), l.count, prov.data(), results.data(), &imageSize, image.data(), kGangAddr,
          &gang);
    return (l.dataOnly ? ZQ_API_WriteBootLoadImageWithProvTableDRAMOnly
                       : ZQ_API_WriteBootLoadImageWithProvTable)(
        ports.data(), l.count, prov.data(), results.data(), &imageSize, image.data(), kGangAddr,
        &gang, &tableSize, table.data());
  }
  std::vector<ZQ_ReturnCode> codes(std::size_t n = 3) const {
    return {results.begin(), results.begin() + static_cast<long>(n)};
  }

  // The data section as the PHYs should hold it: the table over it.
  static std::vector<std::uint8_t> expectedData(const Load& l, std::uint16_t tableOffset) {
    std::vector<std::uint8_t> d = l.image.data();
    // The table's last two bytes are its CRC, which is not part of the expected memory: of the
    // 0x202 bytes, 0x200 are laid over the section, from 0x900 to 0xAFF.
    std::copy(l.table.begin(), l.table.end() - 2, d.begin() + tableOffset);
    return d;
  }
  // A section's words in memory: the bytes, then zeros to the word's end.
  static std::vector<std::uint8_t> padded(std::vector<std::uint8_t> bytes) {
    // Rounds up to whole 32-bit words: 0x802 bytes become 0x804, and 0xF03 become 0xF04.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
  }

  struct Write {
    std::uint32_t address;
    std::uint32_t value;
    bool operator==(const Write&) const = default;
  };
  // Keeps the recorded order and the address used, so a comparison tells a write through the gang
  // address from one to a single PHY.
  std::vector<Write> writesTo(std::uint32_t mmd, std::uint32_t reg) {
    std::vector<Write> out;
    for (const auto& c : bus.recorder().calls())
      if (c.op == Op::Write && c.mmd == mmd && c.reg == reg) out.push_back({c.phyAddress, c.value});
    return out;
  }
  std::size_t mailboxWrites() {
    std::size_t n = 0;
    for (const auto& c : bus.recorder().calls())
      n += c.op == Op::Write && c.mmd == 0x1E && c.reg >= 0x0200 && c.reg <= 0x0205;
    return n;
  }

  void fullGangLoad(std::uint32_t kind);

  std::uint32_t kind_ = ZQ_KESH;
  std::vector<ZQ_PortHandle> handles_;
  std::vector<const ZQ_PortHandle*> ports_;
  std::vector<ZQ_ReturnCode> results;
};

// Returns void because ASSERT_EQ needs it. That macro leaves only this function, which is why the
// tests calling it do nothing afterwards.
void BootLoad::fullGangLoad(std::uint32_t kind) {
  makePhys(kind);
  const bool tarvo = kind == ZQ_TARVO;
  // Must follow makePhys, whose preset would overwrite it.
  if (tarvo) phy(1).poke(0x1E, 0xC840, 0x4000);  // bits 14:13 = 10: not started from RAM
  const Load l = standardLoad();
  ASSERT_EQ(run(l), ZQ_SUCCESS) << trace();
  EXPECT_EQ(codes(), (std::vector<ZQ_ReturnCode>{0, 0, 0}));
  // The first entry past count has to stay as it was.
  EXPECT_EQ(results[3], kUntouched);

  const std::vector<std::uint8_t> instr = padded(l.image.instructions());
  const std::vector<std::uint8_t> data = padded(expectedData(l, 0x900));
  for (std::size_t i = 0; i < kAddrs.size(); ++i) {
    SCOPED_TRACE(i);
    simphy::Phy& p = phy(i);
    EXPECT_EQ(p.memory().read(kInstrRam, static_cast<std::uint32_t>(instr.size())), instr);
    EXPECT_EQ(p.memory().read(kDataRam, static_cast<std::uint32_t>(data.size())), data);
    // The byte after the last padded word: the load must not run on beyond the section.
    EXPECT_EQ(p.memory().byte(kDataRam + static_cast<std::uint32_t>(data.size())), 0);
    EXPECT_EQ(p.peek(0x1E, 0xC452), 0x0003);
    // Bits 15:7 survive, bit 6 is set and bits 5:0 take the PHY's own provisioning address: 0x1295
    // with address 5 becomes 0x12C5, and with 47 it becomes 0x12EF.
    EXPECT_EQ(p.peek(0x1E, 0xC471), (kModeBefore & 0xFF80) | 0x40 | l.prov[i]);
    if (tarvo) {
      EXPECT_EQ(p.peek(0x1E, 0xC440), (kTarvoFieldBefore & 0xFE0F) | kGangAddr << 4);
      EXPECT_EQ(p.peek(0x1E, 0xC447), kFieldBefore);
      EXPECT_EQ(p.peek(0x1E, 0xC441), kGangState | 0x0004);
    } else {
      EXPECT_EQ(p.peek(0x1E, 0xC447), (kFieldBefore & 0xFFE0) | kGangAddr);
      EXPECT_EQ(p.peek(0x1E, 0xC440), kTarvoFieldBefore);
      EXPECT_EQ(p.peek(0x1E, 0xC441), kGangState);  // bit 14 set by the load, cleared at its end
    }
    const bool fromRam = !(tarvo && i == 1);
    // Each PHY restarts once, but PHY 1 of the TARVO run, with bits 14:13 at 10, does so without a
    // start from RAM.
    EXPECT_EQ(p.processor().restarts(), 1u);
    EXPECT_EQ(p.processor().ramStarts(), fromRam ? 1u : 0u);
    if (fromRam) {
      EXPECT_EQ(
          p.processor().imageAtStart().read(kDataRam, static_cast<std::uint32_t>(data.size())),
          data);
    }
  }
  // KESH .. DOVA: bit 14 of 1E.C441 was set on each PHY before the load.
  if (!tarvo) {
    // The final value can't show that bit 14 was ever set, so the recorded writes are searched for
    // 0x6000, once at each PHY's own address.
    const std::vector<Write> c441 = writesTo(0x1E, 0xC441);
    for (std::uint32_t a : kAddrs)
      EXPECT_EQ(std::count(c441.begin(), c441.end(), Write{a, kGangState | 0x4000}), 1);
  }

  // Held through the gang, pulsed per PHY, one wait for the first, started.
  const std::uint16_t second = tarvo ? 0x0000 : 0x0040;
  // The whole list is compared, so a missing, extra or reordered write fails. All pulses come
  // before any start, and the last three writes start the PHYs; the one not started from RAM gets
  // 0x0000 there instead of 0x0040.
  EXPECT_EQ(writesTo(0x1E, 0xC001), (std::vector<Write>{{kGangAddr, 0x0041},
                                                        {0x02, 0x0041},
                                                        {0x02, 0x8041},
                                                        {0x03, 0x0041},
                                                        {0x03, 0x8041},
                                                        {0x04, 0x0041},
                                                        {0x04, 0x8041},
                                                        {0x02, 0x0040},
                                                        {0x03, second},
                                                        {0x04, 0x0040}}));
  EXPECT_EQ(writesTo(0x1E, 0x0000), (std::vector<Write>{{0x02, 0}, {0x03, 0}, {0x04, 0}}));
  const auto& calls = bus.recorder().calls();
  std::vector<std::uint32_t> waited;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op != Op::Wait) continue;
    waited.push_back(calls[i].phyAddress);
    EXPECT_EQ(calls[i].value, 1u);
    EXPECT_EQ(calls[i].kind, kind);
    EXPECT_EQ(calls[i - 1].value, 0x8041u);  // between the last pulse and the first start
  }
  // One wait serves all three PHYs, made with the first one's address.
  EXPECT_EQ(waited, std::vector<std::uint32_t>{0x02});
  // The image and table crossed the bus once, through the gang address.
  for (const auto& c : calls)
    if (c.op == Op::Write && c.reg >= 0x0200 && c.reg <= 0x0205) {
      EXPECT_EQ(c.phyAddress, kGangAddr);
    }
}

TEST_F(BootLoad, GangLoadThroughAKeshPort) { fullGangLoad(ZQ_KESH); }
TEST_F(BootLoad, GangLoadThroughATarvoPort) { fullGangLoad(ZQ_TARVO); }

// Runs the same image on one PHY and then on three. The mailbox traffic must be equal, and the
// remaining accesses may grow only by a small fixed amount for each added PHY.
TEST_F(BootLoad, BusCostDoesNotGrowWithThePhys) {
  makePhys(ZQ_ULMA);
  const Load l = standardLoad();
  const std::size_t words = (l.image.instrLength + 3) / 4 + (l.image.dataLength + 3) / 4;

  Load one = l;
  one.count = 1;
  ASSERT_EQ(run(one), ZQ_SUCCESS) << trace();
  const std::size_t oneMailbox = mailboxWrites();
  const std::size_t oneTotal = bus.recorder().registerCalls();
  // Three writes for each word, two more for each of the two sections and two for the load as a
  // whole. Here 513 + 961 = 1474 words give 4428 writes.
  EXPECT_EQ(oneMailbox, 3 * words + 2 * 2 + 2);

  // Puts the registers back so that both runs start from the same state; the recorder is cleared
  // so that the second count excludes the first run.
  preset();
  bus.recorder().clear();
  ASSERT_EQ(run(l), ZQ_SUCCESS) << trace();
  EXPECT_EQ(mailboxWrites(), oneMailbox);
  // Only the per-PHY steps grow: the same number of accesses for each PHY.
  const std::size_t perPhy = (bus.recorder().registerCalls() - oneTotal) / 2;
  // The division by 2 drops a remainder, so this fails if the growth can't be split evenly over
  // the two added PHYs.
  EXPECT_EQ(bus.recorder().registerCalls(), oneTotal + 2 * perPhy);
  EXPECT_LT(perPhy, 20u);
}

TEST_F(BootLoad, ASixByteSectionIsTwoWordsAndTheCrcCoversEight) {
  makePhys(ZQ_PIRN);
  ImageSpec s = spec();
  // Six bytes fill one word and half of another, which makes the padding visible both in the words
  // written and in the CRC.
  s.dataLength = 6;
  s.instrLength = 0x40;
  Load l;
  l.image = buildImage(s);
  l.dataOnly = true;
  ASSERT_EQ(run(l), ZQ_SUCCESS) << trace();
  const std::vector<std::uint8_t> b = l.image.data();
  const std::vector<Write> high = writesTo(0x1E, 0x0204), low = writesTo(0x1E, 0x0205);
  EXPECT_EQ(high, (std::vector<Write>{{kGangAddr, std::uint32_t(b[3] << 8 | b[2])},
                                      {kGangAddr, 0x0000}}));
  EXPECT_EQ(low, (std::vector<Write>{{kGangAddr, std::uint32_t(b[1] << 8 | b[0])},
                                     {kGangAddr, std::uint32_t(b[5] << 8 | b[4])}}));
  // The order the CRC takes the bytes in: for each word the high half first and the high byte
  // first within a half. The two padding zeros therefore come before b[5] and b[4], though in
  // memory they follow them.
  const std::vector<std::uint8_t> crcBytes{b[3], b[2], b[1], b[0], 0, 0, b[5], b[4]};
  for (std::size_t i = 0; i < kAddrs.size(); ++i)
    EXPECT_EQ(phy(i).mailbox().crc(), xmodem(crcBytes));
  // Data memory only: no instruction address, no instruction word.
  EXPECT_EQ(writesTo(0x1E, 0x0202), (std::vector<Write>{{kGangAddr, 0x3FFE}}));
  EXPECT_EQ(phy(0).memory().word(kInstrRam), 0u);
  EXPECT_EQ(phy(0).memory().read(kDataRam, 8),
            (std::vector<std::uint8_t>{b[0], b[1], b[2], b[3], b[4], b[5], 0, 0}));
}

TEST_F(BootLoad, DataOnlyLoadWithATable) {
  makePhys(ZQ_DOVA);
  Load l = standardLoad();
  l.dataOnly = true;
  ASSERT_EQ(run(l), ZQ_SUCCESS) << trace();
  // One section only: 3 x 961 + 2 + 2 = 2887 writes.
  EXPECT_EQ(mailboxWrites(), 3 * ((l.image.dataLength + 3) / 4) + 2 + 2);
  EXPECT_EQ(phy(2).memory().read(kDataRam, l.image.dataLength), expectedData(l, 0x900));
  EXPECT_EQ(phy(2).memory().word(kInstrRam), 0u);
}

TEST_F(BootLoad, APhyThatDropsAWordReports213AndAllAreStarted) {
  makePhys(ZQ_KESH);
  // PHY 1 alone misses a word that the others take, so its CRC is the only one to differ. The call
  // fails as a whole, yet the code names just that PHY and the start is withheld from none.
  phy(1).mailbox().dropWriteCommand(100);
  EXPECT_EQ(run(standardLoad()), ZQ_FAILED);
  EXPECT_EQ(codes(), (std::vector<ZQ_ReturnCode>{0, ZQ_BOOT_CRC_MISMATCH, 0}));
  for (std::size_t i = 0; i < kAddrs.size(); ++i) {
    EXPECT_EQ(phy(i).peek(0x1E, 0xC001), 0x0040);
    EXPECT_EQ(phy(i).processor().ramStarts(), 1u);
  }
}

// What a refused call may touch.
enum class Touch { Nothing, GangStateReads };

// One way to spoil a standard load, with the call's return value, the code expected for each of
// the three PHYs, and how far the call may get before it refuses.
struct Refusal {
  const char* what;
  std::function<void(Load&, BootLoad&)> change;
  ZQ_ReturnCode result;
  ZQ_ReturnCode code;  // every PHY's; kUntouched for none
  Touch touch;
};

TEST_F(BootLoad, RefusalsWriteNothing) {
  makePhys(ZQ_KESH);
  auto tableEndingAt = [](std::uint32_t end) {
    return [end](Load& l, BootLoad&) {
      // 0x200 is the table's length without its CRC, so an end of 0xE81 means an offset of 0xC81.
      l.image.setTableOffset(static_cast<std::uint16_t>(end - 0x200));
      l.image.sealCrc();
    };
  };
  auto header = [](std::uint64_t field, std::uint32_t v) {
    return [field, v](Load& l, BootLoad&) {
      // 0x1300 is the KESH header for page 1: 0x1000 + 0x300. Fields 7, 10 and 13 are the
      // instruction length, data offset and data length. A data length of 0x28D cuts off the
      // second byte of the table offset field at 0x28C, and one of 0xAFF ends a byte short of the
      // table's end at 0xB00.
      l.image.setLe24(0x1300 + field, v);
      l.image.sealCrc();
    };
  };
  const Refusal rows[] = {
      {"image of 1 byte", [](Load& l, BootLoad&) { l.imageSize = 1; }, ZQ_IMAGE_CRC_FAILED,
       kUntouched, Touch::Nothing},
      {"image CRC wrong", [](Load& l, BootLoad&) { l.image.bytes[0x2000] ^= 1; }, ZQ_FAILED,
       ZQ_IMAGE_CRC_FAILED, Touch::Nothing},
      {"table CRC high byte first",
       [](Load& l, BootLoad&) { l.table = buildTable(0x200, 11, true); }, ZQ_FAILED,
       ZQ_IMAGE_CRC_FAILED, Touch::Nothing},
      {"table of 1 byte", [](Load& l, BootLoad&) { l.table.resize(1); }, ZQ_IMAGE_CRC_FAILED,
       kUntouched, Touch::Nothing},
      {"provisioning address 48", [](Load& l, BootLoad&) { l.prov[2] = 48; }, ZQ_FAILED,
       ZQ_BOOT_PROV_ADDRESS, Touch::Nothing},
      {"count 0", [](Load& l, BootLoad&) { l.count = 0; }, ZQ_FAILED, kUntouched, Touch::Nothing},
      {"count 49", [](Load& l, BootLoad&) { l.count = 49; }, ZQ_FAILED, kUntouched, Touch::Nothing},
      {"gang states differ",
       [this](Load&, BootLoad&) { phy(2).poke(0x1E, 0xC441, kGangState | 1); }, ZQ_FAILED,
       ZQ_BOOT_GANG_MISMATCH, Touch::GangStateReads},
      {"table ends at 0xE81", tableEndingAt(0xE81), ZQ_FAILED, ZQ_BOOT_PROV_TABLE_FIT,
       Touch::GangStateReads},
      {"table ends at 0x67F", tableEndingAt(0x67F), ZQ_FAILED, ZQ_BOOT_PROV_TABLE_FIT,
       Touch::GangStateReads},
      {"header page 0xFFF",
       [](Load& l, BootLoad&) {
         // Page 0xFFF puts the header at 0xFFF300, far beyond the image. The seal keeps the CRC
         // right, so the refusal comes from the header's position.
         l.image.bytes[8] = 0xFF;
         l.image.bytes[9] = 0x0F;
         l.image.sealCrc();
       },
       ZQ_FAILED, ZQ_IMAGE_CRC_FAILED, Touch::GangStateReads},
      {"header on the image's last bytes",
       [](Load& l, BootLoad&) {
         l.image.bytes[8] = 0x02;  // header at 0x2300, fields to 0x2310
         // The body now ends at 0x230F, so the last byte of the data length field falls on the
         // first CRC byte. A header has to fit in the body without the CRC.
         l.image.bytes.resize(0x230F + 2);
         l.image.sealCrc();
       },
       ZQ_FAILED, ZQ_IMAGE_CRC_FAILED, Touch::GangStateReads},
      {"data section offset near 2^24", header(10, 0xFFFFF0), ZQ_FAILED, ZQ_IMAGE_CRC_FAILED,
       Touch::GangStateReads},
      {"data section length near 2^24", header(13, 0xFFFFFF), ZQ_FAILED, ZQ_IMAGE_CRC_FAILED,
       Touch::GangStateReads},
      {"instruction section one byte past the end", header(7, 0x3000 - 0x1400 + 1), ZQ_FAILED,
       ZQ_IMAGE_CRC_FAILED, Touch::GangStateReads},
      {"table offset field outside the data section", header(13, 0x28D), ZQ_FAILED,
       ZQ_BOOT_PROV_TABLE_FIT, Touch::GangStateReads},
      {"table in its window but outside the data section", header(13, 0xAFF), ZQ_FAILED,
       ZQ_BOOT_PROV_TABLE_FIT, Touch::GangStateReads},
  };
  // The rows share the PHYs, so each starts from preset and a fresh load. The recorder is cleared
  // just before the call, and what it then holds belongs to that call alone.
  for (const Refusal& r : rows) {
    SCOPED_TRACE(r.what);
    preset();
    Load l = standardLoad();
    r.change(l, *this);
    bus.recorder().clear();
    EXPECT_EQ(run(l), r.result);
    EXPECT_EQ(codes(), std::vector<ZQ_ReturnCode>(3, r.code));
    EXPECT_EQ(results[3], kUntouched);
    EXPECT_EQ(bus.recorder().count(Op::Write), 0u) << trace();
    EXPECT_EQ(bus.recorder().count(Op::Wait), 0u);
    // Three reads are one 1E.C441 read for each PHY. Comparing both the total and that register's
    // count shows that nothing else was read.
    const std::size_t reads = r.touch == Touch::Nothing ? 0 : 3;
    EXPECT_EQ(bus.recorder().count(Op::Read), reads) << trace();
    EXPECT_EQ(bus.recorder().count(Op::Read, 0x1E, 0xC441), reads);
    for (std::size_t i = 0; i < kAddrs.size(); ++i)
      EXPECT_EQ(phy(i).peek(0x1E, 0xC471), kModeBefore);
  }
}

// The loads the limits still let through.
TEST_F(BootLoad, AcceptedAtTheLimits) {
  makePhys(ZQ_KESH);
  struct Row {
    const char* what;
    std::function<void(Load&)> change;
  };
  const Row rows[] = {
      {"table ending at 0xE80",
       [](Load& l) {
         // The window's upper limit is inclusive: an end of 0xE80 passes and 0xE81 is refused. At
         // the lower limit 0x680 passes and 0x67F is refused.
         l.image.setTableOffset(0xE80 - 0x200);
         l.image.sealCrc();
       }},
      {"table ending at 0x680",
       [](Load& l) {
         l.image.setTableOffset(0x680 - 0x200);
         l.image.sealCrc();
       }},
      {"table CRC high byte first when both bytes are equal",
       [](Load& l) {
         // Tries seeds until the two CRC bytes match, about one in 256. Swapping equal bytes
         // changes nothing, so the table is as good as one in the right order.
         for (std::uint32_t seed = 1;; ++seed) {
           l.table = buildTable(0x200, seed, true);
           if (l.table[0x200] == l.table[0x201]) break;
         }
       }},
      {"instruction section past the end, data memory only",
       [](Load& l) {
         // From 0x1400 this length runs to 0x4400, past the body's end at 0x3000. It is accepted
         // because a data-only load doesn't use the instruction section.
         l.image.setLe24(0x1300 + 7, 0x3000);
         l.image.sealCrc();
         l.dataOnly = true;
       }},
      {"instruction section ending on the image's last byte",
       [](Load& l) {
         // 0x1400 + 0x1C00 = 0x3000, exactly the end of the body; one byte more is among the
         // refusals.
         l.image.setLe24(0x1300 + 7, 0x3000 - 0x1400);
         l.image.sealCrc();
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    preset();
    Load l = standardLoad();
    r.change(l);
    EXPECT_EQ(run(l), ZQ_SUCCESS) << trace();
    EXPECT_EQ(codes(), (std::vector<ZQ_ReturnCode>{0, 0, 0}));
  }
}

TEST_F(BootLoad, EnableDaisyChainClosesTheGangOnOnePhy) {
  makePhys(ZQ_KESH);
  ASSERT_EQ(run(standardLoad()), ZQ_SUCCESS);
  bus.recorder().clear();
  const ZQ_PortHandle h{ZQ_KESH, kAddrs[1]};
  EXPECT_EQ(ZQ_API_EnableDaisyChain(&h), ZQ_SUCCESS);
  // Bit 6 is cleared while the provisioning address 6 stays: 0x12C6 becomes 0x1286.
  EXPECT_EQ(phy(1).peek(0x1E, 0xC471), (kModeBefore & 0xFF80) | 6);
  EXPECT_EQ(phy(1).peek(0x1E, 0xC452), 0x0002);
  EXPECT_EQ(writesTo(0x1E, 0xC471), (std::vector<Write>{{kAddrs[1], (kModeBefore & 0xFF80) | 6u}}));
  // The gang address no longer reaches it.
  ZQ_API_MDIO_Write(kGangAddr, 0x1E, 0x1234, 1);
  EXPECT_EQ(phy(1).peek(0x1E, 0x1234), 0);
  EXPECT_EQ(phy(0).peek(0x1E, 0x1234), 1);

  bus.recorder().clear();
  // With the gang already closed, the second call finds nothing to change: it reads two registers
  // and writes none.
  EXPECT_EQ(ZQ_API_EnableDaisyChain(&h), ZQ_SUCCESS);
  EXPECT_EQ(bus.recorder().count(Op::Read), 2u);
  EXPECT_EQ(bus.recorder().count(Op::Write), 0u);

  const ZQ_PortHandle mac{ZQ_MAC_FLASH_5, kAddrs[0]};
  bus.recorder().clear();
  EXPECT_EQ(ZQ_API_EnableDaisyChain(&mac), ZQ_SUCCESS);
  EXPECT_EQ(bus.recorder().registerCalls(), 0u);
}

}  // namespace
}  // namespace merrowtest
