# wirelet in the real kernel, with the dual-stack stub.
check load-needs-stub sh -c '! insmod /mod/wirelet.ko 2>/dev/null && dmesg | grep -q "wirelet: Unknown symbol inet_dualstack_handler"'
check load-stub insmod /mod/dualstack_stub.ko
check load insmod /mod/wirelet.ko
d=/sys/class/net/wirelet
device() {
	for f in flags mtu tx_queue_len type address broadcast; do echo "$f=$(cat $d/$f)"; done | tr '\n' ' ' |
		grep -qx 'flags=0x1082 mtu=1500 tx_queue_len=1000 type=1 address=00:00:00:00:00:00 broadcast=ff:ff:ff:ff:ff:ff '
}
check device device
check ip-link sh -c 'ip link show wirelet | grep -q "BROADCAST,MULTICAST,NOARP" && ip link show wirelet | grep -q "link/ether 00:00:00:00:00:00 brd ff:ff:ff:ff:ff:ff"'
# No IPv6 chatter of the device's own: no link-local address, no solicitations.
echo 1 > /proc/sys/net/ipv6/conf/wirelet/addr_gen_mode
echo 0 > /proc/sys/net/ipv6/conf/wirelet/router_solicitations
ip link set lo up
ip link set wirelet up
ip addr add 10.7.0.1/24 dev wirelet
ip -6 addr add fd00:7::1/128 dev lo
check no-queue sh -c 'ip link show wirelet | grep -q "qdisc noqueue"'
check transmit wirelet_guest tx 10.7.0.2 5000 routed-through-wirelet
echo "result 1" > /proc/dualstack_stub
check transmit-refused wirelet_guest tx 10.7.0.2 5000 nobody-takes-this refused
echo "result 0" > /proc/dualstack_stub
check inject-ipv4 wirelet_guest inject4 6000 hello-over-ipv4
check inject-ipv6 wirelet_guest inject6 6001 hello-over-ipv6
check inject-clone wirelet_guest inject4 6002 a-clone-of-it clone
ip link set wirelet down
check unload sh -c 'rmmod wirelet && rmmod dualstack_stub'
check gone sh -c '! test -e /sys/class/net/wirelet && ! test -e /proc/dualstack_stub'
