# Host side of boardctl's guest suite (qemu-suite): the CPLD window's preset
# before the boot, and what the guest left in its registers.
constants=$(dirname "${BASH_SOURCE[0]}")/../cpld_constants.h
cookie_signature=$(sed -n 's/^#define CPLD_COOKIE_SIGNATURE \(0x[0-9A-Fa-f]*\)U$/\1/p' "$constants")

preset() {
  win_write cpld 0x80 0x05000012   # cp_board_type: RP, subtype 82
  win_write cpld 0x84 0x01120304   # cp_version
  win_write cpld 0x10 0xFF         # cp_reset_control, CP_READY set
  win_write cpld 0xC04 0x8000      # SPI controller status: done
  win_write cpld 0xC0C 0x5A        # SPI data: what every read returns
  win_write cpld 0x34 0x04000007   # rp_cardint_status: causes 0-2, card bit 26
  win_write cpld 0x38 0            # rp_cardint_mask: open
  win_write cpld 0x3C 0x01000500   # rp_dhraint_status: this RP active, link state 5
}

# The card handler put the mask back after each interrupt.
check_card_mask_restored() {
  win_expect cpld 0x38 0
}

# The cookie boardctl_guest set (valid, type 3, value 0x5A), which the
# second set left alone.
check_cookie_word() {
  win_expect cpld 0x08 $((0x80000000 | (3 << 28) | (cookie_signature << 8) | 0x5A))
}

# LED on 0x1B, then off 0x01: bits 1, 8 and 31.
check_rp_led_word() {
  win_expect cpld 0x20 0x80000102
}

# The reboot notifier deasserted CP_READY at power-off and kept the rest.
check_ready_cleared() {
  win_expect cpld 0x10 0xFE
}

# Nothing wrote the identity register.
check_identity_kept() {
  win_expect cpld 0x80 0x05000012
}
