# Board window files on the host side of a guest suite (bash; sourced by
# qemu-suite for the suite's host script).  A window is named in
# add_qemu_suite (WINDOWS NAME:PHYS:SIZE); its file holds the window's
# registers as the guest sees them, 32-bit little-endian words.

declare -A WIN_FILE=() WIN_PHYS=() WIN_SIZE=()
WIN_NAMES=()

# win_define NAME:FILE:PHYS:SIZE
win_define() {
  local spec=$1 name rest
  name=${spec%%:*}
  rest=${spec#*:}
  WIN_SIZE[$name]=${rest##*:}
  rest=${rest%:*}
  WIN_PHYS[$name]=${rest##*:}
  WIN_FILE[$name]=${rest%:*}
  WIN_NAMES+=("$name")
}

win_file() {
  [ -n "${WIN_FILE[$1]:-}" ] || { echo "no window named '$1'" >&2; return 1; }
  echo "${WIN_FILE[$1]}"
}

# win_create NAME: the file afresh, all zeros.
win_create() {
  local f
  f=$(win_file "$1") || return 1
  rm -f "$f"
  truncate -s "$((WIN_SIZE[$1]))" "$f"
}

# win_read NAME OFFSET: the 32-bit register as 0x%08X.
win_read() {
  local f v
  f=$(win_file "$1") || return 1
  (($2 >= 0 && $2 + 4 <= WIN_SIZE[$1])) || { echo "offset $2 is outside window $1" >&2; return 1; }
  v=$(od -An -tu4 -j "$(($2))" -N4 "$f" | tr -d ' ')
  printf '0x%08X\n' "$v"
}

# win_write NAME OFFSET VALUE
win_write() {
  local f v=$(($3)) i bytes=""
  f=$(win_file "$1") || return 1
  (($2 >= 0 && $2 + 4 <= WIN_SIZE[$1])) || { echo "offset $2 is outside window $1" >&2; return 1; }
  for i in 0 1 2 3; do
    bytes+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255)))
  done
  printf "$bytes" | dd of="$f" bs=1 seek="$(($2))" count=4 conv=notrunc status=none
}

# win_expect NAME OFFSET VALUE: 0 when the register holds VALUE, else a
# line saying what it holds.
win_expect() {
  local got want
  got=$(win_read "$1" "$2") || return 1
  want=$(printf '0x%08X' "$(($3))")
  [ "$got" = "$want" ] && return 0
  printf '%s register 0x%X holds %s, expected %s\n' "$1" "$(($2))" "$got" "$want"
  return 1
}
