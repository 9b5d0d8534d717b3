/*
 * Keeps the one simulator of the process: it reads the configuration at load, creates adapters in
 * initialise() and routes register accesses to the flash behind each. A rejected configuration
 * does not stop the load; initialise() reports it. An adapter's part and MAC are built at its
 * first register access. close() drops the adapters but keeps the configuration, clock and
 * counters, so initialise() may follow again. The adapters share one SimContext, which carries
 * faults, trace, clock and counters.
 */
#include "simulator.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace flashsim {

Simulator::Simulator(std::string file) : file_(std::move(file)) {
  config_ = read_config(file_, &config_error_);
  if (!config_) {
    std::fprintf(stderr, "flashsim: error: %s (%s)\n", config_error_.c_str(), file_.c_str());
    return;
  }
  const SimConfig& c = *config_;
  ctx_.faults = c.faults;
  ctx_.time_scale = c.time_scale;
  ctx_.keep_commands = false;
  if (!c.trace.empty() && !ctx_.open_trace(c.trace))
    std::fprintf(stderr, "flashsim: error: cannot open trace file '%s'\n", c.trace.c_str());
  std::fprintf(stderr, "flashsim: %s (%s)\n", c.part->name.data(), file_.c_str());
  ctx_.trace("load %s part %s", file_.c_str(), c.part->name.data());
  // These pointers lead into this same object, so a Simulator must stay at one address once built.
  for (int i = 0; i < 8; ++i) name_list_[i] = names_[i];
}

// A null format leaves the text empty, which is how clear_error() works. Longer messages are cut
// to 199 characters.
void Simulator::set_error(uint32_t code, const char* format, ...) {
  error_code_ = code;
  error_text_[0] = '\0';
  if (!format) return;
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(error_text_, sizeof error_text_, format, ap);
  va_end(ap);
}

// Each failure returns before the adapters are touched, so a refused second call leaves the
// running ones as they were.
bool Simulator::initialise() {
  if (initialised_) {
    set_error(kErrReinitialise, "Attempting re-initialize in HW_Initialize()");
    return false;
  }
  if (!config_) {
    set_error(kErrNoAdapter, "flashsim: %s", config_error_.c_str());
    return false;
  }
  if (kInitialiseFails || config_->adapters.empty()) {
    set_error(kErrNoAdapter, "Cannot find devices in HW_Initialize()");
    return false;
  }
  // Twelve characters and the terminator fill bytes 0 to 12; byte 13 holds the adapter index, and
  // byte 14 is cleared when the adapter closes. A longer name is cut here but kept whole in
  // Adapter.
  for (int i = 0; i < 8; ++i) std::snprintf(names_[i], 13, "FFFF-FF:FF.F");
  adapters_.clear();
  adapters_.resize(config_->adapters.size());
  for (size_t i = 0; i < adapters_.size(); ++i) {
    adapters_[i].name = config_->adapters[i];
    std::snprintf(names_[i], 13, "%s", adapters_[i].name.c_str());
    names_[i][13] = static_cast<char>(i);
  }
  default_ = 0;
  initialised_ = true;
  clear_error();
  return true;
}

// The returned pointer is good until close() empties the vector. Success leaves an earlier error
// in place.
Adapter* Simulator::check(uint32_t index, bool must_be_open, const char* caller) {
  if (adapters_.empty()) {
    set_error(kErrNoAdapter, "No adapters present to access in %s()", caller);
    return nullptr;
  }
  if (index >= adapters_.size()) {
    set_error(kErrNoAdapter, "Attempting to reference a non-existent adapter in %s()", caller);
    return nullptr;
  }
  if (must_be_open && !adapters_[index].open) {
    set_error(kErrNotOpen, "Adapter %u is not opened for access in %s()", index, caller);
    return nullptr;
  }
  return &adapters_[index];
}

// Does no range test, so the index must already be valid, as check() establishes.
void Simulator::close_adapter(uint32_t index) {
  adapters_[index].open = false;
  names_[index][14] = 0;
  if (default_ == index) {
    default_ = 0;
    // The loop has no early exit, so the highest open adapter becomes the default: with 0 and 2
    // still open it is 2, with none it stays 0.
    for (uint32_t i = 0; i < adapters_.size(); ++i)
      if (adapters_[i].open) default_ = i;
  }
}

