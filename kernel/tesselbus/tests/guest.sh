# tesselbus in the real kernel, on the board window (run-guest --window): the
# host presets window offsets 0x0F0 and 0x524 (file offsets 0x80F0 and
# 0x8524).  Reads by chip address find them, a write lands where the table
# puts it, a write from a buffer whose second page is unmapped gives EFAULT
# (the host finds those bytes unchanged), requests outside the ranges give
# EINVAL, a second open gives errno 512, a caller without CAP_SYS_ADMIN gets
# EPERM, and unloading removes the node.
check board-window map_board_windows
check load insmod /mod/tesselbus.ko
check device-node test -c /dev/tessel
check read-00f0 boardwin_guest tessel-read 0x00F0 11223344
check read-0124 boardwin_guest tessel-read 0x0124 D8C7
check write-e000 boardwin_guest tessel-write 0xE000 00112233445566778899AABBCCDDEEFF
check write-fault boardwin_guest tessel-write-fault 0xE100 0x40
check refusals boardwin_guest tessel-refusals
check second-open boardwin_guest tessel-second-open
check no-admin boardwin_guest no-admin /dev/tessel 0xC0187865
check unload rmmod tesselbus
check gone sh -c '! test -e /dev/tessel'
