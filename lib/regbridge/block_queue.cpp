// The block queues: 64 queues of 512 operations per adapter slot, filled by
// the queuing workers and run in order by an execution, which collects the
// read values in the library's result array.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "block_queue.h"
#include "internal.h"
#include "messages.h"

namespace regbridge::blocks {
namespace {

// Records register operations for later and replays them in one call. The entry points pack their
// arguments into a BlockOperation and pass it to enqueue, which appends it to the queue chosen by
// adapter and PHY or port number. HW_BlockOperationExecuteAdapter then hands the entries to run in
// the order they were added and gathers the values read. create() must have succeeded before
// anything can be queued, and destroy() turns queuing and execution off again. The result array
// and its count are shared by all adapters and queues, so each execution overwrites the results of
// the one before.
constexpr uint32_t kWrite = 0x80000000u;
// Held in the low byte of an operation word, with kWrite in the top bit: a MAC write is
// 0x80000001.
enum Kind : uint32_t { kMdio = 0, kMac = 1, kConfig = 2 };

// Entries below count are pending, in the order they were added; the rest is unused.
struct Queue {
  BlockOperation entries[HW_BLOCK_QUEUE_ENTRIES];
  uint32_t count;
};

// All queues in one allocation, indexed [adapter * 64 + queue].
Queue* queues = nullptr;
// Large enough for a full queue made up of reads alone.
uint32_t results[HW_BLOCK_QUEUE_ENTRIES];
uint32_t result_count = 0;

// Only the low six bits of n count, so 64 lands in queue 0 again. Adapter 2 with n 5 is element 2
// * 64 + 5 = 133. The adapter number must have been checked before.
Queue& queue_of(uint32_t adapter, uint32_t n) { return queues[adapter * HW_BLOCK_QUEUES + (n & 0x3F)]; }

// Callers get no return value: an adapter that is not open, or a full queue, shows only in the
// error state. Without allocated queues the operation is dropped and the error state is left
// alone.
void enqueue(const char* worker, uint32_t adapter, uint32_t n, BlockOperation op) {
  if (!checkAdapterNumber(adapter, 1, worker) || !queues) return;
  Queue& q = queue_of(adapter, n);
  // With 511 entries waiting one more is taken; with 512 the new operation is refused and the
  // queue stays as it is.
  if (q.count >= HW_BLOCK_QUEUE_ENTRIES) {
    setError(HW_ERR_QUEUE_FULL, text::kQueueFull, worker);
    return;
  }
  q.entries[q.count++] = op;
  clear_error();
}

// Runs one entry; a read's value goes to `value`.
void run(uint32_t adapter, uint32_t n, const BlockOperation& op, uint32_t* value) {
  // Writes leave the caller's value untouched, so the caller must look at the same bit before
  // storing a result.
  const bool write = op.operation & kWrite;
  switch (op.operation & 0xFF) {
    case kMdio:
      // Undoes mdio_address: 0x0003001C is MMD 3, register 0x1C. The queue number n serves as the
      // PHY, as the entry itself holds none.
      if (write) HW_Write_Abstracted(adapter, n, op.address >> 16, op.address & 0xFFFF, op.value);
      else *value = HW_Read_Abstracted(adapter, n, op.address >> 16, op.address & 0xFFFF);
      break;
    case kMac:
      if (write) HW_Write32_Abstracted(adapter, n, op.address, op.value);
      else *value = HW_Read32_Abstracted(adapter, n, op.address);
      break;
    case kConfig:
      // Only this kind uses the mask, and it has no use for the queue number.
      if (write) HW_ConfigSpaceWrite_Abstracted(adapter, op.address, op.mask, op.value);
      else *value = HW_ConfigSpaceRead_Abstracted(adapter, op.address);
      break;
    default:
      *value = 0;
  }
}

}  // namespace

bool create() {
  // Frees the queues of an earlier initialisation, so calling this twice does not leak.
  destroy();
  // Zeroed memory means that every count is 0, so all queues start empty.
  queues = static_cast<Queue*>(std::calloc(HW_MAX_ADAPTERS * HW_BLOCK_QUEUES, sizeof(Queue)));
  if (!queues) {
    setError(HW_ERR_OUT_OF_MEMORY, "%s", text::kOutOfMemory);
    return false;
  }
  // A new initialisation starts with no results of an earlier one.
  std::fill(std::begin(results), std::end(results), 0u);
  result_count = 0;
  return true;
}

void destroy() {
  std::free(queues);
  // enqueue and the execution test this pointer, so late calls do nothing instead of touching
  // freed memory.
  queues = nullptr;
}

}  // namespace regbridge::blocks

