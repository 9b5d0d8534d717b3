// The process-wide state of the simulated hardware-interface plug-in: the
// adapters (each a MAC flash interface over its own simulated part), the
// plug-in's error state, and the shared simulation context.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "macflash/mac_flash.h"
#include "sim_config.h"
#include "spiflash/sim_context.h"
#include "spiflash/spi_part.h"
#include "spiflash/store.h"

namespace flashsim {

// Error codes of the plug-in interface.
enum : uint32_t {
  kErrReinitialise = 32,
  kErrAlreadyOpen = 33,
  kErrNotOpen = 34,
  kErrNoAdapter = 35,
};

struct Adapter {
  std::string name;
  bool open = false;
  // The flash behind the adapter, built at its first register access.
  std::unique_ptr<Store> store;
  std::unique_ptr<SpiPart> part;
  std::unique_ptr<MacFlash> mac;
  std::map<uint64_t, uint32_t> mdio;    // (phy, mmd, register) -> value
  std::map<uint32_t, uint32_t> config;  // configuration space, 32-bit words
  std::map<uint32_t, uint32_t> parameters;
};

class Simulator {
 public:
  explicit Simulator(std::string file);

  const std::string& file() const { return file_; }
  const std::optional<SimConfig>& config() const { return config_; }
  const std::string& config_error() const { return config_error_; }
  SimContext& context() { return ctx_; }

  // Error state.
  void set_error(uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void clear_error() { set_error(0, nullptr); }
  uint32_t error_code() const { return error_code_; }
  char* error_text() { return error_text_; }

  // Adapters.
  bool initialised() const { return initialised_; }
  bool initialise();
  void close();
  uint32_t count() const { return static_cast<uint32_t>(adapters_.size()); }
  char** name_list() { return initialised_ ? name_list_ : nullptr; }
  // The adapter, or nullptr with the error state set.
  Adapter* check(uint32_t index, bool must_be_open, const char* caller);
  uint32_t default_adapter() const { return default_; }
  void set_default(uint32_t index) { default_ = index; }
  void close_adapter(uint32_t index);

  // 32-bit register access on an adapter's MAC.
  uint32_t read32(Adapter& a, uint32_t port, uint32_t reg);
  void write32(Adapter& a, uint32_t port, uint32_t reg, uint32_t value);

  // The transaction counters, written to FLASHSIM_STATS.
  void write_stats();

 private:
  MacFlash* flash(Adapter& a, uint32_t index);
  bool port_ok(uint32_t port, uint32_t reg);

  std::string file_;
  std::optional<SimConfig> config_;
  std::string config_error_;
  SimContext ctx_;
  bool initialised_ = false;
  std::vector<Adapter> adapters_;
  char names_[8][15] = {};
  char* name_list_[8] = {};
  uint32_t default_ = 0;
  uint32_t error_code_ = 0;
  char error_text_[200] = {};
};

// The plug-in's simulator (created when the plug-in is loaded).
Simulator& simulator();

// Set by the variant the plug-in file is built as.
extern const bool kInitialiseFails;

}  // namespace flashsim
