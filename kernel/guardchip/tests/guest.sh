# guardchip in the real kernel, on the board window (run-guest --window): the
# host presets the secure FPGA's version date (0xFDFF9000) to 0x20241231 and
# its version (0xFDFF9004) to 0x0102A0FF.  The node gives the version word,
# the attributes show both registers, a caller without CAP_SYS_ADMIN gets
# EPERM, the driver has no unbind file, and unloading leaves nothing behind.
dev=/sys/bus/platform/devices/secure-fpga-morla
check board-window map_board_windows
check load insmod /mod/guardchip.ko
check device-node test -c /dev/secure-fpga-morla
check version boardwin_guest version /dev/secure-fpga-morla 0x0102A0FF
check reg-version grep -qx 'version: 0102A0FF' $dev/reg_version
check reg-version-date grep -qx 'version_date: 20241231' $dev/reg_version_date
check no-admin boardwin_guest no-admin /dev/secure-fpga-morla 0x80045301
check no-unbind sh -c '! test -e /sys/bus/platform/drivers/secure-fpga-morla/unbind && ! test -e /sys/bus/platform/drivers/secure-fpga-morla/bind'
check unload rmmod guardchip
check gone sh -c '! test -e /dev/secure-fpga-morla && ! test -e /sys/bus/platform/devices/secure-fpga-morla'
