# Host side of powerfeed's guest suite (qemu-suite): the power status
# register before the boot, and that the driver only read it.
preset() {
  win_write board 0x4004 0x00C3005A
}

check_status_kept() {
  win_expect board 0x4004 0x00C3005A
}
