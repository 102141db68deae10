/* The chip's serial programming on the header's pins: D13 (PB5) its SCK, D11 (PB3) its MOSI,
 * D12 (PB4) its MISO, D10 (PB2) its RST, active high. Every phase is timed here, on timer 1. */
#ifndef CHIP_H
#define CHIP_H

#include <stdint.h>

/* The fewest CPU cycles a phase may have: what the bit loop itself takes. */
#define SHORTEST_PHASE_CYCLES 16
/* The chip's write limit and the grace after it, in CPU cycles at 16 MHz. */
#define POLL_LIMIT_CYCLES 80000UL  /* 5 ms */
#define POLL_GRACE_END_CYCLES 400000UL /* 25 ms */

/* The lines let go: RST low (the pull-down holds it), SCK and MOSI not driven. */
void chip_release_lines(void);
/* The job's way in, then Programming Enable. */
void chip_enter(uint8_t entry_kind, uint16_t phase_cycles);
void chip_leave(uint8_t release_order);
uint8_t chip_entered(void);

void chip_instruction(uint8_t first, uint8_t second, uint8_t third);
uint8_t chip_read(uint8_t memory, uint16_t address);

/* Writes one byte and polls it. 0 when it took within the limit; else WRITE_LATE or
 * WRITE_STILL_BUSY, with *us the time from the write to the answer that decided. */
uint8_t chip_write(uint8_t memory, uint16_t address, uint8_t data, uint16_t* us);

#endif
