// Runs one libbarmap call with the n-th allocation failing (under the
// failalloc preload) and prints what came of it, for barmap_sysfs_test.
//
//   barmap_allocprobe init N   pci_system_init
//   barmap_allocprobe iter N   pci_id_match_iterator_create on a good system
//   barmap_allocprobe push N   pci_device_node_push
//
// Prints "rc=<code> devices=<count or none> walked=<records an iterator
// visits> fired=<0|1>"; exits 2 when the preload is missing.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "barmap.h"

namespace {

using ArmFn = void (*)(long);
using FiredFn = int (*)();
using DisarmFn = void (*)();

long walk() {
  PciDeviceIterator* it = pci_slot_match_iterator_create(nullptr);
  if (!it) return -1;
  long n = 0;
  while (pci_device_next(it)) ++n;
  pci_iterator_destroy(it);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  auto arm = reinterpret_cast<ArmFn>(dlsym(RTLD_DEFAULT, "failalloc_arm"));
  auto fired = reinterpret_cast<FiredFn>(dlsym(RTLD_DEFAULT, "failalloc_fired"));
  auto disarm = reinterpret_cast<DisarmFn>(dlsym(RTLD_DEFAULT, "failalloc_disarm"));
  if (argc != 3 || !arm || !fired || !disarm) return 2;
  const char* op = argv[1];
  long n = std::strtol(argv[2], nullptr, 10);
  int rc = -1;
  long walked = -1;

  if (std::strcmp(op, "init") == 0) {
    arm(n);
    rc = pci_system_init();
    disarm();
    walked = walk();
  } else if (std::strcmp(op, "iter") == 0) {
    if (pci_system_init() != PCI_OK) return 3;
    arm(n);
    PciDeviceIterator* it = pci_id_match_iterator_create(nullptr);
    disarm();
    rc = it ? PCI_OK : PCI_ERR_NO_MEMORY;
    pci_iterator_destroy(it);
    walked = walk();
  } else if (std::strcmp(op, "push") == 0) {
    PciDeviceNode* head = nullptr;
    PciDeviceRecord rec{};
    arm(n);
    PciDeviceNode* node = pci_device_node_push(&head, &rec);
    disarm();
    rc = node ? PCI_OK : PCI_ERR_NO_MEMORY;
    walked = head ? 1 : 0;
    while (pci_device_node_pop(&head)) {
    }
  } else {
    return 2;
  }
  if (pci_sys)
    std::printf("rc=%d devices=%llu walked=%ld fired=%d\n", rc, static_cast<unsigned long long>(pci_sys->num_devices),
                walked, fired());
  else
    std::printf("rc=%d devices=none walked=%ld fired=%d\n", rc, walked, fired());
  pci_system_cleanup();
  return 0;
}
