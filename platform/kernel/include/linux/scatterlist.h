/* Scatterlists (stand-in): each entry names a virtual address and length. */
#ifndef _LINUX_SCATTERLIST_H
#define _LINUX_SCATTERLIST_H
#include <linux/types.h>
#include <linux/string.h>
struct page;
struct scatterlist {
	unsigned long page_link;
	unsigned int offset;
	unsigned int length;
	void *uk_addr;
};
#define SG_CHAIN 0x01UL
#define SG_END 0x02UL
static inline void sg_mark_end(struct scatterlist *sg)
{
	sg->page_link |= SG_END;
	/* An entry can't be both the end and a chain link, so setting one flag clears the other. */
	sg->page_link &= ~SG_CHAIN;
}
static inline bool sg_is_last(const struct scatterlist *sg) { return sg->page_link & SG_END; }
static inline void sg_init_table(struct scatterlist *sgl, unsigned int nents)
{
	memset(sgl, 0, sizeof(*sgl) * nents);
	/* nents must be at least 1, since the last entry is found at nents - 1. */
	sg_mark_end(&sgl[nents - 1]);
}
static inline void sg_set_buf(struct scatterlist *sg, const void *buf, unsigned int buflen)
{
	/* The entry borrows the buffer and takes no ownership. page_link is left alone, so an end mark
	   set by sg_init_table survives. */
	sg->uk_addr = (void *)buf;
	sg->offset = 0;
	sg->length = buflen;
}
static inline void sg_init_one(struct scatterlist *sg, const void *buf, unsigned int buflen)
{
	sg_init_table(sg, 1);
	sg_set_buf(sg, buf, buflen);
}
static inline void *sg_virt(struct scatterlist *sg) { return (char *)sg->uk_addr + sg->offset; }
static inline struct scatterlist *sg_next(struct scatterlist *sg)
{
	/* Entries lie side by side in one array, so the walk relies on the end mark alone to stop. */
	return sg_is_last(sg) ? NULL : sg + 1;
}
#endif
