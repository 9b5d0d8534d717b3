// The CPLD's SPI controller (registers at base + 0x00..0x10 of the CPLD
// window) in front of an 8 MiB serial NOR part of the shared flash part
// models.  The controller sends a command when its control register is
// written: the opcode, the address when the control word asks for one, then
// the bytes queued in the data FIFO (a write) or size + 1 bytes clocked in
// (a read), and sets "done" at once.  The PROM's busy times run on the
// kernel stand-in's virtual clock.
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_spi_prom.h"
#include "spiflash/part_spec.h"
#include "spiflash/sim_context.h"
#include "spiflash/spi_part.h"
#include "spiflash/store.h"
#include "uk_harness.h"

namespace {

constexpr uint32_t kControl = 0x00, kStatus = 0x04, kSize = 0x08, kData = 0x0C, kOpAddr = 0x10;
constexpr uint32_t kDone = 1u << 15;
constexpr uint32_t kCtrlRead = 0x10, kCtrlReadAddr = 0x11, kCtrlWrite = 0x12, kCtrlWriteAddr = 0x13;
constexpr size_t kFifoBytes = 256;
constexpr uint8_t kReadStatus = 0x05, kWriteStatus = 0x01;
// The board ships its PROM with the lower 4 MiB protected (TB and BP2-0).
constexpr uint8_t kShippedStatus = 0x3C;
constexpr const char* kPart = "GD25Q64C";

}  // namespace

struct sim_spi_prom {
  std::mutex mu;
  uint32_t base = 0;
  flashsim::SimContext ctx;
  std::unique_ptr<flashsim::Store> store;
  std::unique_ptr<flashsim::SpiPart> part;

  uint32_t op_addr = 0;
  uint32_t size = 0;
  bool done = false;
  std::vector<uint8_t> tx;
  std::deque<uint8_t> rx;

  sim_spi_prom_fault_kind fault = SIM_SPI_PROM_NO_FAULT;
  uint8_t fault_opcode = 0;      // 0: any command
  unsigned fault_countdown = 0;  // commands of that opcode until the fault starts
  bool stalled = false;          // the controller completes nothing any more

  // A command is open from its opcode-and-address write until "done" is
  // cleared and its answer read; only the thread that opened it may touch
  // the controller meanwhile.
  bool open = false;
  std::thread::id owner;

  std::vector<sim_spi_prom_command> commands;
  sim_spi_prom_counts counts{};

  void sync_clock() {
    const uint64_t now = uk_clock_now_ns();
    if (now > ctx.clock.now_ns()) ctx.clock.advance(now - ctx.clock.now_ns());
  }

  void report_violations() {
    for (const auto& v : ctx.violations())
      uk_report("sim spi prom: %s: %s", flashsim::rule_name(v.rule).data(), v.text.c_str());
    ctx.clear_violations();
  }

  void check_owner(uint32_t reg) {
    const auto me = std::this_thread::get_id();
    if (open && owner != me)
      uk_report("sim spi prom: register %#x accessed by another thread while a command is open "
                "(commands overlap)", base + reg);
  }

  void close_if_finished() {
    if (!done && rx.empty()) open = false;
  }

  // Drives the PROM with the command; false when the busy PROM ignored it.
  bool send(uint8_t opcode, bool with_address, uint32_t address, size_t read_len) {
    sync_clock();
    if (part->busy() && opcode != kReadStatus) {
      ++counts.ignored_while_busy;
      rx.assign(read_len, 0xFF);
      return false;
    }
    if (opcode == kReadStatus) {
      ++counts.status_reads;
      if (part->busy()) ++counts.busy_status_reads;
    }
    part->select();
    part->shift(opcode);
    if (with_address) {
      part->shift(static_cast<uint8_t>(address >> 16));
      part->shift(static_cast<uint8_t>(address >> 8));
      part->shift(static_cast<uint8_t>(address));
    }
    for (uint8_t b : tx) part->shift(b);
    for (size_t i = 0; i < read_len; ++i) rx.push_back(part->shift(0));
    ctx.faults.wip_stuck = fault == SIM_SPI_PROM_STUCK_BUSY && fault_due(opcode);
    part->deselect();
    ctx.faults.wip_stuck = false;
    report_violations();
    return true;
  }

  // Counts a command towards the injected fault; true at the one it hits.
  bool fault_due(uint8_t opcode) {
    if (fault_countdown == 0 || (fault_opcode != 0 && opcode != fault_opcode)) return false;
    return --fault_countdown == 0;
  }

  void start(uint32_t ctrl) {
    if (done)
      uk_report("sim spi prom: control %#x written before the last command's done bit was cleared",
                ctrl);
    const bool with_address = ctrl == kCtrlReadAddr || ctrl == kCtrlWriteAddr;
    const bool write = ctrl == kCtrlWrite || ctrl == kCtrlWriteAddr;
    if (!write && ctrl != kCtrlRead && ctrl != kCtrlReadAddr) {
      uk_report("sim spi prom: control word %#x starts no command", ctrl);
      tx.clear();
      return;
    }
    ++counts.commands;
    const auto opcode = static_cast<uint8_t>(op_addr >> 24);
    const uint32_t address = op_addr & 0xFFFFFF;
    if (write && !tx.empty() && size != tx.size() - 1)
      uk_report("sim spi prom: %zu bytes queued but the size register holds %#x", tx.size(), size);
    if (!write && !tx.empty())
      uk_report("sim spi prom: read command %02Xh with %zu bytes queued", opcode, tx.size());
    rx.clear();
    const size_t read_len = write ? 0 : (size & 0xFF) + 1;
    sim_spi_prom_command rec{opcode, with_address, 0, 0, address,
                             static_cast<uint32_t>(write ? tx.size() : read_len)};
    if (fault == SIM_SPI_PROM_NEVER_DONE && fault_due(opcode)) stalled = true;
    const bool stalls = stalled || (fault == SIM_SPI_PROM_WRSR_REFUSED && opcode == kWriteStatus);
    if (!stalls) {
      rec.ignored = send(opcode, with_address, address, read_len) ? 0 : 1;
      done = true;
    }
    tx.clear();
    commands.push_back(rec);
  }

