# Host side of tesselbus's guest suite (qemu-suite).  The window file starts
# at 0xFDFF0000, so the trust-anchor window's offset X is file offset
# 0x8000 + X.
preset() {
  win_write board 0x80F0 0x44332211   # chip 0x00F0: 11 22 33 44
  win_write board 0x8524 0xA5B6C7D8   # chip 0x0124: D8 C7 B6 A5
  win_write board 0x8800 0x0F1E2D3C   # chip 0xE100, under the faulting write
}

# The 16 bytes written at chip address 0xE000, at window offset 0x700.
check_write_landed() {
  win_expect board 0x8700 0x33221100 && win_expect board 0x8704 0x77665544 &&
    win_expect board 0x8708 0xBBAA9988 && win_expect board 0x870C 0xFFEEDDCC
}

# The write whose buffer faulted left chip 0xE100..0xE13F as it was.
check_fault_unwritten() {
  local off
  win_expect board 0x8800 0x0F1E2D3C || return 1
  for ((off = 0x8804; off < 0x8840; off += 4)); do
    win_expect board $off 0 || return 1
  done
}

# The reads changed nothing.
check_presets_kept() {
  win_expect board 0x80F0 0x44332211 && win_expect board 0x8524 0xA5B6C7D8
}
