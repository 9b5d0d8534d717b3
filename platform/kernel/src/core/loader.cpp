// The module loader: insmod is dlopen (the module's constructors announce
// its init, exit and parameters), parameter parsing and init in process
// context; rmmod refuses while the module is in use, runs exit, and reports
// whatever the module left registered or allocated.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core.h"
#include "watch.h"
#include "uk_harness.h"

namespace uk {
namespace {

// The head of struct module in the kernel-style headers.
struct ModuleHeader {
  // Points into Module::name, so it is valid only as long as the Module exists.
  const char* name;
  // Leads back to the owning Module; uk_module_get refuses when it is null.
  void* uk;
};

// Coming covers parameter parsing and init, and references can already be taken then. Going makes
// uk_module_get refuse.
enum class State { Coming, Live, Going };

struct Param {
  std::string name;
  // Zero means the parameter gets no file under /sys/module.
  unsigned perm;
  void* param;
};

// Held by unique_ptr so that its address stays fixed: the module's header and g_loading point at
// it. uk_insmod creates it and unload destroys it.
struct Module {
  std::string name;
  std::string path;
  void* handle = nullptr;
  ModuleHeader* header = nullptr;
  int (*init)() = nullptr;
  void (*exit)() = nullptr;
  std::vector<Param> params;
  std::atomic<int> refs{0};
  std::atomic<State> state{State::Coming};
  // Loaded segments as half-open [start, end) addresses, used to tell which module some code or
  // data belongs to.
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
};

// Recursive, so an init or exit that loads or removes another module on the same thread does not
// block itself.
std::recursive_mutex g_load_mu;   // one insmod or rmmod at a time
// module_of takes it shared, so it must not be held while module code runs or while calling
// anything that looks up an owner.
std::shared_mutex g_mu;           // the module list
std::map<std::string, std::unique_ptr<Module>> g_modules;
// Set from just before dlopen until the module enters g_modules; the module's constructors find
// their Module through it.
Module* g_loading = nullptr;

std::vector<LeftoverCheck>& checks() {
  // Created on first use because static initialisers in other files add to it, and never deleted,
  // so it outlasts static destruction.
  static auto* v = new std::vector<LeftoverCheck>;
  return *v;
}

void compute_ranges(Module& m) {
  link_map* lm = nullptr;
  // On failure the ranges stay empty, and module_of then attributes no address to this module.
  if (dlinfo(m.handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return;
  struct Ctx {
    ElfW(Addr) base;
    Module* m;
  } ctx{lm->l_addr, &m};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* c = static_cast<Ctx*>(data);
        if (info->dlpi_addr != c->base) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          // With base 0x7000, p_vaddr 0x1000 and p_memsz 0x200 this records [0x8000, 0x8200). The
          // memory size, unlike the file size, includes zero-filled data.
          c->m->ranges.push_back({start, start + ph.p_memsz});
        }
        return 1;
      },
      &ctx);
}

std::string basename_of(const std::string& path) {
  std::string n = path.substr(path.find_last_of('/') + 1);
  // The suffixes go in this order, so "/x/foo.ko.so" becomes "foo" while "foo.so.ko" becomes
  // "foo.so". A bare ".so" is too short and stays.
  if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0) n.resize(n.size() - 3);
  if (n.size() > 3 && n.compare(n.size() - 3, 3, ".ko") == 0) n.resize(n.size() - 3);
  return n;
}

// Splits "a=1 b=\"x y\" c" into (name, value) pairs; a bare name means "".
std::vector<std::pair<std::string, std::string>> split_params(const char* text) {
  // Order and duplicates are kept, so when a name is given twice the later value is set last.
  std::vector<std::pair<std::string, std::string>> out;
  if (!text) return out;
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    if (!*p) break;
    std::string name, value;
    while (*p && *p != '=' && *p != ' ' && *p != '\t' && *p != '\n') name += *p++;
    if (*p == '=') {
      ++p;
      bool quoted = false;
      while (*p && (quoted || (*p != ' ' && *p != '\t' && *p != '\n'))) {
        // Quotes toggle anywhere in a value and are dropped, so a="x y"z gives "x yz". An unclosed
        // quote runs to the end of the text.
        if (*p == '"') quoted = !quoted;
        else value += *p;
        ++p;
      }
    }
    // The kernel treats '-' and '_' in parameter names alike.
    for (char& c : name) if (c == '-') c = '_';
    out.emplace_back(name, value);
  }
  return out;
}

void emit_leftover(const char* text, void* ctx) {
  static_cast<std::vector<std::string>*>(ctx)->push_back(text);
}

// Serves module_of and, through the void pointer, ukk_leftovers as a callback.
int in_module(const void* addr, void* ctx) {
  const auto* m = static_cast<const Module*>(ctx);
  const auto a = reinterpret_cast<uintptr_t>(addr);
  for (const auto& [s, e] : m->ranges)
    if (a >= s && a < e) return 1;
  return 0;
}

