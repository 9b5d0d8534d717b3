// Where each member of a MACsec record lies in its table entry: {width, start
// bit}, in member order.
#pragma once

#include "macsec_table.h"

namespace merrow {

// Gives packFields and unpackFields the bit position of each record member. Entries are matched to
// members by position alone, so reordering or inserting one shifts the meaning of those after it.
// This filter layout uses bits 0 to 84, which is why its specs move 6 words.
inline constexpr Field kCtlfLayout[] = {{32, 0}, {16, 32}, {16, 48}, {16, 64}, {4, 80}, {1, 84}};

// The fields run without gaps to bit 311, inside the 20 words (320 bits) its spec moves; the last
// 8 bits are written as 0.
inline constexpr Field kIngressPreClassLayout[] = {
    {32, 0},   {32, 32},  {8, 64},   {8, 72},   {16, 80},  {32, 96},  {8, 128}, {24, 136},
    {32, 160}, {16, 192}, {32, 208}, {16, 240}, {1, 256},  {2, 257},  {6, 259}, {8, 265},
    {2, 273},  {5, 275},  {3, 280},  {1, 283},  {6, 284},  {6, 290},  {1, 296}, {5, 297},
    {1, 302},  {2, 303},  {1, 305},  {1, 306},  {4, 307},  {1, 311}};

// The 32-bit member at bit 67 is not word-aligned and spreads over data words 4 to 6.
inline constexpr Field kIngressSCLayout[] = {{32, 0}, {32, 32}, {2, 64},  {1, 66},   {32, 67},
                                             {1, 99}, {1, 100}, {1, 101}, {25, 102}, {1, 127}};

inline constexpr Field kIngressSALayout[] = {{32, 0}, {32, 32}, {32, 64}, {1, 96},
                                             {1, 97}, {1, 98},  {28, 99}, {1, 127}};

inline constexpr Field kIngressSAKeyLayout[] = {{32, 0},   {32, 32},  {32, 64},
                                                {32, 96},  {32, 128}, {32, 160},
                                                {32, 192}, {32, 224}, {2, 256}};

// Fills exactly 128 bits, the 8 words of its spec.
inline constexpr Field kIngressPostClassLayout[] = {
    {8, 0},  {8, 8},  {8, 16}, {8, 24}, {16, 32}, {1, 48},  {12, 49}, {3, 61},  {1, 64},  {5, 65},
    {1, 70}, {4, 71}, {6, 75}, {2, 81}, {6, 83},  {2, 89},  {6, 91},  {2, 97},  {6, 99},  {2, 105},
    {2, 107}, {4, 109}, {2, 113}, {2, 115}, {2, 117}, {2, 119}, {1, 121}, {1, 122}, {4, 123},
    {1, 127}};

}  // namespace merrow
