# Helpers for guest test scripts (busybox sh).

# check NAME COMMAND [ARG...]: runs the command and reports NAME as PASS when it
# exits 0, FAIL (with the status and the last line of its output) otherwise.
check() {
	name=$1
	shift
	out=$("$@" 2>&1)
	rc=$?
	if [ $rc -eq 0 ]; then
		echo "GUEST-CHECK $name PASS"
	else
		last=$(echo "$out" | tail -n 1)
		echo "GUEST-CHECK $name FAIL status $rc: $last"
	fi
	return $rc
}

# The kernel log holds no warning, oops or BUG: line.
check_dmesg_clean() {
	# SLUB's reports ("BUG kmalloc-64 (...): Redzone overwritten") too.
	bad=$(dmesg | grep -E 'WARNING:|BUG:|BUG [a-z]|Oops|general protection|Call Trace|kernel BUG|UBSAN|KASAN|[Pp]oison overwritten|[Rr]edzone overwritten|[Pp]adding overwritten' | head -n 5)
	if [ -z "$bad" ]; then
		echo "GUEST-CHECK dmesg-clean PASS"
	else
		echo "GUEST-CHECK dmesg-clean FAIL $(echo "$bad" | head -n 1)"
		dmesg | tail -n 40
	fi
}

# Board windows (run-guest --window): each is an ivshmem-plain device (PCI
# 1af4:1110) whose 64-bit BAR 2 is the host file.  map_board_windows moves
# every BAR 2 listed in /etc/board-windows to the physical address the
# board's drivers use and turns on memory decoding; suites run it before
# they load a module that maps a window.
map_board_windows() {
	local dev phys size
	[ -s /etc/board-windows ] || { echo "no board windows"; return 1; }
	while read -r dev phys size; do
		map_board_window "$dev" "$phys" "$size" || return 1
	done < /etc/board-windows
}

# map_board_window PCI-ADDRESS PHYS SIZE
map_board_window() {
	local cfg id cmd low high
	cfg=/sys/bus/pci/devices/$1/config
	[ -f "$cfg" ] || { echo "$1: no such PCI device"; return 1; }
	id=$(pci_config_read "$cfg" 0 4)
	[ "$id" = $((0x11101af4)) ] || { echo "$1: not an ivshmem device ($id)"; return 1; }
	cmd=$(pci_config_read "$cfg" 4 2)
	pci_config_write "$cfg" 4 2 $((cmd & ~2))
	pci_config_write "$cfg" 24 4 $(($2 & 0xffffffff))
	pci_config_write "$cfg" 28 4 $(($2 >> 32))
	pci_config_write "$cfg" 4 2 $((cmd | 2))
	low=$(pci_config_read "$cfg" 24 4)
	high=$(pci_config_read "$cfg" 28 4)
	[ $(((high << 32) | (low & ~15))) = $(($2)) ] ||
		{ echo "$1: BAR 2 reads $high:$low after moving it to $2"; return 1; }
}

# pci_config_read FILE OFFSET WIDTH: the little-endian value, in decimal.
pci_config_read() {
	dd if="$1" bs="$3" skip=$(($2 / $3)) count=1 2>/dev/null | od -An -tu"$3" | tr -d ' '
}

# pci_config_write FILE OFFSET WIDTH VALUE: one aligned write of WIDTH bytes.
pci_config_write() {
	local bytes i
	bytes="" i=0
	while [ $i -lt "$3" ]; do
		bytes="$bytes\\$(printf %03o $((($4 >> (8 * i)) & 255)))"
		i=$((i + 1))
	done
	printf "$bytes" | dd of="$1" bs="$3" seek=$(($2 / $3)) count=1 conv=notrunc 2>/dev/null
}