// Reports everything the module still owns, and forgets it so nothing calls
// into the unloaded code.
void report_leftovers(Module& m, const char* when) {
  // Must run before unload, while the module is still mapped and its ranges still mean something.
  std::vector<std::string> found;
  ukk_leftovers(in_module, &m, emit_leftover, &found);
  for (auto& check : checks()) check(m.name, found);
  watch_scan_ranges(m.ranges, found);
  for (const auto& f : found) report(m.name + ": " + when + ": " + f);
}

void remove_params(Module& m) {
  // Files go first, so no new open can reach a parameter that is being removed.
  uk_node_remove_tree(("/sys/module/" + m.name).c_str());
  for (auto& p : m.params) ukk_param_remove(p.param);
}

void unload(Module& m) {
  // Called without g_mu, because the module's destructors run inside it and may need that lock.
  // The name used below belongs to the Module, not to the unmapped object.
  dlclose(m.handle);
  std::unique_lock lk(g_mu);
  // This destroys m, so the caller must not touch it afterwards.
  g_modules.erase(m.name);
}

}  // namespace

void add_leftover_check(LeftoverCheck check) { checks().push_back(std::move(check)); }

std::string describe_code(const void* addr) {
  Dl_info info{};
  if (addr && dladdr(addr, &info) && info.dli_sname) {
    // Gives the nearest symbol with an offset, such as "probe+0x10". Without a symbol the fallback
    // is the module name and address, or the address alone.
    const auto off = reinterpret_cast<uintptr_t>(addr) - reinterpret_cast<uintptr_t>(info.dli_saddr);
    return format("%s+%#lx", info.dli_sname, static_cast<unsigned long>(off));
  }
  const std::string m = module_of(addr);
  return m.empty() ? format("%p", addr) : format("%s (%p)", m.c_str(), addr);
}

std::string module_of(const void* addr) {
  if (!addr) return {};
  std::shared_lock lk(g_mu);
  for (const auto& [name, m] : g_modules)
    if (in_module(addr, m.get())) return name;
  // The module being loaded is not in g_modules yet, but its parameters may already be processed.
  // Until compute_ranges has run it matches nothing.
  if (g_loading && in_module(addr, g_loading)) return g_loading->name;
  return {};
}

}  // namespace uk

using namespace uk;

