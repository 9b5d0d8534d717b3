/* Lock tracking (stand-in): each lock names its class, as lockdep does. */
#ifndef _LINUX_LOCKDEP_H
#define _LINUX_LOCKDEP_H
struct lock_class_key {
	char dummy;
};
struct lockdep_map {
	const void *key;
	const char *name;
};
#define STATIC_LOCKDEP_MAP_INIT(_name, _key) { .key = (_key), .name = (_name) }
#define lockdep_assert_held(l) do { (void)(l); } while (0)
#endif
