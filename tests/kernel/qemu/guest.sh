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
	bad=$(dmesg | grep -E 'WARNING:|BUG:|Oops|general protection|Call Trace|kernel BUG|UBSAN|KASAN' | head -n 5)
	if [ -z "$bad" ]; then
		echo "GUEST-CHECK dmesg-clean PASS"
	else
		echo "GUEST-CHECK dmesg-clean FAIL $(echo "$bad" | head -n 1)"
		dmesg | tail -n 40
	fi
}