extern "C" {

void uk_module_attach(void* this_module, int (*init)(void), void (*exit)(void)) {
  // Reached from the module's constructors inside dlopen, the only time g_loading gives them a
  // Module.
  if (!g_loading) uk_fatal("a module object was loaded outside uk_insmod");
  g_loading->header = static_cast<ModuleHeader*>(this_module);
  g_loading->header->name = g_loading->name.c_str();
  g_loading->header->uk = g_loading;
  g_loading->init = init;
  g_loading->exit = exit;
}

void uk_module_param(const char* name, unsigned int perm, void* param) {
  if (!g_loading) uk_fatal("module parameter %s registered outside uk_insmod", name);
  g_loading->params.push_back({name, perm, param});
}

int uk_module_get(void* this_module) {
  // A null module stands for the kernel itself, which can always be referenced and is not counted.
  if (!this_module) return 1;
  auto* m = static_cast<Module*>(static_cast<ModuleHeader*>(this_module)->uk);
  if (!m || m->state.load() == State::Going) return 0;
  m->refs.fetch_add(1);
  return 1;
}

void uk_module_put(void* this_module) {
  if (!this_module) return;
  auto* m = static_cast<Module*>(static_cast<ModuleHeader*>(this_module)->uk);
  // fetch_sub returns the count before the decrement, so 0 or less means there was no reference to
  // drop.
  if (m && m->refs.fetch_sub(1) <= 0) report("module_put without a reference on " + m->name);
}

const char* uk_module_name(const void* this_module) {
  return this_module ? static_cast<const ModuleHeader*>(this_module)->name : "kernel";
}

int uk_module_of_code(const void* code, char* name, uk_size_t size) {
  std::string n = module_of(code);
  // Long names are cut to fit, and a size of 0 leaves name untouched.
  if (size) std::snprintf(name, size, "%s", n.c_str());
  return !n.empty();
}

int uk_insmod(const char* path, const char* params) noexcept {
  std::lock_guard load(g_load_mu);
  auto owned = std::make_unique<Module>();
  Module& m = *owned;
  m.path = path;
  m.name = basename_of(path);
  {
    std::shared_lock lk(g_mu);
    if (g_modules.count(m.name)) return -17;  // EEXIST
  }
  ThreadContext& c = context();
  if (c.preempt || c.irqs_off) uk_fatal("uk_insmod called from atomic context");
  // Must be set before dlopen, which runs the constructors that use it.
  g_loading = &m;
  // RTLD_NOW makes a missing symbol fail here instead of at its first call; RTLD_GLOBAL lets
  // modules loaded later link against this one's symbols.
  m.handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (!m.handle) {
    g_loading = nullptr;
    const char* err = dlerror();
    log_line(3, format("%s: cannot load: %s", m.name.c_str(), err ? err : "?"));
    return -2;  // ENOENT (unknown symbol or missing file)
  }
  // No constructor called uk_module_attach, so this is an ordinary shared object.
  if (!m.header) {
    g_loading = nullptr;
    dlclose(m.handle);
    log_line(3, m.name + ": not a module (no module object)");
    return -8;  // ENOEXEC
  }
  // Done before parameters and init, so that what they register can be traced to this module.
  compute_ranges(m);
  for (const auto& param : split_params(params)) {
    const std::string& name = param.first;
    const std::string& value = param.second;
    auto p = std::find_if(m.params.begin(), m.params.end(), [&](const Param& x) { return x.name == name; });
    if (p == m.params.end()) {
      log_line(4, format("%s: unknown parameter '%s' ignored", m.name.c_str(), name.c_str()));
      continue;
    }
    const int err = ukk_param_set(p->param, value.c_str());
    if (err) {
      log_line(3, format("%s: '%s' invalid for parameter '%s'", m.name.c_str(), value.c_str(), name.c_str()));
      g_loading = nullptr;
      // The module has no files and is not listed yet, so remove_params and unload do not apply;
      // the parameters go before the code is unmapped.
      for (auto& q : m.params) ukk_param_remove(q.param);
      dlclose(m.handle);
      return err;
    }
  }
  {
    std::unique_lock lk(g_mu);
    // Both changes happen under one lock, so module_of finds the module at every moment. Moving
    // the pointer leaves m valid.
    g_loading = nullptr;
    g_modules[m.name] = std::move(owned);
  }
  for (const auto& p : m.params) {
    // A null code address gives these nodes no owner, so the leftover check does not report them
    // and remove_params deletes them.
    if (p.perm)
      uk_node_add(("/sys/module/" + m.name + "/parameters/" + p.name).c_str(), UK_NODE_PARAM,
                  p.param, p.perm, nullptr);
  }
  // Runs without g_mu, since registering things from init looks up the owning module.
  int ret = m.init ? m.init() : 0;
  check_balanced("module init", 0, 0);
  if (ret > 0) {
    log_line(4, format("%s: init suspiciously returned %d, it should follow 0/-E convention",
                       m.name.c_str(), ret));
    ret = 0;
  }
  if (ret < 0) {
    // Exit is not run after a failed init; whatever init did not undo is reported and dropped
    // before the code goes.
    m.state = State::Going;
    report_leftovers(m, "failed init left behind");
    remove_params(m);
    unload(m);
    return ret;
  }
  m.state = State::Live;
  return 0;
}

int uk_rmmod(const char* name) noexcept {
  std::lock_guard load(g_load_mu);
  Module* m;
  {
    std::shared_lock lk(g_mu);
    auto it = g_modules.find(name);
    if (it == g_modules.end()) return -2;  // ENOENT
    // Stays valid without g_mu, as only insmod and rmmod remove modules and g_load_mu is held.
    m = it->second.get();
  }
  // As delete_module: a module without exit cannot go (EBUSY); one whose
  // reference count is held, by an open file or another module, would block
  // (EWOULDBLOCK, which is EAGAIN).
  if (m->init && !m->exit) return -16;
  if (m->refs.load() > 0) return -11;
  m->state = State::Going;
  if (m->refs.load() > 0) {                 // an open raced with us
    m->state = State::Live;
    return -11;
  }
  if (m->exit) m->exit();
  check_balanced("module exit", 0, 0);
  // Exit has had its chance by now, so whatever is still registered counts as left behind.
  report_leftovers(*m, "left behind at unload");
  remove_params(*m);
  unload(*m);
  return 0;
}

int uk_module_loaded(const char* name) noexcept {
  std::shared_lock lk(g_mu);
  return g_modules.count(name) != 0;
}

int uk_module_refcount(const char* name) noexcept {
  std::shared_lock lk(g_mu);
  auto it = g_modules.find(name);
  // Gives -1 for a module that is not loaded, which tells it from a loaded one with 0 references.
  return it == g_modules.end() ? -1 : it->second->refs.load();
}

void* uk_module_symbol(const char* name, const char* symbol) noexcept {
  std::shared_lock lk(g_mu);
  auto it = g_modules.find(name);
  // The address returned is good only until the module is unloaded.
  return it == g_modules.end() ? nullptr : dlsym(it->second->handle, symbol);
}

}  // extern "C"
