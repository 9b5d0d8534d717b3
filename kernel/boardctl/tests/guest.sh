# boardctl in the real kernel, on a machine without the board: loaded after the
# redundancy module, it reads the identity register (no board answers, so the
# defaults of an RP stand), serves its device and attributes, refuses sysfs
# unbinding, and unloads leaving nothing behind.
check load-redundancy insmod /mod/redundancy_stub.ko
check load insmod /mod/boardctl.ko
check identity-logged sh -c 'dmesg | grep -q "cpld_driver: cp_board_type = "'
check device-node test -c /dev/cpld
check board-subtype test -s /sys/bus/platform/devices/cpld/board_subtype
check no-unbind sh -c '! test -e /sys/bus/platform/drivers/cpld/unbind && ! test -e /sys/bus/platform/drivers/cpld/bind'
check debug-sysctl sh -c 'echo 2 > /proc/sys/cpld/debug && grep -qx 2 /sys/module/boardctl/parameters/pelvo_drv_log_level && echo 0 > /proc/sys/cpld/debug'
check unload rmmod boardctl
check gone sh -c '! test -e /dev/cpld && ! test -e /proc/sys/cpld && ! test -e /sys/bus/platform/devices/cpld'
check unload-redundancy rmmod redundancy_stub
