# Host side of cagectl's guest suite (qemu-suite): the port status register
# before the boot, and that the driver only read it.
preset() {
  win_write board 0x5004 0x22
}

check_status_kept() {
  win_expect board 0x5004 0x22
}
