/* The chips the bridge programs, as the firmware needs them: each one's instruction format, the
 * sizes its blocks are held to, its ways in and its poll limit. The figures are base/ChipTable.h's
 * (and docs/chips.md's, with their datasheet pages); tests/bridge/bridge_chips_test.cpp holds the
 * two tables to each other, so that neither changes alone. Plain C, read by that test too. A chip
 * is named in Enter by its index here, the order of ChipTable.h's table. */
#ifndef BRIDGE_CHIPS_H
#define BRIDGE_CHIPS_H

#include <stdint.h>

enum chip_id { CHIP_S8252 = 0, CHIP_S51 = 1, CHIP_S52 = 2, CHIP_S53 = 3, CHIP_COUNT = 4 };

enum chip_format {
  /* Three bytes, A12..A8 above a 3-bit opcode; EEPROM instructions 00aaa101 and 00aaa110. */
  FORMAT_HIGH_ADDRESS_IN_OPCODE = 0,
  /* Three bytes, A12..A8 and A13 above a 2-bit opcode (read 01, write 10); no EEPROM. */
  FORMAT_SIX_HIGH_BITS = 1,
  /* Four bytes: opcode, high address, low address, data; Programming Enable answers in byte 4;
   * signature, Read Lock Bits, lock modes by number, pages of 256. */
  FORMAT_OPCODE_THEN_ADDRESS = 2
};

enum chip_pin { PIN_RESET = 0, PIN_CLOCK = 1, PIN_DATA = 2 };

struct bridge_entry_step {
  uint8_t pin, high, wait_ms;
};

struct bridge_entry {
  uint8_t count;
  struct bridge_entry_step steps[3];
};

struct bridge_chip {
  uint8_t format;
  uint8_t address_bits; /* the code address bits an instruction carries */
  uint16_t code_bytes, data_bytes;
  uint8_t has_pages;    /* pages of PAGE_BYTES */
  uint16_t poll_limit_us;
  struct bridge_entry entries[3]; /* by entry kind: erase, program, image */
};

/* The AT89S8252's ways in, each job's own order of the lines (base/ChipDescription.h), and the
 * order every other chip takes: SCK low before RST rises (docs/chips.md, "Entry sequence"). */
#define BRIDGE_S8252_ENTRIES                                                       \
  {{2, {{PIN_CLOCK, 0, 10}, {PIN_RESET, 1, 100}}},                                 \
   {2, {{PIN_CLOCK, 1, 100}, {PIN_RESET, 1, 100}}},                                \
   {2, {{PIN_RESET, 1, 100}, {PIN_DATA, 0, 100}}}}
#define BRIDGE_SCK_LOW_ENTRIES                                                     \
  {{2, {{PIN_CLOCK, 0, 10}, {PIN_RESET, 1, 100}}},                                 \
   {2, {{PIN_CLOCK, 0, 10}, {PIN_RESET, 1, 100}}},                                 \
   {3, {{PIN_CLOCK, 0, 10}, {PIN_RESET, 1, 100}, {PIN_DATA, 0, 100}}}}

#define BRIDGE_CHIP_TABLE                                                                          \
  {                                                                                                \
    {FORMAT_HIGH_ADDRESS_IN_OPCODE, 13, 8192, 2048, 0, 5000, BRIDGE_S8252_ENTRIES},                \
    {FORMAT_OPCODE_THEN_ADDRESS, 12, 4096, 0, 1, 1000, BRIDGE_SCK_LOW_ENTRIES},                    \
    {FORMAT_OPCODE_THEN_ADDRESS, 13, 8192, 0, 1, 1000, BRIDGE_SCK_LOW_ENTRIES},                    \
    {FORMAT_SIX_HIGH_BITS, 14, 12288, 0, 0, 10000, BRIDGE_SCK_LOW_ENTRIES},                        \
  }

#endif
