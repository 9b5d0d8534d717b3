# ferrel in the real kernel: a tunnel from 192.0.2.1 (veth0) to 192.0.2.2
# (veth1 in namespace "peer"), ha_net0 at 10.9.0.1 with peer 10.9.0.2.
# The host chose the keys and sealed the peer's frames (/etc/ferrel.data);
# the sealed payloads the peer receives are printed on the console for the
# host checks (printed at the end: the check lines keep what a command
# prints).
IP=/usr/sbin/ip
G=ferrel_guest
D=/etc/ferrel.data
P=/proc/ferrel
S=/sys/class/net/ha_net0
# Kernel messages stay off the console: the sealed payloads are long lines.
dmesg -n 1

check load-veth insmod /mod/veth.ko
check load insmod /mod/ferrel.ko
check crypto-built-in sh -c 'for a in "cbc(aes)" "hmac(sha256)"; do
	awk -v a="$a" "/^name/ { n = \$3 } /^module/ && n == a && \$3 == \"kernel\" { f = 1 } END { exit !f }" /proc/crypto || exit 1
done'
check device-node sh -c 'test -c /dev/ferrel && test "$(stat -c %a /dev/ferrel)" = 600 &&
	test -e /sys/class/ferrel_cl/ferrel && test "$(cat /sys/class/ferrel_cl/ferrel/dev | cut -d: -f2)" = 0'
proc_texts() {
	printf 'Tun Local IP:  \nTun Remote IP:  \nTun Next Device:  \nfips_mode: FALSE ready: FALSE\n' > /tmp/want
	cat $P/tun_local_ip $P/tun_remote_ip $P/tun_next_dev $P/fips_kova | diff /tmp/want -
}
check proc-files proc_texts
ha_net0() {
	for f in mtu flags type addr_assign_type; do echo "$f=$(cat $S/$f)"; done | tr '\n' ' ' |
		grep -qx 'mtu=1476 flags=0x90 type=1 addr_assign_type=1 ' || return 1
	# A unicast, locally administered address.
	case "$(cut -c2 $S/address)" in 2|6|a|e) ;; *) return 1 ;; esac
}
check ha-net0 ha_net0

mkdir -p /var && ln -s /run /var/run
setup() {
	$IP link set lo up &&
	$IP netns add peer &&
	$IP link add veth0 type veth peer name veth1 &&
	$IP link set veth1 netns peer &&
	$IP addr add 192.0.2.1/24 dev veth0 && $IP link set veth0 up &&
	$IP -n peer link set lo up &&
	$IP -n peer addr add 192.0.2.2/24 dev veth1 && $IP -n peer link set veth1 up &&
	printf 192.0.2.1 > $P/tun_local_ip && printf 192.0.2.2 > $P/tun_remote_ip &&
	printf veth0 > $P/tun_next_dev &&
	echo 1 > /proc/sys/net/ipv6/conf/ha_net0/disable_ipv6 &&
	$IP link set ha_net0 up &&
	$IP addr add 10.9.0.1 peer 10.9.0.2/32 dev ha_net0
}
check setup setup
check proc-written sh -c 'grep -qx "Tun Next Device: veth0 " '$P'/tun_next_dev'

# Plain frames.
check plain-out $G plain-out
check plain-in $G plain-in
check own-namespace $G own-namespace
check not-local $G not-local
check stats-plain sh -c 'test "$(cat '$S'/statistics/tx_packets) $(cat '$S'/statistics/rx_packets)" = "1 2" &&
	test "$(cat '$S'/statistics/rx_dropped) $(cat '$S'/statistics/tx_dropped)" = "0 0"'

# Sealed, with the host's keys; this route processor is the active one.
check chassis $G chassis 1 1
check keys $G keys $D keys1
check mode-1 sh -c '$0 mode 1 && '$IP' link show ha_net0 | grep -q "mtu 1396" &&
	grep -qx "fips_mode: TRUE ready: TRUE" '$P'/fips_kova' $G
sealed=/tmp/ferrel-sealed
check sealed-out sh -c '$0 sealed-out mode1 0 1 12 13 100 1000 1368 >> '$sealed $G
check sealed-in $G sealed-in $D
check rollover sh -c '$0 rollover '$D' >> '$sealed $G

# The next device goes away at once; frames then count tx_dropped.
check next-dev-gone timeout 20 $IP link del veth0
check tx-dropped $G tx-dropped
check no-cap $G no-cap

$IP link set ha_net0 down
check unload sh -c 'rmmod ferrel && ! test -e /dev/ferrel && ! test -e '$P' && ! test -e '$S' &&
	! test -e /sys/class/ferrel_cl'
check reload sh -c 'insmod /mod/ferrel.ko && test -c /dev/ferrel && rmmod ferrel'
cat $sealed
