#include "chip.h"

#include <avr/io.h>

#include "bridge_protocol.h"
#include "clock.h"

#define SCK_BIT PB5
#define MOSI_BIT PB3
#define MISO_BIT PB4
#define RST_BIT PB2

/* The waits of each job's way in, as the serial port's jobs take them. */
#define ERASE_CLOCK_SETTLE_MS 10
#define ENTRY_SETTLE_MS 100

static uint8_t entered;

static void set_line(uint8_t bit, uint8_t high) {
  if (high) {
    PORTB |= _BV(bit);
  } else {
    PORTB &= (uint8_t)~_BV(bit);
  }
}

/* The last rising edge of the last byte shifted: a write's poll counts from it. */
static uint16_t edge_at;

void chip_release_lines(void) {
  set_line(RST_BIT, 0);
  DDRB |= _BV(RST_BIT);
  DDRB &= (uint8_t)~(_BV(SCK_BIT) | _BV(MOSI_BIT) | _BV(MISO_BIT));
  PORTB &= (uint8_t)~(_BV(SCK_BIT) | _BV(MOSI_BIT));
  /* MISO's pull-up: an input left open would float and read as noise; with it an open MISO
   * reads FF, as a serial port's CTS does, and the host's warning about an all-FF read holds. */
  PORTB |= _BV(MISO_BIT);
  entered = 0;
}

uint8_t chip_entered(void) { return entered; }

/* A counted wait of 4 cycles a turn, n >= 1. */
static inline void spin(uint16_t n) { __asm__ volatile("1: sbiw %0,1\n\tbrne 1b" : "=w"(n) : "0"(n)); }

/* The turns of spin() that make a phase. Counted from the code avr-gcc makes of shift() below,
 * a phase is 4 cycles a turn and, around the wait, 10 more with the clock low (the edge, the
 * data level, reading MISO) and 6 with it high (the edge, the loop): at least
 * PHASE_OWN_CYCLES, so a phase is never shorter than asked; an interrupt only lengthens it. The
 * emulated board's tests measure every phase against the chip's minimum. */
#define PHASE_OWN_CYCLES 6
static uint16_t phase_turns = 39; /* 0.01 ms, the serial path's phase, until the host gives one */

/* One byte, MSB first: per bit the data level with the clock low, a phase, the chip's answer
 * read before the rising edge (it changed after the falling one), the clock high, a phase. The
 * pins are constants, so each change is a single instruction. */
static uint8_t shift(uint8_t out) {
  uint8_t in = 0;
  const uint16_t turns = phase_turns;
  for (uint8_t bit = 0; bit < 8; bit++) {
    PORTB &= (uint8_t)~_BV(SCK_BIT);
    if (out & 0x80) {
      PORTB |= _BV(MOSI_BIT);
    } else {
      PORTB &= (uint8_t)~_BV(MOSI_BIT);
    }
    spin(turns);
    in = (uint8_t)(in << 1);
    if (PINB & _BV(MISO_BIT)) in |= 1;
    PORTB |= _BV(SCK_BIT);
    spin(turns);
    out = (uint8_t)(out << 1);
  }
  edge_at = clock_cycles();
  return in;
}

void chip_instruction(uint8_t first, uint8_t second, uint8_t third) {
  shift(first);
  shift(second);
  shift(third);
}

void chip_enter(uint8_t entry_kind, uint16_t phase_cycles) {
  const uint16_t phase = phase_cycles < SHORTEST_PHASE_CYCLES ? SHORTEST_PHASE_CYCLES : phase_cycles;
  phase_turns = (uint16_t)((phase - PHASE_OWN_CYCLES + 3) / 4);
  /* From the lines let go: reset low, clock low, data high (the serial port's idle line). */
  set_line(RST_BIT, 0);
  set_line(SCK_BIT, 0);
  set_line(MOSI_BIT, 1);
  DDRB |= _BV(RST_BIT) | _BV(SCK_BIT) | _BV(MOSI_BIT);
  entered = 1;
  switch (entry_kind) {
    case ENTRY_ERASE:
      clock_wait_ms(ERASE_CLOCK_SETTLE_MS);
      set_line(RST_BIT, 1);
      clock_wait_ms(ENTRY_SETTLE_MS);
      break;
    case ENTRY_IMAGE:
      set_line(RST_BIT, 1);
      clock_wait_ms(ENTRY_SETTLE_MS);
      set_line(MOSI_BIT, 0);
      clock_wait_ms(ENTRY_SETTLE_MS);
      break;
    default:
      set_line(SCK_BIT, 1);
      clock_wait_ms(ENTRY_SETTLE_MS);
      set_line(RST_BIT, 1);
      clock_wait_ms(ENTRY_SETTLE_MS);
      break;
  }
  chip_instruction(0xAC, 0x53, 0x00);
}

void chip_leave(uint8_t release_order) {
  if (!entered) return;
  if (release_order == RELEASE_ERASE) {
    set_line(SCK_BIT, 0);
    set_line(RST_BIT, 0);
    set_line(MOSI_BIT, 1);
  } else {
    set_line(MOSI_BIT, 1);
    set_line(RST_BIT, 0);
    set_line(SCK_BIT, 0);
  }
  chip_release_lines();
}

static uint8_t read_high(uint8_t memory, uint16_t address) {
  const uint8_t high = (uint8_t)(address >> 8);
  return memory == MEMORY_DATA ? (uint8_t)(((high & 0x07) << 3) | 0x05) : (uint8_t)(((high & 0x1F) << 3) | 0x01);
}

uint8_t chip_read(uint8_t memory, uint16_t address) {
  shift(read_high(memory, address));
  shift((uint8_t)address);
  return shift(0);
}

uint8_t chip_write(uint8_t memory, uint16_t address, uint8_t data, uint16_t* us) {
  const uint8_t high = (uint8_t)(address >> 8);
  const uint8_t first =
      memory == MEMORY_DATA ? (uint8_t)(((high & 0x07) << 3) | 0x06) : (uint8_t)(((high & 0x1F) << 3) | 0x02);
  chip_instruction(first, (uint8_t)address, data);
  /* DATA polling: the byte read back has its MSB complemented until the write has ended. Time
   * runs from the write's last clock edge, summed from timer 1 at each answer (a read is far
   * shorter than the timer's 4 ms turn). */
  uint32_t elapsed = 0;
  uint16_t last = edge_at;
  for (;;) {
    const uint8_t answer = chip_read(memory, address);
    const uint16_t now = clock_cycles();
    elapsed += (uint16_t)(now - last);
    last = now;
    const uint8_t done = ((answer ^ data) & 0x80) == 0;
    *us = (uint16_t)(elapsed / 16);
    if (done) return elapsed <= POLL_LIMIT_CYCLES ? 0 : WRITE_LATE;
    if (elapsed >= POLL_GRACE_END_CYCLES) return WRITE_STILL_BUSY;
  }
}
