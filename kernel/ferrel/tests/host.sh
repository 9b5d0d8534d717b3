# Host side of ferrel's guest suite (qemu-suite): before the boot, the keys
# and the peer's sealed frames (the independent OpenSSL reference chooses
# and seals them); after power-off, the sealed payloads the guest printed
# on its console, opened by the same reference.
dir=$(dirname "$results")
tool=$dir/ferrel_ref_tool
data=$dir/qemu-ferrel.data
console=$results.console

preset() {
  "$tool" prepare "$data"
}

# Datagrams of 0 to 1368 bytes (1368 fills the reduced MTU of 1396).
check_sealed_opens() {
  "$tool" check "$data" "$console" mode1 keys1 7
}

# The active route processor seals with the previous keys for a second
# after a key change, then with the new ones.
check_rollover_previous_keys() {
  "$tool" check "$data" "$console" early keys1 2
}

check_rollover_new_keys() {
  "$tool" check "$data" "$console" late keys2 2
}
