// The contents of a simulated part: the array (capacity bytes, erased = 0xFF)
// and the part's non-volatile state (status-register bits, DataFlash page
// configuration and the DataFlash bytes beyond the power-of-two page).
//
// With a path, the array is the file itself, mapped MAP_SHARED and created
// erased when missing, so contents survive between processes and a test can
// compare the file with an image; the non-volatile state lives beside it in
// "<path>.nv".  Without a path both live in anonymous memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "spiflash/part_spec.h"

namespace flashsim {

struct NvState {
  uint32_t magic;
  uint32_t version;
  uint8_t sr1;               // status register 1 (non-volatile bits)
  uint8_t sr2;
  uint8_t df_binary_pages;   // DataFlash: 1 = power-of-two pages in effect
  uint8_t df_binary_pending; // DataFlash D part: switched, effective after a power cycle
  uint8_t reserved[4];
};

// Initial state of a store that does not exist yet.
struct StoreOptions {
  std::string path;                       // "" = anonymous memory
  std::optional<bool> df_binary_pages;    // default: standard (264/528-byte) pages, as shipped
};

class Store {
 public:
  // Opens or creates the store of a part.  Returns nullptr with a message in
  // *error when the file cannot be opened or has the wrong size.
  static std::unique_ptr<Store> open(const PartSpec& part, const StoreOptions& options,
                                     std::string* error);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::span<uint8_t> array() { return {array_, array_size_}; }
  // DataFlash: the bytes each page has beyond its power-of-two size, page by page.
  std::span<uint8_t> extra() { return {extra_, extra_size_}; }
  NvState& nv() { return *nv_; }

 private:
  Store() = default;
  uint8_t* array_ = nullptr;
  size_t array_size_ = 0;
  void* nv_map_ = nullptr;
  size_t nv_map_size_ = 0;
  NvState* nv_ = nullptr;
  uint8_t* extra_ = nullptr;
  size_t extra_size_ = 0;
};

}  // namespace flashsim
