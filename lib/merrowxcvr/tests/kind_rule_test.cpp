// The kind rule across the whole library: every function that takes a port
// handle, called with a handle of kind 5 (no PHY family), makes no register
// hook call (the debug register dump excepted, which reads its list for any
// kind), allocates nothing (the flash modify excepted) and gives its result.
#include <functional>
#include <optional>
#include <vector>

#include "boot_load/boot_image_builder.h"
#include "phy_case.h"
#include "quillet.h"

namespace merrowtest {
namespace {

// The first value past the family kinds 0 to 4. The register access layer answers such a kind's
// reads with 0 and drops its writes, so the functions below run on zeros without reaching the
// hook.
constexpr std::uint32_t kNoFamily = 5;

// One library call with what it may do. Writes have no field because the test allows none for any
// row; reads are always compared, while the result, the allocations and the waits are compared
// only when they hold a value.
struct Row {
  using Call = std::function<ZQ_ReturnCode(const ZQ_PortHandle*)>;
  // The defaults are the strict rule: no reads, no allocations, and a result and waits that are
  // not checked. An exception is given by position, so a row that names its waits must first spell
  // out the 0 reads and 0 allocations before them. The constructor is not explicit, which lets the
  // table be written as plain brace lists.
  Row(const char* n, Call c, std::optional<ZQ_ReturnCode> r = std::nullopt, std::size_t rd = 0,
      std::optional<std::size_t> a = 0, std::optional<std::vector<std::uint32_t>> w = std::nullopt)
      : name(n), call(std::move(c)), result(r), reads(rd), allocations(a), waits(std::move(w)) {}
  const char* name;
  Call call;
  std::optional<ZQ_ReturnCode> result;  // when the row checks it
  std::size_t reads;                    // register reads the call still makes
  std::optional<std::size_t> allocations;          // unchecked for the flash modify
  // Compared as a whole list, so both the number of waits and each duration must match: {1} is one
  // wait of 1, and (8, 1) is eight of them.
  std::optional<std::vector<std::uint32_t>> waits;  // durations, when checked
};

// For functions that fill one record. The function is a template argument, so the lambda captures
// nothing. The record type has to be named at each use because nothing in the arguments lets it be
// deduced.
template <typename Record, auto Get>
Row get(const char* name, std::optional<ZQ_ReturnCode> result = std::nullopt) {
  // The record starts zeroed, so a field the getter leaves alone has a known value. Its contents
  // are not compared; only the return code leaves the lambda.
  return {name, [](const ZQ_PortHandle* p) {
            Record r{};
            return Get(p, &r);
          },
          result};
}

// The counterpart for functions that take a record to apply. An all-zero record is enough here:
// whatever settings it stands for, none may reach the hook.
template <typename Record, auto Set>
Row set(const char* name, std::optional<ZQ_ReturnCode> result = std::nullopt) {
  return {name, [](const ZQ_PortHandle* p) {
            const Record r{};
            return Set(p, &r);
          },
          result};
}

// For functions with a record and a table index; both directions fit, since a pointer to a
// writable record also converts to one to a const record. Index 1 is used throughout, and success
// is expected from each.
template <typename Record, auto Fn>
Row indexed(const char* name) {
  return {name, [](const ZQ_PortHandle* p) {
            Record r{};
            return Fn(p, &r, 1);
          },
          ZQ_SUCCESS};
}

// For functions that take nothing but the handle. The function pointer is an ordinary argument
// here and is captured by value, so it stays valid when the row is called later. Functions that
// need their waits checked, such as SetLowPower, are written out in the table instead.
Row plain(const char* name, ZQ_ReturnCode (*fn)(const ZQ_PortHandle*),
          std::optional<ZQ_ReturnCode> result = std::nullopt) {
  return {name, [fn](const ZQ_PortHandle* p) { return fn(p); }, result};
}

// A gang boot load of two kind-5 PHYs through a kind-5 gang port.
template <typename Load>
Row bootLoad(const char* name, Load load) {
  // Supplies the arguments the four boot load functions have in common and hands them to the row's
  // own lambda. That lambda receives results before prov, while the library functions take prov
  // first, so the two orders must not be mixed up when a row is added.
  return {name, [load](const ZQ_PortHandle* gang) {
            // Built on the first call of each instantiation and then kept. This happens between
            // the test's two readings of the allocation counter, so building it must not go
            // through the counted allocator, or the row's expected 0 would fail.
            static const BootImage image = buildImage({});
            // Both ports and the gang handle passed by the test are of kind 5, so no handle in the
            // call can open the way to a register. The ports sit at addresses 5 and 6.
            const ZQ_PortHandle a{kNoFamily, 5}, b{kNoFamily, 6};
            const ZQ_PortHandle* ports[] = {&a, &b};
            const std::uint32_t prov[] = {0, 0};
            ZQ_ReturnCode results[2] = {-1, -1};
            const auto size = static_cast<std::uint32_t>(image.bytes.size());
            return load(ports, results, prov, &size, image.bytes.data(), gang);
          }};
}

// Builds the table in three groups, 65 general rows, 31 record and counter rows and 21 flash rows,
// and joins them at the end. A row only stores its call; nothing in the library runs until the
// test walks the table.
std::vector<Row> rows() {
  // The checked results differ because they follow from registers that read as 0: the memory calls
  // succeed, the mailbox calls time out, and the PHY XS loopback is unavailable. SetLowPower and
  // SetActive still wait, once and eight times. PrintDebugRegisters is the row with reads, 314 of
  // them.
  std::vector<Row> r = {
      {"MemoryRead", [](auto* p) { std::uint8_t b[8]; return ZQ_API_MemoryRead(p, b, 8, 0x3FFE0000); }, ZQ_SUCCESS},
      {"MemoryWrite", [](auto* p) { const std::uint8_t b[8]{}; return ZQ_API_MemoryWrite(p, b, 8, 0x3FFE0000); }, ZQ_SUCCESS},
      get<ZQ_Configuration, ZQ_API_GetConfiguration>("GetConfiguration"),
      set<ZQ_Configuration, ZQ_API_SetConfiguration>("SetConfiguration"),
      get<ZQ_StaticConfiguration, ZQ_API_GetStaticConfiguration>("GetStaticConfiguration"),
      get<ZQ_Status, ZQ_API_GetStatus>("GetStatus"),
      plain("HardReset", ZQ_API_HardReset, ZQ_SUCCESS),
      plain("SoftReset", ZQ_API_SoftReset, ZQ_SUCCESS),
      {"SetLowPower", [](auto* p) { return ZQ_API_SetLowPower(p); }, ZQ_SUCCESS, 0, 0, std::vector<std::uint32_t>{1}},
      plain("SetHighImpedance", ZQ_API_SetHighImpedance, ZQ_SUCCESS),
      plain("RestartAutonegotiation", ZQ_API_RestartAutonegotiation, ZQ_SUCCESS),
      {"SetActive", [](auto* p) { return ZQ_API_SetActive(p); }, ZQ_SUCCESS, 0, 0, std::vector<std::uint32_t>(8, 1)},
      get<ZQ_ConnectionStatus, ZQ_API_GetConnectionStatus>("GetConnectionStatus"),
      get<ZQ_10G_ConnectionStatus, ZQ_API_Get10G_ConnectionStatus>("Get10G_ConnectionStatus"),
      get<ZQ_100M_1G_ConnectionStatus, ZQ_API_Get100M_1G_ConnectionStatus>("Get100M_1G_ConnectionStatus"),
      {"GetTxPhaseStatistics", [](auto* p) { ZQ_TxPhaseStatistics s{}; return ZQ_API_GetTxPhaseStatistics(p, 0, 1, &s); }, ZQ_FAILED},
      bootLoad("WriteBootLoadImage", [](auto ports, auto results, auto prov, auto size, auto image, auto gang) {
        // The 2 is the number of entries in the port, prov and result arrays made by bootLoad and
        // has to change with them.
        return ZQ_API_WriteBootLoadImage(ports, 2, prov, results, size, image, 20, gang); }),
      bootLoad("WriteBootLoadImageDRAMOnly", [](auto ports, auto results, auto prov, auto size, auto image, auto gang) {
        return ZQ_API_WriteBootLoadImageDRAMOnly(ports, 2, prov, results, size, image, 20, gang); }),
      bootLoad("WriteBootLoadImageWithProvTable", [](auto ports, auto results, auto prov, auto size, auto image, auto gang) {
        // The table is built once and kept by this lambda. Its size and bytes follow the gang
        // handle in the call, with the size passed by pointer like the image's.
        static const std::vector<std::uint8_t> table = buildTable(0x40);
        const auto tableSize = static_cast<std::uint32_t>(table.size());
        return ZQ_API_WriteBootLoadImageWithProvTable(ports, 2, prov, results, size, image, 20, gang, &tableSize, table.data()); }),
      bootLoad("WriteBootLoadImageWithProvTableDRAMOnly", [](auto ports, auto results, auto prov, auto size, auto image, auto gang) {
        static const std::vector<std::uint8_t> table = buildTable(0x40);
        const auto tableSize = static_cast<std::uint32_t>(table.size());
        return ZQ_API_WriteBootLoadImageWithProvTableDRAMOnly(ports, 2, prov, results, size, image, 20, gang, &tableSize, table.data()); }),
      plain("EnableDaisyChain", ZQ_API_EnableDaisyChain),
      get<ZQ_AutonegotiationControl, ZQ_API_GetAutonegotiationControl>("GetAutonegotiationControl"),
      set<ZQ_AutonegotiationControl, ZQ_API_SetAutonegotiationControl>("SetAutonegotiationControl"),
      get<ZQ_LinkPartnerStatus, ZQ_API_GetLinkPartnerStatus>("GetLinkPartnerStatus"),
      get<ZQ_LoopbackControl, ZQ_API_GetLoopbackControl>("GetLoopbackControl"),
      {"SetLoopbackControl PHY XS", [](auto* p) { return ZQ_API_SetLoopbackControl(p, ZQ_LoopbackPhyXs); }, ZQ_LOOPBACK_UNAVAILABLE},
      {"GetFWManagedLoopbackControl", [](auto* p) { ZQ_FWManagedLoopbackMode m; ZQ_TestRate t; return ZQ_API_GetFWManagedLoopbackControl(p, &m, &t); }},
      {"SetFWManagedLoopbackControl", [](auto* p) { return ZQ_API_SetFWManagedLoopbackControl(p, ZQ_FWManagedLoopbackMode{}, ZQ_TestRate{}); }},
      {"GetPktGenControl", [](auto* p) { ZQ_PktGenMode m; ZQ_TestRate t; return ZQ_API_GetPktGenControl(p, &m, &t); }},
      {"SetPktGenControl", [](auto* p) { return ZQ_API_SetPktGenControl(p, ZQ_PktGenMode{}, ZQ_TestRate{}); }},
      {"Get10G_LineTestPattern", [](auto* p) { std::int32_t v; return ZQ_API_Get10G_LineTestPattern(p, &v); }},
      {"Set10G_LineTestPattern", [](auto* p) { return ZQ_API_Set10G_LineTestPattern(p, 3); }},
      {"GetZQRate_LineTestPattern", [](auto* p) { std::int32_t v, s; return ZQ_API_GetZQRate_LineTestPattern(p, &v, &s); }},
      {"SetZQRate_LineTestPattern", [](auto* p) { return ZQ_API_SetZQRate_LineTestPattern(p, 1, 0); }},
      {"Get1G_LineTestPattern", [](auto* p) { std::int32_t v; return ZQ_API_Get1G_LineTestPattern(p, &v); }},
      {"Set1G_LineTestPattern", [](auto* p) { return ZQ_API_Set1G_LineTestPattern(p, 1); }},
      {"Get100M_LineTestPattern", [](auto* p) { std::int32_t v; return ZQ_API_Get100M_LineTestPattern(p, &v); }},
      {"Set100M_LineTestPattern", [](auto* p) { return ZQ_API_Set100M_LineTestPattern(p, 1); }},
      get<ZQ_AlarmStatus, ZQ_API_GetAlarmStatus>("GetAlarmStatus"),
      get<ZQ_AlarmStatus, ZQ_API_GetRawAlarmStatus>("GetRawAlarmStatus"),
      get<ZQ_AlarmControl, ZQ_API_GetAlarmControl>("GetAlarmControl"),
      set<ZQ_AlarmControl, ZQ_API_SetAlarmControl>("SetAlarmControl"),
      plain("MaskAllAlarms", ZQ_API_MaskAllAlarms),
      plain("UnMaskAllAlarms", ZQ_API_UnMaskAllAlarms),
      {"PrintDebugRegisters", [](auto* p) { static char text[8192]; return ZQ_API_PrintDebugRegisters(p, text); }, ZQ_SUCCESS, 314},
      {"PrintDebugTrace", [](auto* p) { static char text[20000]; return ZQ_API_PrintDebugTrace(p, text); }},
      plain("RunBasicCableDiags", ZQ_API_RunBasicCableDiags),
      get<ZQ_BasicCableDiagsResults, ZQ_API_GetBasicCableDiagsResults>("GetBasicCableDiagsResults"),
      plain("RunTDRCableDiags", ZQ_API_RunTDRCableDiags),
      get<ZQ_TDRCableDiagsResults, ZQ_API_GetTDRCableDiagsResults>("GetTDRCableDiagsResults"),
      {"RunNoisePSDCableDiags", [](auto* p) { return ZQ_API_RunNoisePSDCableDiags(p, 0); }},
      {"GetNoisePSDCableDiagsResults", [](auto* p) { static ZQ_NoisePSDCableDiagsResults r; return ZQ_API_GetNoisePSDCableDiagsResults(p, 0, &r); }},
      plain("RunRFIPSDCableDiags", ZQ_API_RunRFIPSDCableDiags),
      get<ZQ_RFIPSDCableDiagsResults, ZQ_API_GetRFIPSDCableDiagsResults>("GetRFIPSDCableDiagsResults"),
      {"MDIO_Write_PIFMailbox", [](auto* p) { return ZQ_API_MDIO_Write_PIFMailbox(p, 0x1C, 0x94, 1); }, ZQ_PIF_TIMEOUT},
      {"MDIO_Write_PIFMailbox2", [](auto* p) { return ZQ_API_MDIO_Write_PIFMailbox2(p, 0x1E, 1, 1, 0x1E, 2, 2); }, ZQ_PIF_TIMEOUT},
      {"MDIO_Read_PIFMailbox", [](auto* p) { std::uint32_t v; return ZQ_API_MDIO_Read_PIFMailbox(p, 0x1C, 0x94, &v); }, ZQ_PIF_TIMEOUT},
      {"MDIO_Read_PIFMailbox2", [](auto* p) { std::uint32_t v, w; return ZQ_API_MDIO_Read_PIFMailbox2(p, 0x1E, 1, &v, 0x1E, 2, &w); }, ZQ_PIF_TIMEOUT},
      {"BeginSERDESRxEyeDiagram", [](auto* p) { return ZQ_API_BeginSERDESRxEyeDiagram(p, 0); }},
      {"GetSERDESRxEyeMeasurement", [](auto* p) { std::uint16_t v, s; return ZQ_API_GetSERDESRxEyeMeasurement(p, 0, 1, 1, &v, &s); }, ZQ_EYE_NO_MODE_FACTOR},
      {"EndSERDESRxEyeDiagram", [](auto* p) { return ZQ_API_EndSERDESRxEyeDiagram(p, 0); }},
      {"ULMA_BeginSERDESRxEyeDiagram", [](auto* p) { std::uint8_t a, b; return ZQ_API_ULMA_BeginSERDESRxEyeDiagram(p, &a, &b); }, ZQ_FAILED},
      {"ULMA_EndSERDESRxEyeDiagram", [](auto* p) { return ZQ_API_ULMA_EndSERDESRxEyeDiagram(p, 0, 0); }, ZQ_FAILED},
      {"ULMA_GetSERDESRxEyeMeasurement", [](auto* p) { std::uint16_t v, s; return ZQ_API_ULMA_GetSERDESRxEyeMeasurement(p, 0, 1, 1, &v, &s); }, ZQ_FAILED},
      {"ULMA_CaptureSERDESRxEyeDiagram", [](auto* p) {
         // Static to keep them off the stack: 64 * 64 is 4096 entries, 8 KiB of values and 16 KiB
         // of codes. The same 64 and 64 are passed as the dimensions, so a change to one needs the
         // other.
         static std::uint16_t values[64 * 64];
         static std::uint32_t codes[64 * 64];
         std::uint8_t xs, ys;
         std::uint16_t size;
         return ZQ_API_ULMA_CaptureSERDESRxEyeDiagram(p, values, codes, 64, 64, 3, 5, &xs, &ys, &size); }, ZQ_FAILED},
  };
  // Success in these rows does not mean a record was stored or fetched: the test finds no register
  // access behind any of them. A caller with a handle of the wrong kind gets the same code as one
  // whose record was written.
  const std::vector<Row> macsec = {
      indexed<ZQ_CTLFRecord, ZQ_API_SetIngressPreCTLFRecord>("SetIngressPreCTLFRecord"),
      indexed<ZQ_CTLFRecord, ZQ_API_GetIngressPreCTLFRecord>("GetIngressPreCTLFRecord"),
      indexed<ZQ_IngressPreClassRecord, ZQ_API_SetIngressPreClassRecord>("SetIngressPreClassRecord"),
      indexed<ZQ_IngressPreClassRecord, ZQ_API_GetIngressPreClassRecord>("GetIngressPreClassRecord"),
      indexed<ZQ_IngressSCRecord, ZQ_API_SetIngressSCRecord>("SetIngressSCRecord"),
      indexed<ZQ_IngressSCRecord, ZQ_API_GetIngressSCRecord>("GetIngressSCRecord"),
      indexed<ZQ_IngressSARecord, ZQ_API_SetIngressSARecord>("SetIngressSARecord"),
      indexed<ZQ_IngressSARecord, ZQ_API_GetIngressSARecord>("GetIngressSARecord"),
      indexed<ZQ_IngressSAKeyRecord, ZQ_API_SetIngressSAKeyRecord>("SetIngressSAKeyRecord"),
      indexed<ZQ_IngressSAKeyRecord, ZQ_API_GetIngressSAKeyRecord>("GetIngressSAKeyRecord"),
      indexed<ZQ_IngressPostClassRecord, ZQ_API_SetIngressPostClassRecord>("SetIngressPostClassRecord"),
      indexed<ZQ_IngressPostClassRecord, ZQ_API_GetIngressPostClassRecord>("GetIngressPostClassRecord"),
      indexed<ZQ_CTLFRecord, ZQ_API_SetIngressPostCTLFRecord>("SetIngressPostCTLFRecord"),
      indexed<ZQ_CTLFRecord, ZQ_API_GetIngressPostCTLFRecord>("GetIngressPostCTLFRecord"),
      indexed<ZQ_CTLFRecord, ZQ_API_SetEgressCTLFRecord>("SetEgressCTLFRecord"),
      indexed<ZQ_CTLFRecord, ZQ_API_GetEgressCTLFRecord>("GetEgressCTLFRecord"),
      indexed<ZQ_EgressClassRecord, ZQ_API_SetEgressClassRecord>("SetEgressClassRecord"),
      indexed<ZQ_EgressClassRecord, ZQ_API_GetEgressClassRecord>("GetEgressClassRecord"),
      indexed<ZQ_EgressSCRecord, ZQ_API_SetEgressSCRecord>("SetEgressSCRecord"),
      indexed<ZQ_EgressSCRecord, ZQ_API_GetEgressSCRecord>("GetEgressSCRecord"),
      indexed<ZQ_EgressSARecord, ZQ_API_SetEgressSARecord>("SetEgressSARecord"),
      indexed<ZQ_EgressSARecord, ZQ_API_GetEgressSARecord>("GetEgressSARecord"),
      indexed<ZQ_EgressSAKeyRecord, ZQ_API_SetEgressSAKeyRecord>("SetEgressSAKeyRecord"),
      indexed<ZQ_EgressSAKeyRecord, ZQ_API_GetEgressSAKeyRecord>("GetEgressSAKeyRecord"),
      indexed<ZQ_EgressSCCounters, ZQ_API_GetEgressSCCounters>("GetEgressSCCounters"),
      indexed<ZQ_EgressSACounters, ZQ_API_GetEgressSACounters>("GetEgressSACounters"),
      get<ZQ_EgressCommonCounters, ZQ_API_GetEgressCommonCounters>("GetEgressCommonCounters", ZQ_SUCCESS),
      plain("ClearEgressCounters", ZQ_API_ClearEgressCounters, ZQ_SUCCESS),
      indexed<ZQ_IngressSACounters, ZQ_API_GetIngressSACounters>("GetIngressSACounters"),
      get<ZQ_IngressCommonCounters, ZQ_API_GetIngressCommonCounters>("GetIngressCommonCounters", ZQ_SUCCESS),
      plain("ClearIngressCounters", ZQ_API_ClearIngressCounters, ZQ_SUCCESS),
  };
  // The flash functions on a part of type 3 (results unchecked: the reads of
  // 0 answer as no part).
  static const std::vector<std::uint8_t> image(0x200, 0x5A);
  // The lambdas use image without capturing it, which works because it is static; it also has to
  // outlive this function, since the rows run after it returns. The functions that return nothing
  // are wrapped to give ZQ_SUCCESS so that they fit Call. Rows that need a parameter record first
  // fill it for type 3. ModifyKnownFLASH covers only 0x20 bytes from 0x10, and its allocation
  // count is left open.
  const std::vector<Row> flash = {
      {"TakeControlOfFLASH", [](auto* p) { std::uint16_t a, b, c, d; ZQ_TakeControlOfFLASH(p, &a, &b, &c, &d, 1, 0); return ZQ_SUCCESS; }},
      {"ReturnControlOfFLASH", [](auto* p) { const std::uint16_t a = 0, b = 0, c = 0, d = 0; ZQ_ReturnControlOfFLASH(p, &a, &b, &c, &d); return ZQ_SUCCESS; }},
      {"DetermineFLASH_Type", [](auto* p) { std::uint32_t t, id; return ZQ_API_DetermineFLASH_Type(p, &t, &id); }},
      {"GetFlashParametersForKnownFLASH", [](auto* p) { FlashParameters f{}; return ZQ_API_GetFlashParametersForKnownFLASH(p, 3, &f); }},
      {"SetupFlashCommandWords", [](auto* p) { std::uint16_t w1, w2; ZQ_API_SetupFlashCommandWords(p, 0x9F, 0, 0, 0, 0, 3, &w1, &w2); return ZQ_SUCCESS; }},
      {"ExecuteNvrOperation", [](auto* p) { FlashParameters f{}; ZQ_API_GetFlashParametersForKnownFLASH(p, 3, &f); const std::uint32_t a = 0; return ZQ_API_ExecuteNvrOperation(p, &f, 0x9F, 3, &a); }},
      {"GetStatusRegister_Common", [](auto* p) { std::uint16_t s; return ZQ_API_GetStatusRegister_Common(p, 0x05, 1, &s); }},
      {"GetStatusRegister_16", [](auto* p) { FlashParameters f{}; ZQ_API_GetFlashParametersForKnownFLASH(p, 3, &f); std::uint16_t s; return ZQ_API_GetStatusRegister_16(p, &f, &s); }},
      {"IsPageSizePower2", [](auto* p) { FlashParameters f{}; ZQ_API_GetFlashParametersForKnownFLASH(p, 3, &f); return ZQ_API_IsPageSizePower2(p, &f); }},
      {"SetPageSizePower2", [](auto* p) { FlashParameters f{}; ZQ_API_GetFlashParametersForKnownFLASH(p, 3, &f); return ZQ_API_SetPageSizePower2(p, &f); }},
      {"Erase", [](auto* p) { FlashParameters f{}; ZQ_API_GetFlashParametersForKnownFLASH(p, 3, &f); return ZQ_API_Erase(p, &f, 0x20, 0); }},
      {"ChipErase", [](auto* p) { FlashParameters f{}; ZQ_API_GetFlashParametersForKnownFLASH(p, 3, &f); return ZQ_API_ChipErase(p, &f); }},
      {"ProgramKnownFLASH", [](auto* p) { FlashParameters f{}; ZQ_API_GetFlashParametersForKnownFLASH(p, 3, &f); std::uint32_t n; return ZQ_API_ProgramKnownFLASH(p, &f, nullptr, 0, 0x200, image.data(), &n); }},
      {"WriteAndVerifyFlashImageOfKnownFLASH", [](auto* p) { return ZQ_API_WriteAndVerifyFlashImageOfKnownFLASH(p, 3, 0x200, image.data(), nullptr, 1, 1, 0); }},
      {"VerifyFlashImageOfKnownFLASH", [](auto* p) { return ZQ_API_VerifyFlashImageOfKnownFLASH(p, 3, 0x200, image.data(), nullptr); }},
      {"WriteAndVerifyFlashImage", [](auto* p) { const std::uint32_t n = 0x200; return ZQ_API_WriteAndVerifyFlashImage(p, &n, image.data()); }},
      {"VerifyFlashImage", [](auto* p) { const std::uint32_t n = 0x200; return ZQ_API_VerifyFlashImage(p, &n, image.data()); }},
      {"ReadFlashImage", [](auto* p) { static std::uint8_t b[0x200]; const std::uint32_t at = 0, n = 0x200; return ZQ_API_ReadFlashImage(p, &at, &n, b); }},
      {"ReadFlashImageOfKnownFLASH", [](auto* p) { static std::uint8_t b[0x200]; std::uint32_t n; return ZQ_API_ReadFlashImageOfKnownFLASH(p, 3, 0, 0x200, b, &n); }},
      {"GetFlashInformation", [](auto* p) { FlashInformation i{}; return ZQ_API_GetFlashInformation(p, &i); }},
      {"ModifyKnownFLASH", [](auto* p) { std::uint32_t n; return ZQ_API_ModifyKnownFLASH(p, 3, 0, 0x10, 0x20, image.data(), &n); }, std::nullopt, 0, std::nullopt},
  };
  // The groups are copied behind the general rows. The order decides only which call runs first,
  // so a row must not rely on what an earlier one left behind.
  r.insert(r.end(), macsec.begin(), macsec.end());
  r.insert(r.end(), flash.begin(), flash.end());
  return r;
}

// Adds nothing to PhyCase; it gives the suite its name.
class KindRule : public PhyCase {};

// Walks the table with one handle and measures around each call. The checks are EXPECTs that print
// the row's name, so one run reports each function that breaks the rule and not just the first.
TEST_F(KindRule, NoFamilyMeansNoRegisterAccess) {
  const ZQ_PortHandle h{kNoFamily, kAddr};
  // The boot load rows use a second port at address 6, so a PHY is put there as well.
  bus.add(6);
  const std::vector<Row> table = rows();
  // Guards the table itself: 65 + 31 + 21 rows. A row lost or added by accident shows here, and a
  // new function with a port handle needs both its row and a new total.
  EXPECT_EQ(table.size(), 117u);
  for (const Row& row : table) {
    // Counts are per row. Without the clear, the 314 reads of the register dump would be charged
    // to each row after it.
    rec().clear();
    // The two counters catch different things. The first only grows, so it sees a buffer that was
    // taken and given back; the second counts what is still held, so it sees one that was not.
    const std::size_t allocations = quillet_allocation_count();
    const std::size_t live = quillet_outstanding_total();
    const ZQ_ReturnCode rc = row.call(&h);
    if (row.result) {
      EXPECT_EQ(rc, *row.result) << row.name;
    }
    EXPECT_EQ(rec().count(Op::Read), row.reads) << row.name;
    EXPECT_EQ(rec().count(Op::Write), 0u) << row.name;
    if (row.allocations) {
      EXPECT_EQ(quillet_allocation_count() - allocations, *row.allocations) << row.name;
    }
    // Checked for the flash modify too: it may allocate, but must have given everything back when
    // it returns.
    EXPECT_EQ(quillet_outstanding_total(), live) << row.name;
    if (row.waits) {
      EXPECT_EQ(rec().waits(), *row.waits) << row.name;
    }
  }
}

}  // namespace
}  // namespace merrowtest