using namespace regbridge::blocks;

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFF;

// The register is cut to 16 bits so that it cannot spill into the MMD above it.
uint32_t mdio_address(uint32_t mmd, uint32_t reg) { return mmd << 16 | (reg & 0xFFFF); }

// MMD 10 and 28 are reached only through the mailbox paths, which a queue
// does not take: the entry points queue nothing for them.
bool queueable(uint32_t mmd) { return mmd != 10 && mmd != 28; }

// Read at the moment of each call. Operations stay with the adapter that was the default when they
// were queued, so changing the default before executing makes the execution look at another
// adapter's queue.
uint32_t default_adapter() { return HW_GetDefaultAdapter(); }

}  // namespace

extern "C" {

// ---- MDIO ------------------------------------------------------------------

void HW_BlockWriteAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
                                     uint32_t value) noexcept {
  // The PHY only selects the queue and is not stored, so the execution must be given the same
  // number to reach this PHY.
  enqueue("HW_BlockWriteAdapter_Abstracted", adapter, phy,
          {kWrite | kMdio, mdio_address(mmd, reg), value, kAllBits});
}

void HW_BlockReadAdapter_Abstracted(uint32_t adapter, uint32_t phy, uint32_t mmd,
                                    uint32_t reg) noexcept {
  enqueue("HW_BlockReadAdapter_Abstracted", adapter, phy,
          {kMdio, mdio_address(mmd, reg), 0, kAllBits});
}

void ZQ_API_MDIO_BlockWrite_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg,
                                       uint32_t value) noexcept {
  HW_BlockWriteAdapter_Abstracted(default_adapter(), phy, mmd, reg, value);
}

void HW_BlockWrite_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  HW_BlockWriteAdapter_Abstracted(default_adapter(), phy, mmd, reg, value);
}

void ZQ_API_MDIO_BlockRead_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  HW_BlockReadAdapter_Abstracted(default_adapter(), phy, mmd, reg);
}

void HW_BlockRead_Abstracted(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  HW_BlockReadAdapter_Abstracted(default_adapter(), phy, mmd, reg);
}

void HW_BlockWriteAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
                          uint32_t value) noexcept {
  // Returns before the logging call as well, so a skipped operation leaves no log entry.
  if (!queueable(mmd)) return;
  HW_BlockWriteAdapter_Abstracted(adapter, phy, mmd, reg, value);
  // The log is given the low 16 bits of the value, while the queued entry keeps all 32.
  HW_Logging_BlockMDIOWrite(adapter, phy, mmd, reg, value & 0xFFFF);
}

void HW_BlockReadAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  if (!queueable(mmd)) return;
  // The read's value appears only in the result array of a later execution.
  HW_BlockReadAdapter_Abstracted(adapter, phy, mmd, reg);
  HW_Logging_BlockMDIORead(adapter, phy, mmd, reg);
}

void ZQ_API_MDIO_BlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  HW_BlockWriteAdapter(default_adapter(), phy, mmd, reg, value);
}

void HW_BlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  HW_BlockWriteAdapter(default_adapter(), phy, mmd, reg, value);
}

void ZQ_API_MDIO_BlockRead(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  HW_BlockReadAdapter(default_adapter(), phy, mmd, reg);
}

void HW_BlockRead(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  HW_BlockReadAdapter(default_adapter(), phy, mmd, reg);
}

void ZQ_API_MDIO_BlockRead_Default_PHY_ID(uint32_t mmd, uint32_t reg) noexcept {
  // The default PHY also decides the queue, so the execution has to name that same number.
  ZQ_API_MDIO_BlockRead(Default_PHY_ID, mmd, reg);
}

void ZQ_API_MDIO_BlockWrite_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  ZQ_API_MDIO_BlockWrite(Default_PHY_ID, mmd, reg, value);
}

void HW_BlockRead_Default_PHY_ID(uint32_t mmd, uint32_t reg) noexcept {
  HW_BlockRead(Default_PHY_ID, mmd, reg);
}

void HW_BlockWrite_Default_PHY_ID(uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  HW_BlockWrite(Default_PHY_ID, mmd, reg, value);
}

// ---- MAC registers -----------------------------------------------------------

