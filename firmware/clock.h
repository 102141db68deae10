/* Time on the board: a millisecond count from timer 0, and timer 1 counting CPU cycles for the
 * chip's clock phases and its polls. */
#ifndef CLOCK_H
#define CLOCK_H

#include <stdint.h>

void clock_init(void);
uint16_t clock_ms(void);
/* A moment to 4 us (timer 0's count within its millisecond), for waits that span frames, and
 * the 4 us ticks since one (up to 65 s). */
struct clock_tick {
  uint16_t ms;
  uint8_t count;
};
struct clock_tick clock_ticks(void);
uint32_t clock_ticks_since(struct clock_tick then);
static inline uint16_t clock_cycles(void);
/* At least ms milliseconds, at most one more. */
void clock_wait_ms(uint16_t ms);

#include <avr/io.h>
static inline uint16_t clock_cycles(void) { return TCNT1; }

#endif
