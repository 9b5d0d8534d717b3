# The sample module in the real kernel: load with a parameter, its device,
# ioctls, sysfs and proc files, unload.
check load insmod /mod/uksample.ko level=5
check device-node test -c /dev/uksample
check ioctl-echo uksample_guest echo 37 42
# Deliberately wrong expectation: this check must fail (the harness catches it).
check ioctl-wrong-result uksample_guest echo 37 43
check ioctl-timer uksample_guest timer
check ioctl-copy uksample_guest copy
check sysfs-version grep -qx 1.0 /sys/bus/platform/devices/uksample/version
check param grep -qx 5 /sys/module/uksample/parameters/level
check proc grep -qx 'level 5' /proc/uksample
check unload rmmod uksample
check gone sh -c '! test -e /dev/uksample && ! test -e /proc/uksample'