void HW_BlockRead32Adapter_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  // Ports and PHYs share the queues: port 1 and PHY 1 both use queue 1, and their operations run
  // in the order in which they were queued.
  enqueue("HW_BlockRead32Adapter_Abstracted", adapter, port, {kMac, reg, 0, kAllBits});
}

void HW_BlockWrite32Adapter_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg,
                                       uint32_t value) noexcept {
  enqueue("HW_BlockWrite32Adapter_Abstracted", adapter, port, {kWrite | kMac, reg, value, kAllBits});
}

// The queue has no 64-bit operation: a 64-bit read runs as a 32-bit read
// and a 64-bit write writes bits 31:0.
void HW_BlockRead64Adapter_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  // Yields a single 32-bit result, so callers must not expect two slots for it in the result
  // array.
  HW_BlockRead32Adapter_Abstracted(adapter, port, reg);
}

void HW_BlockWrite64Adapter_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg,
                                       uint64_t value) noexcept {
  // A value of 0x100000002 is queued as 2.
  HW_BlockWrite32Adapter_Abstracted(adapter, port, reg, static_cast<uint32_t>(value));
}

void HW_BlockRead32_Abstracted(uint32_t port, uint32_t reg) noexcept {
  HW_BlockRead32Adapter_Abstracted(default_adapter(), port, reg);
}

void HW_BlockWrite32_Abstracted(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_BlockWrite32Adapter_Abstracted(default_adapter(), port, reg, value);
}

void HW_BlockRead64_Abstracted(uint32_t port, uint32_t reg) noexcept {
  HW_BlockRead64Adapter_Abstracted(default_adapter(), port, reg);
}

void HW_BlockWrite64_Abstracted(uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_BlockWrite64Adapter_Abstracted(default_adapter(), port, reg, value);
}

void ZQ_API_BlockRead32_Abstracted(uint32_t port, uint32_t reg) noexcept {
  HW_BlockRead32_Abstracted(port, reg);
}

void ZQ_API_BlockWrite32_Abstracted(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_BlockWrite32_Abstracted(port, reg, value);
}

void ZQ_API_BlockRead64_Abstracted(uint32_t port, uint32_t reg) noexcept {
  HW_BlockRead64_Abstracted(port, reg);
}

void ZQ_API_BlockWrite64_Abstracted(uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_BlockWrite64_Abstracted(port, reg, value);
}

void HW_BlockRead32Adapter(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  HW_BlockRead32Adapter_Abstracted(adapter, port, reg);
  // Called after queuing and without regard to whether the entry was taken, as enqueue reports
  // nothing back.
  HW_Logging_BlockRead32(adapter, port, reg);
}

void HW_BlockWrite32Adapter(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_BlockWrite32Adapter_Abstracted(adapter, port, reg, value);
  HW_Logging_BlockWrite32(adapter, port, reg, value);
}

void HW_BlockRead64Adapter(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  HW_BlockRead64Adapter_Abstracted(adapter, port, reg);
  HW_Logging_BlockRead64(adapter, port, reg);
}

void HW_BlockWrite64Adapter(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_BlockWrite64Adapter_Abstracted(adapter, port, reg, value);
  // The log receives the full 64-bit value, although the queued entry carries only the low half.
  HW_Logging_BlockWrite64(adapter, port, reg, value);
}

void HW_BlockRead32(uint32_t port, uint32_t reg) noexcept {
  HW_BlockRead32Adapter(default_adapter(), port, reg);
}

void HW_BlockWrite32(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_BlockWrite32Adapter(default_adapter(), port, reg, value);
}

void HW_BlockRead64(uint32_t port, uint32_t reg) noexcept {
  HW_BlockRead64Adapter(default_adapter(), port, reg);
}

void HW_BlockWrite64(uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_BlockWrite64Adapter(default_adapter(), port, reg, value);
}

void ZQ_API_BlockRead32(uint32_t port, uint32_t reg) noexcept { HW_BlockRead32(port, reg); }

void ZQ_API_BlockWrite32(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_BlockWrite32(port, reg, value);
}

void ZQ_API_BlockRead64(uint32_t port, uint32_t reg) noexcept { HW_BlockRead64(port, reg); }

void ZQ_API_BlockWrite64(uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_BlockWrite64(port, reg, value);
}

// ---- Configuration space (queue 0) -------------------------------------------

