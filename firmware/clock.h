/* Time on the board: a millisecond count from timer 0, and timer 1 counting CPU cycles for the
 * chip's clock phases and its polls. */
#ifndef CLOCK_H
#define CLOCK_H

#include <stdint.h>

void clock_init(void);
uint16_t clock_ms(void);
/* Time in 4 us ticks (timer 0's count within its millisecond), for waits that span frames. */
uint32_t clock_ticks(void);
static inline uint16_t clock_cycles(void);
/* At least ms milliseconds, at most one more. */
void clock_wait_ms(uint16_t ms);

#include <avr/io.h>
static inline uint16_t clock_cycles(void) { return TCNT1; }

#endif
