/* MMIO (stand-in): ioremap reaches the simulated board windows, and every
 * access goes to the window's register model. */
#ifndef _LINUX_IO_H
#define _LINUX_IO_H
#include <linux/types.h>
#include <linux/compiler.h>
#include <linux/err.h>

/* The width is in bytes: 1, 2, 4 or 8 from the accessors below. Device addresses must go through
   these calls, not be dereferenced, or the register model would not see the access. */
unsigned long long uk_mmio_read(const volatile void *addr, int width);
void uk_mmio_write(volatile void *addr, unsigned long long value, int width);
/* Returns NULL on failure; a successful mapping is to be undone with iounmap. */
void __iomem *ioremap(phys_addr_t offset, size_t size);
/* The caching variants are plain aliases, so the choice between them makes no difference here. */
#define ioremap_nocache ioremap
#define ioremap_uc ioremap
#define ioremap_wc ioremap
void iounmap(volatile void __iomem *addr);
/* The read accessors narrow the model's 64-bit result to their own width: readb keeps the low 8
   bits. */
static inline u8 readb(const volatile void __iomem *addr) { return (u8)uk_mmio_read(addr, 1); }
static inline u16 readw(const volatile void __iomem *addr) { return (u16)uk_mmio_read(addr, 2); }
static inline u32 readl(const volatile void __iomem *addr) { return (u32)uk_mmio_read(addr, 4); }
static inline u64 readq(const volatile void __iomem *addr) { return uk_mmio_read(addr, 8); }
/* The value comes first and the address second, the reverse of uk_mmio_write. */
static inline void writeb(u8 v, volatile void __iomem *addr) { uk_mmio_write(addr, v, 1); }
static inline void writew(u16 v, volatile void __iomem *addr) { uk_mmio_write(addr, v, 2); }
static inline void writel(u32 v, volatile void __iomem *addr) { uk_mmio_write(addr, v, 4); }
static inline void writeq(u64 v, volatile void __iomem *addr) { uk_mmio_write(addr, v, 8); }
/* The relaxed names are the ordinary accessors, so they give no weaker ordering here; drivers
   should still place barriers as if they did. */
#define readb_relaxed readb
#define readw_relaxed readw
#define readl_relaxed readl
#define writeb_relaxed writeb
#define writew_relaxed writew
#define writel_relaxed writel
/* The ioread and iowrite forms end in the same model calls as readb and writeb. */
static inline u8 ioread8(const volatile void __iomem *addr) { return readb(addr); }
static inline u16 ioread16(const volatile void __iomem *addr) { return readw(addr); }
static inline u32 ioread32(const volatile void __iomem *addr) { return readl(addr); }
static inline void iowrite8(u8 v, volatile void __iomem *addr) { writeb(v, addr); }
static inline void iowrite16(u16 v, volatile void __iomem *addr) { writew(v, addr); }
static inline void iowrite32(u32 v, volatile void __iomem *addr) { writel(v, addr); }
/* Counts are in bytes. Use these for blocks of device memory, as plain memcpy and memset would
   bypass the accessors. */
void memcpy_fromio(void *to, const volatile void __iomem *from, size_t count);
void memcpy_toio(volatile void __iomem *to, const void *from, size_t count);
void memset_io(volatile void __iomem *addr, int value, size_t count);
#endif
