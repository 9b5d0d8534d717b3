# powerfeed in the real kernel, on the board window (run-guest --window): the
# host presets the PoE controller's power status (0xFDFF4004) to 0x00C3005A.
# The attribute shows it, every ioctl on the node gives 0, the driver has no
# unbind file, and unloading leaves nothing behind.
check board-window map_board_windows
check load insmod /mod/powerfeed.ko
check device-node test -c /dev/poe-morla
check power-status grep -qx 'poe_power_status: 00C3005A' /sys/bus/platform/devices/poe-morla/reg_poe_power_status
check any-ioctl-zero boardwin_guest zero /dev/poe-morla
check no-unbind sh -c '! test -e /sys/bus/platform/drivers/poe-morla/unbind && ! test -e /sys/bus/platform/drivers/poe-morla/bind'
check unload rmmod powerfeed
check gone sh -c '! test -e /dev/poe-morla && ! test -e /sys/bus/platform/devices/poe-morla'
