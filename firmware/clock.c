#include "clock.h"

#include <avr/interrupt.h>
#include <util/atomic.h>

static volatile uint16_t milliseconds;

void clock_init(void) {
  /* Timer 0: CTC at 16 MHz / 64 / 250 = 1 kHz. Timer 1: free-running at the CPU clock. */
  TCCR0A = _BV(WGM01);
  OCR0A = 249;
  TCCR0B = _BV(CS01) | _BV(CS00);
  TIMSK0 = _BV(OCIE0A);
  TCCR1A = 0;
  TCCR1B = _BV(CS10);
}

ISR(TIMER0_COMPA_vect) { milliseconds++; }

uint16_t clock_ms(void) {
  uint16_t now;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { now = milliseconds; }
  return now;
}

struct clock_tick clock_ticks(void) {
  uint16_t ms;
  uint8_t count;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
    ms = milliseconds;
    count = TCNT0;
    /* A compare match not yet counted: the count has started its next millisecond. */
    if (TIFR0 & _BV(OCF0A)) {
      count = TCNT0;
      ms++;
    }
  }
  return (struct clock_tick){ms, count};
}

uint32_t clock_ticks_since(struct clock_tick then) {
  const struct clock_tick now = clock_ticks();
  return (uint32_t)(uint16_t)(now.ms - then.ms) * 250 + now.count - then.count;
}

void clock_wait_ms(uint16_t ms) {
  /* One more tick than asked: the first may come at once. Summed in 32 bits, so that a wait of
   * 0xFFFF ends: a 16-bit difference is always <= 0xFFFF. */
  uint16_t last = clock_ms();
  uint32_t waited = 0;
  while (waited <= ms) {
    const uint16_t now = clock_ms();
    waited += (uint16_t)(now - last);
    last = now;
  }
}
