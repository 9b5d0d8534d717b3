# cagectl in the real kernel, on the board window (run-guest --window): the
# host presets the SFP cage's port status (0xFDFF5004) to 0x22, bits 1 and 5
# set.  The node gives both ports status 1 and keeps the caller's byte for
# port 2, a caller without CAP_SYS_ADMIN gets EPERM, the driver has no
# unbind file, and unloading leaves nothing behind.
check board-window map_board_windows
check load insmod /mod/cagectl.ko
check device-node test -c /dev/sfp-morla
check port-0 boardwin_guest port /dev/sfp-morla 0 1
check port-1 boardwin_guest port /dev/sfp-morla 1 1
check port-2 boardwin_guest port /dev/sfp-morla 2 0xEE
check no-admin boardwin_guest no-admin /dev/sfp-morla 0x80025300
check no-unbind sh -c '! test -e /sys/bus/platform/drivers/sfp-morla/unbind && ! test -e /sys/bus/platform/drivers/sfp-morla/bind'
check unload rmmod cagectl
check gone sh -c '! test -e /dev/sfp-morla && ! test -e /sys/bus/platform/devices/sfp-morla'
