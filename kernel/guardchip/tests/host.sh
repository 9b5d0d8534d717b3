# Host side of guardchip's guest suite (qemu-suite): the version registers
# before the boot, and that the driver only read them.
preset() {
  win_write board 0x9000 0x20241231
  win_write board 0x9004 0x0102A0FF
}

check_registers_kept() {
  win_expect board 0x9000 0x20241231 && win_expect board 0x9004 0x0102A0FF
}