void Simulator::close() {
  ctx_.trace("call HW_Close");
  ctx_.flush_trace();
  write_stats();
  if (!initialised_) return;
  adapters_.clear();  // unmaps the stores
  default_ = 0;
  initialised_ = false;
  clear_error();
}

// mac is set last and so marks a finished build. When the store cannot be opened it stays null,
// and the next access tries again.
MacFlash* Simulator::flash(Adapter& a, uint32_t index) {
  if (a.mac) return a.mac.get();
  const SimConfig& c = *config_;
  StoreOptions options;
  if (!c.store.empty()) options.path = index == 0 ? c.store : c.store + "." + std::to_string(index);
  options.df_binary_pages = c.at45_binary;
  std::string error;
  a.store = Store::open(*c.part, options, &error);
  if (!a.store) {
    std::fprintf(stderr, "flashsim: error: %s\n", error.c_str());
    return nullptr;
  }
  a.part = make_part(*c.part, *a.store, ctx_);
  if (c.power_cycle) a.part->power_cycle();
  a.mac = std::make_unique<MacFlash>(ctx_, *a.part, c.mac);
  ctx_.trace("adapter %u %s: flash %s", index, a.name.c_str(), c.part->name.data());
  return a.mac.get();
}

bool Simulator::port_ok(uint32_t port, uint32_t reg) {
  if (!config_->port || *config_->port == port) return true;
  char text[96];
  std::snprintf(text, sizeof text, "register 0x%04X on port %u, the adapter serves port %u", reg,
                port, *config_->port);
  ctx_.violate(Rule::unexpected_port, text);
  return false;
}

uint32_t Simulator::read32(Adapter& a, uint32_t port, uint32_t reg) {
  // The index is the element's position, so a must lie in adapters_ and not be a copy. The flash
  // is built before the port is tested, and either failure reads as all ones.
  MacFlash* mac = flash(a, static_cast<uint32_t>(&a - adapters_.data()));
  if (!mac || !port_ok(port, reg)) return 0xFFFFFFFF;
  return mac->read32(reg);
}

void Simulator::write32(Adapter& a, uint32_t port, uint32_t reg, uint32_t value) {
  MacFlash* mac = flash(a, static_cast<uint32_t>(&a - adapters_.data()));
  if (!mac || !port_ok(port, reg)) return;
  mac->write32(reg, value);
}

void Simulator::write_stats() {
  if (!config_ || config_->stats.empty()) return;
  // Mode w replaces the file of an earlier close.
  std::FILE* f = std::fopen(config_->stats.c_str(), "we");
  if (!f) {
    std::fprintf(stderr, "flashsim: error: cannot write '%s'\n", config_->stats.c_str());
    return;
  }
  const Counters& n = ctx_.counters;
  std::fprintf(f,
               "reg_reads %llu\nreg_writes %llu\ntransfers %llu\nspi_bytes %llu\nselects %llu\n"
               "busy_status_reads %llu\nbusy_interface_reads %llu\nvirtual_ns %llu\n"
               "violations %zu\n",
               static_cast<unsigned long long>(n.reg_reads),
               static_cast<unsigned long long>(n.reg_writes),
               static_cast<unsigned long long>(n.transfers),
               static_cast<unsigned long long>(n.spi_bytes),
               static_cast<unsigned long long>(n.selects),
               static_cast<unsigned long long>(n.busy_status_reads),
               static_cast<unsigned long long>(n.busy_interface_reads),
               static_cast<unsigned long long>(ctx_.clock.now_ns()), ctx_.violations().size());
  std::fclose(f);
}

namespace {

// dladdr names the file that contains simulator(), which is the plug-in and not the program that
// loaded it. The name picks the default port and is looked up in LD_PRELOAD by the virtual clock.
std::string own_file_name() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&simulator), &info) || !info.dli_fname) return "?";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::unique_ptr<Simulator> instance;

// Runs at load, so the announcement or the configuration error appears before any plug-in call.
__attribute__((constructor)) void announce() { simulator(); }

}  // namespace

// Creates the object on first use, so a call that comes before announce() works too.
Simulator& simulator() {
  if (!instance) instance = std::make_unique<Simulator>(own_file_name());
  return *instance;
}

}  // namespace flashsim
