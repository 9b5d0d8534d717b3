/*
 * Backs a simulated flash part with two memory maps: the array bytes, and an NvState header
 * followed by extra bytes for the dataflash family. Store::open maps the array first and the state
 * second, both through map_region, and the destructor unmaps them. With a path both are shared
 * file maps, the state in a second file with .nv appended, so what is written to them is found at
 * the next open; without one both are private memory that ends with the store.
 */
#include "spiflash/store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace flashsim {
namespace {

constexpr uint32_t kNvMagic = 0x4E565346;  // "FSVN"
constexpr uint32_t kNvVersion = 1;

// Closes the descriptor on every return after the open in map_region; the mapping itself outlives
// the close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Maps `size` bytes of `path` (created and filled with `fill` when missing or
// empty), or anonymous memory when the path is empty.  *created tells whether
// the contents are new.
void* map_region(const std::string& path, size_t size, uint8_t fill, bool* created,
                 std::string* error) {
  *created = true;
  if (path.empty()) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      *error = "cannot allocate " + std::to_string(size) + " bytes: " + std::strerror(errno);
      return nullptr;
    }
    std::memset(p, fill, size);
    return p;
  }
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "'" + path + "' is not a regular file";
    return nullptr;
  }
  // An empty file counts as new. Another size must match exactly, since touching a mapped page
  // beyond the end of its file raises SIGBUS.
  if (st.st_size != 0 && static_cast<uint64_t>(st.st_size) != size) {
    *error = "'" + path + "' holds " + std::to_string(st.st_size) + " bytes, the part " +
             std::to_string(size);
    return nullptr;
  }
  *created = st.st_size == 0;
  if (*created && ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    *error = "cannot size '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) {
    *error = "cannot map '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  if (*created) std::memset(p, fill, size);
  return p;
}

}  // namespace

std::unique_ptr<Store> Store::open(const PartSpec& part, const StoreOptions& options,
                                   std::string* error) {
  std::unique_ptr<Store> store(new Store());
  bool created = false;
  // mmap refuses a length of 0, so a part without capacity gets no array.
  if (part.capacity != 0) {
    void* p = map_region(options.path, part.capacity, 0xFF, &created, error);
    if (!p) return nullptr;
    store->array_ = static_cast<uint8_t*>(p);
    store->array_size_ = part.capacity;
  }
  const DataFlashSpec& df = part.dataflash;
  // One byte for each 32 bytes of a binary page: 2048 pages of 256 bytes would take 2048 * 8 =
  // 16384.
  size_t extra = part.family == Family::dataflash ? size_t{df.pages} * (df.binary_page / 32) : 0;
  size_t nv_size = sizeof(NvState) + extra;
  std::string nv_path = options.path.empty() ? "" : options.path + ".nv";
  // Overwrites created, so the test further down looks at the state alone, not at the array.
  void* nv = map_region(nv_path, nv_size, 0xFF, &created, error);
  // Returning here destroys store, whose destructor unmaps the array mapped above.
  if (!nv) return nullptr;
  store->nv_map_ = nv;
  store->nv_map_size_ = nv_size;
  store->nv_ = static_cast<NvState*>(nv);
  store->extra_ = static_cast<uint8_t*>(nv) + sizeof(NvState);
  store->extra_size_ = extra;
  NvState& s = *store->nv_;
  // The factory status and the page-size option count only while the state is set up; a later open
  // that finds a matching header keeps what is stored.
  if (created || s.magic != kNvMagic || s.version != kNvVersion) {
    s = NvState{};
    s.magic = kNvMagic;
    s.version = kNvVersion;
    s.sr1 = part.sr1_factory;
    s.df_binary_pages = options.df_binary_pages.value_or(false) ? 1 : 0;
  }
  return store;
}

Store::~Store() {
  if (array_) ::munmap(array_, array_size_);
  if (nv_map_) ::munmap(nv_map_, nv_map_size_);
}

}  // namespace flashsim
