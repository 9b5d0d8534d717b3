# The sample module in the real kernel: load with a parameter, its device,
# ioctls, sysfs and proc files, unload.
check load insmod /mod/uksample.ko level=5
check device-node test -c /dev/uksample
check ioctl-echo uksample_guest echo 37 42
# Deliberately wrong expectation: this check must fail (the harness catches it).
check ioctl-wrong-result uksample_guest echo 37 43
check ioctl-timer uksample_guest timer
check ioctl-copy uksample_guest copy
check ioctl-protected-pages uksample_guest protected
check sysfs-writes uksample_guest sysfs-writes
check sysfs-version grep -qx 1.0 /sys/bus/platform/devices/uksample/version
check param grep -qx 5 /sys/module/uksample/parameters/level
check proc grep -qx 'level 5' /proc/uksample
# Unloading with the device open: delete_module refuses with EWOULDBLOCK.
check unload-while-open sh -c 'exec 3</dev/uksample; ! rmmod uksample 2>/tmp/rmmod.err && grep -q "Resource temporarily unavailable" /tmp/rmmod.err'
check unload rmmod uksample
check gone sh -c '! test -e /dev/uksample && ! test -e /proc/uksample'
# The number parsers: the table ukparse prints must be the one the stand-in
# is checked against (on a difference the table goes to the console, one
# "UKPARSE " line each, so the expected file can be taken from there).
check parse-load insmod /mod/ukparse.ko
check parse-table sh -c 'cmp -s /proc/ukparse /bin/parse_expected.txt || { sed "s/^/UKPARSE /" /proc/ukparse > /dev/console; false; }'
check parse-unload rmmod ukparse
