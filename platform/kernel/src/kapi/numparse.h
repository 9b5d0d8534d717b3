/* Bounded number reading shared by simple_strto* and sscanf: at most max
 * characters of s, prefix included; *endp gets where reading stopped. */
#ifndef UK_KAPI_NUMPARSE_H
#define UK_KAPI_NUMPARSE_H
unsigned long long ukk_strntoull(const char *s, size_t max, char **endp, unsigned int base);
long long ukk_strntoll(const char *s, size_t max, char **endp, unsigned int base);
#endif