void HW_BlockConfigSpaceReadAdapter_Abstracted(uint32_t adapter, uint32_t offset) noexcept {
  // Queue 0 is shared with PHY 0 and port 0, so executing it runs their pending operations too.
  enqueue("HW_BlockConfigSpaceReadAdapter_Abstracted", adapter, 0, {kConfig, offset, 0, kAllBits});
}

void HW_BlockConfigSpaceWriteAdapter_Abstracted(uint32_t adapter, uint32_t offset, uint32_t mask,
                                                uint32_t value) noexcept {
  // The entry takes the value before the mask, the reverse of the parameter order.
  enqueue("HW_BlockConfigSpaceWriteAdapter_Abstracted", adapter, 0,
          {kWrite | kConfig, offset, value, mask});
}

void HW_BlockConfigSpaceRead_Abstracted(uint32_t offset) noexcept {
  HW_BlockConfigSpaceReadAdapter_Abstracted(default_adapter(), offset);
}

void HW_BlockConfigSpaceWrite_Abstracted(uint32_t offset, uint32_t mask, uint32_t value) noexcept {
  HW_BlockConfigSpaceWriteAdapter_Abstracted(default_adapter(), offset, mask, value);
}

void HW_BlockConfigSpaceReadAdapter(uint32_t adapter, uint32_t offset) noexcept {
  HW_BlockConfigSpaceReadAdapter_Abstracted(adapter, offset);
  HW_Logging_BlockMacConfigSpaceRead(adapter, offset);
}

void HW_BlockConfigSpaceWriteAdapter(uint32_t adapter, uint32_t offset, uint32_t mask,
                                     uint32_t value) noexcept {
  HW_BlockConfigSpaceWriteAdapter_Abstracted(adapter, offset, mask, value);
  HW_Logging_BlockMacConfigSpaceWrite(adapter, offset, mask, value);
}

void HW_BlockConfigSpaceRead(uint32_t offset) noexcept {
  HW_BlockConfigSpaceReadAdapter(default_adapter(), offset);
}

void HW_BlockConfigSpaceWrite(uint32_t offset, uint32_t mask, uint32_t value) noexcept {
  HW_BlockConfigSpaceWriteAdapter(default_adapter(), offset, mask, value);
}

// ---- Execution -----------------------------------------------------------------

uint32_t* HW_BlockOperationExecuteAdapter(uint32_t adapter, uint32_t n) noexcept {
  // A null result means failure; an empty queue still returns the array, with a count of 0.
  if (!checkAdapterNumber(adapter, 1, "HW_BlockOperationExecuteAdapter") || !queues) return nullptr;
  Queue& q = queue_of(adapter, n);
  uint32_t r = 0;
  for (uint32_t i = 0; i < q.count; ++i) {
    const BlockOperation& op = q.entries[i];
    uint32_t value = 0;
    run(adapter, n, op, &value);
    // The operations return no status to this loop, so the error flag is the only sign of a
    // failure. Stopping here leaves the queue's count alone, so the next execution starts again
    // from the first entry, repeating those that already ran.
    if (HW_ErrorFlag != 0) return nullptr;
    // Writes take no slot: a write followed by two reads fills results[0] and results[1].
    if (!(op.operation & kWrite)) results[r++] = value;
  }
  result_count = r;
  // Emptied only after the whole queue has run; the entries need no clearing, because new ones
  // overwrite them.
  q.count = 0;
  regbridge::clear_error();
  // Points to the library's own array: callers must not free it and should copy what they need
  // before the next execution.
  return results;
}

uint32_t* HW_BlockOperationExecute(uint32_t n) noexcept {
  // The number given must match the PHY or port used when queuing, as it selects the queue and
  // also addresses the device.
  return HW_BlockOperationExecuteAdapter(default_adapter(), n);
}

uint32_t* ZQ_API_MDIO_BlockOperationExecute(uint32_t n) noexcept {
  return HW_BlockOperationExecuteAdapter(default_adapter(), n);
}

// Counts the values of the last execution that completed, not the operations waiting in a queue. A
// failed execution leaves it unchanged, and create() sets it to 0.
uint32_t HW_BlockReadQueueSize(void) noexcept { return result_count; }

// The limit applies to each queue separately, with reads and writes counted together.
uint32_t ZQ_API_MDIO_MaxBlockOperations(void) noexcept { return HW_BLOCK_QUEUE_ENTRIES; }

uint32_t ZQ_API_MDIO_SupportsBlockOperations(void) noexcept { return 1; }

}  // extern "C"