  void access(const sim_board_access* a, uint32_t* value) {
    std::lock_guard lk(mu);
    const uint32_t reg = a->offset - base;
    check_owner(reg);
    switch (reg) {
      case kOpAddr:
        if (a->write) {
          op_addr = a->written;
          open = true;
          owner = std::this_thread::get_id();
        }
        return;
      case kSize:
        if (a->write) size = a->written;
        return;
      case kData:
        if (a->write) {
          if (tx.size() == kFifoBytes) uk_report("sim spi prom: data FIFO overflow");
          else tx.push_back(static_cast<uint8_t>(a->written));
          return;
        }
        if (rx.empty()) {
          uk_report("sim spi prom: data register read with no byte received");
          *value = 0xFF;
          return;
        }
        *value = rx.front();
        rx.pop_front();
        close_if_finished();
        return;
      case kStatus:
        if (a->write && (a->written & kDone)) done = false;
        if (!a->write) ++counts.status_polls;
        *value = done ? kDone : 0;
        if (a->write) close_if_finished();
        return;
      case kControl:
        if (a->write) start(a->written);
        return;
    }
  }
};

namespace {

void prom_hook(void* ctx, const sim_board_access* a, uint32_t* value) {
  static_cast<sim_spi_prom*>(ctx)->access(a, value);
}

}  // namespace

extern "C" {

sim_spi_prom* sim_spi_prom_create(sim_board_window* w, uint32_t base) noexcept {
  const flashsim::PartSpec* spec = flashsim::find_part(kPart);
  if (!spec) return nullptr;
  auto p = std::make_unique<sim_spi_prom>();
  p->base = base;
  p->ctx.keep_commands = false;
  std::string error;
  p->store = flashsim::Store::open(*spec, {}, &error);
  if (!p->store) return nullptr;
  p->store->nv().sr1 = kShippedStatus;
  p->part = flashsim::make_part(*spec, *p->store, p->ctx);
  for (uint32_t reg : {kControl, kStatus, kSize, kData, kOpAddr}) {
    if (sim_board_reg(w, base + reg, SIM_REG_RW, 0) != 0 ||
        sim_board_hook(w, base + reg, prom_hook, p.get()) != 0)
      return nullptr;
  }
  return p.release();
}

void sim_spi_prom_destroy(sim_spi_prom* p) noexcept { delete p; }

void sim_spi_prom_timing(sim_spi_prom* p, int realistic) noexcept {
  std::lock_guard lk(p->mu);
  p->ctx.time_scale = realistic ? 1.0 : 0.0;
}

int sim_spi_prom_peek(sim_spi_prom* p, uint32_t addr, void* buf, size_t len) noexcept {
  std::lock_guard lk(p->mu);
  const auto a = p->store->array();
  if (addr > a.size() || len > a.size() - addr) return -22;
  std::copy_n(a.begin() + addr, len, static_cast<uint8_t*>(buf));
  return 0;
}

int sim_spi_prom_poke(sim_spi_prom* p, uint32_t addr, const void* buf, size_t len) noexcept {
  std::lock_guard lk(p->mu);
  const auto a = p->store->array();
  if (addr > a.size() || len > a.size() - addr) return -22;
  std::copy_n(static_cast<const uint8_t*>(buf), len, a.begin() + addr);
  return 0;
}

uint8_t sim_spi_prom_status(sim_spi_prom* p) noexcept {
  std::lock_guard lk(p->mu);
  p->sync_clock();
  return p->part->command({kReadStatus}, 1).at(0);
}

void sim_spi_prom_set_fault(sim_spi_prom* p, sim_spi_prom_fault_kind fault, uint8_t opcode,
                        unsigned int nth) noexcept {
  std::lock_guard lk(p->mu);
  p->fault = fault;
  p->fault_opcode = opcode;
  p->fault_countdown = nth;
  p->stalled = false;
}

size_t sim_spi_prom_commands(sim_spi_prom* p, sim_spi_prom_command* out, size_t max) noexcept {
  std::lock_guard lk(p->mu);
  for (size_t i = 0; i < max && i < p->commands.size(); ++i) out[i] = p->commands[i];
  return p->commands.size();
}

void sim_spi_prom_clear_commands(sim_spi_prom* p) noexcept {
  std::lock_guard lk(p->mu);
  p->commands.clear();
}

void sim_spi_prom_get_counts(sim_spi_prom* p, sim_spi_prom_counts* out) noexcept {
  std::lock_guard lk(p->mu);
  *out = p->counts;
}

}  // extern "C"
