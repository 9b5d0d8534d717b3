// Iterators over the system's records, and the singly linked device list.
#include <cstdlib>

#include "internal.h"

// Walks the scanned device records through an optional filter, and keeps a separate first-in,
// first-out list of records. A new iterator is zeroed, which already means "accept all, from index
// 0"; the create functions switch the mode only when they are given a filter. Each step tests
// records of the global pci_sys and moves the position on. The iterator holds no pointer to the
// system, so one must exist at creation and again at each step.
enum class IterMode : std::uint32_t { kAll = 0, kSlot = 1, kId = 2 };

struct PciDeviceIterator {
  std::uint32_t position;  // index of the next record to examine
  IterMode mode;
  // The mode tells which member is valid; under kAll neither is read.
  union {
    pci_slot_match slot;
    pci_id_match id;
  } match;
};

namespace {

bool any_or_equal(std::uint32_t want, std::uint32_t have) { return want == PCI_MATCH_ANY || want == have; }

bool matches(const PciDeviceIterator& it, const PciDeviceRecord& d) {
  switch (it.mode) {
    case IterMode::kAll:
      return true;
    case IterMode::kSlot: {
      const pci_slot_match& m = it.match.slot;
      return any_or_equal(m.domain, d.domain) && any_or_equal(m.bus, d.bus) && any_or_equal(m.dev, d.dev) &&
             any_or_equal(m.func, d.func);
    }
    case IterMode::kId: {
      const pci_id_match& m = it.match.id;
      // The record's class is masked but the wanted class is not, so mask 0xFFFF00 with class
      // 0x030000 accepts 0x030001, while a wanted bit outside the mask matches nothing.
      return any_or_equal(m.vendor_id, d.vendor_id) && any_or_equal(m.device_id, d.device_id) &&
             any_or_equal(m.subvendor_id, d.subvendor_id) && any_or_equal(m.subdevice_id, d.subdevice_id) &&
             (d.device_class & m.device_class_mask) == m.device_class;
  }
  }
  return false;
}

PciDeviceIterator* new_iterator() {
  if (!pci_sys) return nullptr;
  return static_cast<PciDeviceIterator*>(std::calloc(1, sizeof(PciDeviceIterator)));
}

}  // namespace

extern "C" PciDeviceIterator* pci_slot_match_iterator_create(const pci_slot_match* match) noexcept {
  PciDeviceIterator* it = new_iterator();
  if (it && match) {
    it->mode = IterMode::kSlot;
    it->match.slot = *match;
  }
  return it;
}

extern "C" PciDeviceIterator* pci_id_match_iterator_create(const pci_id_match* match) noexcept {
  PciDeviceIterator* it = new_iterator();
  if (it && match) {
    it->mode = IterMode::kId;
    it->match.id = *match;
  }
  return it;
}

extern "C" PciDeviceRecord* pci_device_next(PciDeviceIterator* it) noexcept {
  if (!it || !pci_sys || !pci_sys->devices) return nullptr;
  while (it->position < pci_sys->num_devices) {
    // The position moves before the test, so the next call resumes after a returned record. The
    // pointer leads into the system's array and dies with pci_system_cleanup.
    PciDeviceRecord& d = pci_sys->devices[it->position++];
    if (matches(*it, d)) return &d;
  }
  return nullptr;
}

extern "C" void pci_iterator_destroy(PciDeviceIterator* it) noexcept { std::free(it); }

extern "C" PciDeviceNode* pci_device_node_push(PciDeviceNode** head, PciDeviceRecord* record) noexcept {
  if (!head) return nullptr;
  auto* node = static_cast<PciDeviceNode*>(std::malloc(sizeof(PciDeviceNode)));
  if (!node) return nullptr;
  node->record = record;
  node->next = nullptr;
  // Pointing at the link rather than the node makes an empty list no special case.
  PciDeviceNode** tail = head;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return node;
}

extern "C" PciDeviceRecord* pci_device_node_pop(PciDeviceNode** head) noexcept {
  if (!head || !*head) return nullptr;
  PciDeviceNode* node = *head;
  *head = node->next;
  PciDeviceRecord* record = node->record;
  // Only the node is freed; the record passes to the caller.
  std::free(node);
  return record;
}
