// The library's buffers of boot information: one copy per process, written
// by every read of the boot loader's files.
#include "vouch.h"

extern "C" {
char read_buffer[8192];
unsigned char pkg_image_env[2500];
unsigned char rom_image_env[2500];
char rom_image_ver[256];
char ml_image_ver[33];
char ml_hash[33];
char hw_anchor_ver[33];
char bootloader_info[64] = "Bootloader Version Description";
char microloader_info[64] = "Microloader Version Description";
code_sign_info cs_info_ptr;
}
