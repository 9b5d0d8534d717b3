# boardctl in the real kernel, on the board window (run-guest --window): the
# host presets the CPLD as an RP of subtype 82 ("MORLA"): cp_board_type
# (0x80) 0x05000012, cp_version (0x84) 0x01120304, cp_reset_control (0x10)
# 0xFF with CP_READY set, the SPI controller's status (0xC04) 0x8000 (done)
# and its data register (0xC0C) 0x5A, the card interrupt registers (below),
# everything else 0.  Loaded after the redundancy module and the kernel's MTD
# core, boardctl reads the identity, serves its device and attributes,
# refuses sysfs unbinding, answers CP core and RP ioctls (boardctl_guest; the
# host checks the registers in the window file afterwards), serves the
# PROM's MTD partitions, queues card events and runs the fastswitch work,
# and unloads leaving nothing behind.  With misc minor 13 held by another
# module its load fails and leaves nothing behind.  It is loaded again at
# the end, once the minor is free, so that its reboot notifier clears
# CP_READY at power-off.
check board-window map_board_windows
check load-redundancy insmod /mod/redundancy_stub.ko
check load-mtd insmod /mod/mtd.ko
check load insmod /mod/boardctl.ko pelvo_drv_log_level=2
check identity-logged sh -c 'dmesg | grep -q "cpld_driver: cp_board_type = 5000012$"'
check device-node test -c /dev/cpld
check board-subtype sh -c '[ "$(cat /sys/bus/platform/devices/cpld/board_subtype)" = MORLA ]'
check platform-type sh -c '[ "$(cat /sys/bus/platform/devices/cpld/platform_type)" = pelvo ]'
check no-unbind sh -c '! test -e /sys/bus/platform/drivers/cpld/unbind && ! test -e /sys/bus/platform/drivers/cpld/bind'
check debug-sysctl sh -c 'echo 2 > /proc/sys/cpld/debug && grep -qx 2 /sys/module/boardctl/parameters/pelvo_drv_log_level && echo 0 > /proc/sys/cpld/debug'
check cookie-set boardctl_guest cookie
check cookie-busy boardctl_guest cookie-busy
check rp-led boardctl_guest rp-led
check rp-led-attribute grep -qx 'rp_led_control: 80000102' /sys/bus/platform/devices/cpld/reg_rp_led_control
check no-admin boardctl_guest no-admin
# The CPLD's PROM as MTD partitions (boardctl_mtd_guest; the window is
# memory, so reads return the preset 0x5A and the PROM always reads ready).
check prom-identified sh -c 'dmesg | grep -q "init_morla_spi_prom_module: Manufacturer 0x5a, Device ID 0x5a5a5a5a$"'
check proc-mtd sh -c 'grep "cpld_morla" /proc/mtd | sed "s/^mtd[0-9]*: //" > /tmp/mtd &&
  printf "%s\n" "00070000 00010000 \"cpld_morla upgrade image\"" \
    "00010000 00010000 \"cpld_morla upgrade image header\"" | cmp - /tmp/mtd'
check no-whole-device sh -c '! grep -q "\"cpld_morla\"" /proc/mtd'
check mtd-sysfs sh -c 'for d in /sys/class/mtd/mtd*; do
    case "$(cat $d/name 2>/dev/null)" in cpld_morla*) [ "$(cat $d/type)" = nor ] &&
      [ "$(cat $d/writesize)" = 1 ] || exit 1 ;; esac; done'
check mtd-read boardctl_mtd_guest read
check mtd-write boardctl_mtd_guest write
check mtd-write-last-byte sh -c '[ "$(devmem 0xFED40C0C 32)" = 0x00000056 ]'
check mtd-write-disable sh -c '[ "$(devmem 0xFED40C10 32)" = 0x04000000 ]'
check mtd-erase boardctl_mtd_guest erase
# The controller stops finishing commands: the write fails with EIO after
# two waits of 2501 polls, and the character device's write loop ends.
devmem 0xFED40C04 32 0
check mtd-write-fails boardctl_mtd_guest write-fails
devmem 0xFED40C04 32 0x8000
# The card line, shared with an e1000 NIC at 00:03.0 (GSI 11): the host
# preset card causes 0-2 and bit 26, the mask open and this RP active with
# link state 5, so each NIC interrupt queues a card event and the FP work
# calls the fast-switch callbacks with link 4 (the nibble with bit 0 clear).
check load-nic sh -c 'insmod /mod/e1000.ko && ip link set eth0 up && ip addr add 10.0.2.15/24 dev eth0'
check card-event boardctl_guest card-event
check callback sh -c 'for i in $(seq 50); do grep -qx "2 00000004 04000007 0" /proc/redundancy_stub && exit 0; usleep 200000; done; exit 1'
check hardirq-handover grep -qx '3 04000007 01000500 1' /proc/redundancy_stub
check lock-file-mode sh -c '[ "$(stat -c %a /tmp/sysctrl_i2c.lck)" = 600 ]'
check lock-delay boardctl_guest lock-delay
check lock-symlink boardctl_guest lock-symlink
check unload-waiting boardctl_guest unload-waiting
check reload-after-wait insmod /mod/boardctl.ko
# Without a card cause the NIC's interrupts are not the CPLD's.
check card-cause-gone devmem 0xFED40034 32 0
check no-event boardctl_guest no-event
check unload rmmod boardctl
check gone sh -c '! test -e /dev/cpld && ! test -e /proc/sys/cpld && ! test -e /sys/bus/platform/devices/cpld'
check mtd-gone sh -c '! grep -q cpld_morla /proc/mtd'
check unload-redundancy rmmod redundancy_stub
check reload-redundancy insmod /mod/redundancy_stub.ko
check minor-taken insmod /mod/minorhold.ko
check load-refused sh -c 'if insmod /mod/boardctl.ko 2>/tmp/insmod.err; then exit 1; fi; grep -q "resource busy" /tmp/insmod.err'
check refused-left-nothing sh -c '! grep -q "^boardctl " /proc/modules && ! test -e /dev/cpld && ! test -e /proc/sys/cpld && ! test -e /sys/bus/platform/devices/cpld && ! test -e /sys/bus/platform/drivers/cpld'
check reload sh -c 'rmmod minorhold && insmod /mod/boardctl.ko'
check mtd-reload sh -c '[ "$(grep -c "\"cpld_morla upgrade image" /proc/mtd)" = 2 ]'
