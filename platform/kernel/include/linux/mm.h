/* Pages (stand-in): a page is a 4 KiB block with a reference count; the
 * networking code uses them as the fragments of sk_buffs. */
#ifndef _LINUX_MM_H
#define _LINUX_MM_H
#include <linux/types.h>
#include <linux/gfp.h>
struct page {
	void *uk_addr;
	int uk_refs;
};
struct page *alloc_pages(gfp_t gfp, unsigned int order);
#define alloc_page(gfp) alloc_pages(gfp, 0)
void get_page(struct page *page);
void put_page(struct page *page);
#define __free_page(page) put_page(page)
static inline void *page_address(const struct page *page) { return page->uk_addr; }
#endif
