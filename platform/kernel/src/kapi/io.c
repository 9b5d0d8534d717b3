/* MMIO mappings and the bulk I/O helpers; memory regions. */
#include "internal.h"
#include <linux/io.h>
#include <linux/ioport.h>

/* Maps device memory, copies to and from it, and keeps a list of claimed memory regions. The copy
   helpers move one byte per access, so neither alignment nor a multiple of the word size is
   needed. Regions sit in a linked list under regions_lock. */
void __iomem *ioremap(phys_addr_t offset, size_t size)
{
	return uk_ioremap(offset, size, UK_CALLER);
}

void iounmap(volatile void __iomem *addr)
{
	if (addr)
		uk_iounmap(addr);
}

void memcpy_fromio(void *to, const volatile void __iomem *from, size_t count)
{
	size_t i;

	for (i = 0; i < count; i++)
		((u8 *)to)[i] = readb((const volatile u8 __iomem *)from + i);
}

void memcpy_toio(volatile void __iomem *to, const void *from, size_t count)
{
	size_t i;

	for (i = 0; i < count; i++)
		writeb(((const u8 *)from)[i], (volatile u8 __iomem *)to + i);
}

/* Just the low byte of value is written: 0x1ff fills with 0xff. */
void memset_io(volatile void __iomem *addr, int value, size_t count)
{
	size_t i;

	for (i = 0; i < count; i++)
		writeb((u8)value, (volatile u8 __iomem *)addr + i);
}

struct region {
	struct resource res;
	struct region *next;
};
static DEFINE_SPINLOCK(regions_lock);
static struct region *regions;

struct resource *request_mem_region(resource_size_t start, resource_size_t n, const char *name)
{
	struct region *r;

	spin_lock(&regions_lock);
	for (r = regions; r; r = r->next) {
		/* Both ends are inclusive. A region at 0x1000 of length 0x100 ends at 0x10ff, so a request
		   starting at 0x1100 does not collide with it. */
		if (start <= r->res.end && r->res.start <= start + n - 1) {
			spin_unlock(&regions_lock);
			return NULL;
		}
	}
	r = ukk_zalloc(sizeof(*r));
	r->res.start = start;
	r->res.end = start + n - 1;
	r->res.name = name;
	r->res.flags = IORESOURCE_MEM;
	r->next = regions;
	regions = r;
	spin_unlock(&regions_lock);
	return &r->res;
}

void release_mem_region(resource_size_t start, resource_size_t n)
{
	struct region **pp, *r;

	spin_lock(&regions_lock);
	for (pp = &regions; *pp; pp = &(*pp)->next) {
		/* Start and end must both match; part of a region cannot be released. */
		if ((*pp)->res.start == start && (*pp)->res.end == start + n - 1) {
			r = *pp;
			*pp = r->next;
			spin_unlock(&regions_lock);
			ukk_free(r);
			return;
		}
	}
	spin_unlock(&regions_lock);
	WARN(1, "Trying to free nonexistent resource <%#llx-%#llx>\n",
	     (unsigned long long)start, (unsigned long long)(start + n - 1));
}
