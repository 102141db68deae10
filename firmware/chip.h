/* The chip's serial programming on the header's pins: D13 (PB5) its SCK, D11 (PB3) its MOSI,
 * D12 (PB4) its MISO, D10 (PB2) its RST, active high. Every phase is timed here, on timer 1. The
 * chip is the one Enter named (bridge_chips.h): its instructions in its own format. */
#ifndef CHIP_H
#define CHIP_H

#include <stdint.h>

#include "bridge_chips.h"

/* The fewest CPU cycles a phase may have: one turn of its wait and the bit loop's own 6 (chip.c).
 * 0.625 us, under the AT89S51/52's 8 periods of a 12 MHz crystal (0.67 us), whose phases the host
 * asks as 12 cycles; the AT89S8252's 24 periods are never asked below 18. */
#define SHORTEST_PHASE_CYCLES 10
/* The grace after a chip's poll limit, in CPU cycles at 16 MHz: 20 ms. */
#define POLL_GRACE_CYCLES 320000UL

/* The lines let go: RST low (the pull-down holds it), SCK and MOSI not driven. */
void chip_release_lines(void);
/* The job's way in on this chip, then Programming Enable: what MISO held in its last byte. */
uint8_t chip_enter(uint8_t chip, uint8_t entry_kind, uint16_t phase_cycles);
void chip_leave(uint8_t release_order);
uint8_t chip_entered(void);
/* The chip entered last. */
const struct bridge_chip* chip_now(void);

void chip_erase(void);
/* Write Lock Bits with this second byte; 0 when it is not one of the chip's lock instructions
 * (any other byte after AC is another instruction, Chip Erase among them). */
uint8_t chip_lock(uint8_t second);
/* 1 when count bytes (or the one byte of a signature or the lock bits) from address lie inside
 * this memory of the chip: a block past the end would otherwise wrap round in its address bits. */
uint8_t chip_inside(uint8_t memory, uint16_t address, uint8_t count);
uint8_t chip_read(uint8_t memory, uint16_t address);

/* Writes one byte and polls it. 0 when it took within the limit; else WRITE_LATE or
 * WRITE_STILL_BUSY, with *us the time from the write to the answer that decided. */
uint8_t chip_write(uint8_t memory, uint16_t address, uint8_t data, uint16_t* us);

/* Page mode: the page of this high address byte shifted in whole, then the wait (0.1 ms) held
 * before the chip's next instruction; and the page read out whole. */
void chip_page_write(uint8_t high, const uint8_t* bytes, uint16_t wait_tenths);
void chip_page_read(uint8_t high, uint8_t* bytes);

#endif
