#include "chip.h"

#include <avr/io.h>

#include "bridge_protocol.h"
#include "clock.h"

#define SCK_BIT PB5
#define MOSI_BIT PB3
#define MISO_BIT PB4
#define RST_BIT PB2

/* The chips, as Enter names them; each one's ways in there too. */
static const struct bridge_chip chips[CHIP_COUNT] = BRIDGE_CHIP_TABLE;
static const struct bridge_chip* chip = &chips[CHIP_S8252];
/* The entered chip's format and address mask, kept apart from the table: a poll's read costs no
 * more cycles on the AT89S8252 than before there were other chips (a shift by a variable count
 * is a loop on the AVR). */
static uint8_t format = FORMAT_HIGH_ADDRESS_IN_OPCODE;
static uint16_t address_mask = 0x1FFF;
/* The poll's limit and the end of its grace, in CPU cycles. */
static uint32_t poll_limit = 80000UL, poll_end = 80000UL + POLL_GRACE_CYCLES;

static uint8_t entered;

/* A page's write cycle still running: when it began and its length in 4 us ticks, held before
 * anything else reaches the chip. */
static uint8_t page_busy;
static struct clock_tick page_from;
static uint32_t page_ticks;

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
const struct bridge_chip* chip_now(void) { return chip; }

/* The page's write cycle over: nothing else may reach the chip during it. Only a chip with pages
 * has one to wait for. */
static inline __attribute__((always_inline)) void settle(void) {
  if (!page_busy) return;
  while (clock_ticks_since(page_from) < page_ticks) {
  }
  page_busy = 0;
}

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

static inline uint8_t four_bytes(void) { return format == FORMAT_OPCODE_THEN_ADDRESS; }

/* An instruction of the chip's length: the first three bytes, and for a 4-byte chip the fourth.
 * The answer is what MISO held during the last. */
static uint8_t instruction(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth) {
  settle();
  shift(first);
  shift(second);
  const uint8_t answer = shift(third);
  return four_bytes() ? shift(fourth) : answer;
}

static uint8_t pin_bit(uint8_t pin) { return pin == PIN_RESET ? RST_BIT : pin == PIN_CLOCK ? SCK_BIT : MOSI_BIT; }

uint8_t chip_enter(uint8_t chip_index, uint8_t entry_kind, uint16_t phase_cycles) {
  chip = &chips[chip_index < CHIP_COUNT ? chip_index : CHIP_S8252];
  format = chip->format;
  address_mask = (uint16_t)((1UL << chip->address_bits) - 1);
  poll_limit = (uint32_t)chip->poll_limit_us * 16;
  poll_end = poll_limit + POLL_GRACE_CYCLES;
  page_busy = 0;
  const uint16_t phase = phase_cycles < SHORTEST_PHASE_CYCLES ? SHORTEST_PHASE_CYCLES : phase_cycles;
  phase_turns = (uint16_t)((phase - PHASE_OWN_CYCLES + 3) / 4);
  /* From the lines let go: reset low, clock low, data high (the serial port's idle line). */
  set_line(RST_BIT, 0);
  set_line(SCK_BIT, 0);
  set_line(MOSI_BIT, 1);
  DDRB |= _BV(RST_BIT) | _BV(SCK_BIT) | _BV(MOSI_BIT);
  entered = 1;
  const struct bridge_entry* entry = &chip->entries[entry_kind];
  for (uint8_t i = 0; i < entry->count; i++) {
    set_line(pin_bit(entry->steps[i].pin), entry->steps[i].high);
    clock_wait_ms(entry->steps[i].wait_ms);
  }
  return instruction(0xAC, 0x53, 0x00, 0x00);
}

void chip_leave(uint8_t release_order) {
  if (!entered) return;
  /* Reset dropped inside a write cycle would leave the page undefined. */
  settle();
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

/* The families share only Chip Erase's first byte: 100x xxxx against xxxx x100. */
void chip_erase(void) {
  if (four_bytes()) {
    instruction(0xAC, 0x80, 0x00, 0x00);
  } else {
    instruction(0xAC, 0x04, 0x00, 0x00);
  }
}

uint8_t chip_lock(uint8_t second) {
  /* Modes by number, 1110 00 B1 B2, mode 1 (E0) never sent; or one bit each above 111. */
  const uint8_t lock = four_bytes() ? second >= 0xE1 && second <= 0xE3 : (second & 0x07) == 0x07;
  if (lock) instruction(0xAC, second, 0x00, 0x00);
  return lock;
}

uint8_t chip_inside(uint8_t memory, uint16_t address, uint8_t count) {
  uint16_t size = 0;
  switch (memory) {
    case MEMORY_CODE: size = chip->code_bytes; break;
    case MEMORY_DATA: size = chip->data_bytes; break;
#if BRIDGE_PROTOCOL_VERSION >= 2
    /* The signature's three addresses and its older revision's device byte; the lock bits' one. */
    case MEMORY_SIGNATURE: return four_bytes() && count == 1 && (address & 0x7F) == 0 && address <= 0x200;
    case MEMORY_LOCK_BITS: return four_bytes() && count == 1 && address == 0;
#endif
    default: return 0;
  }
  return address < size && count <= size - address;
}

/* The code address as the chip's instructions carry it. */
static inline uint16_t carried(uint16_t address) { return (uint16_t)(address & address_mask); }

/* The AT89S8252's first bytes: code 001 read, 010 write, and EEPROM 101, 110, below the high
 * address bits. Its reads and writes are shifted as they were before there were other chips, to
 * the cycle: a poll's read is not one cycle longer. */
static uint8_t s8252_high(uint8_t memory, uint16_t address, uint8_t write) {
  const uint8_t high = (uint8_t)(address >> 8);
  return memory == MEMORY_DATA ? (uint8_t)(((high & 0x07) << 3) | (write ? 0x06 : 0x05))
                               : (uint8_t)(((high & 0x1F) << 3) | (write ? 0x02 : 0x01));
}

/* The other chips' code instructions: the AT89S53's first byte (opcodes 01, 10, A13 in bit 2),
 * or the AT89S51/52's four bytes; and the signature and the lock bits. */
static uint8_t __attribute__((noinline)) family_read(uint8_t memory, uint16_t address) {
  const uint16_t at = carried(address);
  if (format == FORMAT_SIX_HIGH_BITS) {
    shift((uint8_t)(((at >> 8) & 0x1F) << 3 | ((at >> 13) & 1) << 2 | 0x01));
    shift((uint8_t)at);
    return shift(0);
  }
  switch (memory) {
    case MEMORY_SIGNATURE: return instruction(0x28, (uint8_t)((address >> 8) & 0x1F), (uint8_t)(address & 0x80), 0);
    case MEMORY_LOCK_BITS: return instruction(0x24, 0, 0, 0);
    default: return instruction(0x20, (uint8_t)(at >> 8), (uint8_t)at, 0);
  }
}

static void __attribute__((noinline)) family_write(uint16_t address, uint8_t data) {
  const uint16_t at = carried(address);
  if (format == FORMAT_SIX_HIGH_BITS) {
    instruction((uint8_t)(((at >> 8) & 0x1F) << 3 | ((at >> 13) & 1) << 2 | 0x02), (uint8_t)at, data, 0);
  } else {
    instruction(0x40, (uint8_t)(at >> 8), (uint8_t)at, data);
  }
}

uint8_t chip_read(uint8_t memory, uint16_t address) {
  if (format != FORMAT_HIGH_ADDRESS_IN_OPCODE) return family_read(memory, address);
  shift(s8252_high(memory, address, 0));
  shift((uint8_t)address);
  return shift(0);
}

/* DATA polling: the byte read back has its MSB complemented until the write has ended. Time runs
 * from the write's last clock edge, summed from timer 1 at each answer (a read is far shorter
 * than the timer's 4 ms turn). The AT89S8252's own copy, with its 5 ms limit and 25 ms end as
 * constants, takes the cycles it took before there were other chips; the others' takes theirs
 * from the table. */
#define S8252_POLL_LIMIT_CYCLES 80000UL                                /* 5 ms */
#define S8252_POLL_END_CYCLES (S8252_POLL_LIMIT_CYCLES + POLL_GRACE_CYCLES) /* 25 ms */

static uint8_t s8252_write(uint8_t memory, uint16_t address, uint8_t data, uint16_t* us) {
  shift(s8252_high(memory, address, 1));
  shift((uint8_t)address);
  shift(data);
  uint32_t elapsed = 0;
  uint16_t last = edge_at;
  for (;;) {
    shift(s8252_high(memory, address, 0));
    shift((uint8_t)address);
    const uint8_t answer = shift(0);
    const uint16_t now = clock_cycles();
    elapsed += (uint16_t)(now - last);
    last = now;
    const uint8_t done = ((answer ^ data) & 0x80) == 0;
    *us = (uint16_t)(elapsed / 16);
    if (done) return elapsed <= S8252_POLL_LIMIT_CYCLES ? 0 : WRITE_LATE;
    if (elapsed >= S8252_POLL_END_CYCLES) return WRITE_STILL_BUSY;
  }
}

static uint8_t __attribute__((noinline)) family_write_and_poll(uint8_t memory, uint16_t address, uint8_t data,
                                                               uint16_t* us) {
  family_write(address, data);
  const uint32_t limit = poll_limit, end = poll_end;
  uint32_t elapsed = 0;
  uint16_t last = edge_at;
  for (;;) {
    const uint8_t answer = family_read(memory, address);
    const uint16_t now = clock_cycles();
    elapsed += (uint16_t)(now - last);
    last = now;
    const uint8_t done = ((answer ^ data) & 0x80) == 0;
    *us = (uint16_t)(elapsed / 16);
    if (done) return elapsed <= limit ? 0 : WRITE_LATE;
    if (elapsed >= end) return WRITE_STILL_BUSY;
  }
}

uint8_t chip_write(uint8_t memory, uint16_t address, uint8_t data, uint16_t* us) {
  if (format == FORMAT_HIGH_ADDRESS_IN_OPCODE) return s8252_write(memory, address, data, us);
  return family_write_and_poll(memory, address, data, us);
}

#if BRIDGE_PROTOCOL_VERSION >= 2
/* Write and Read Code Memory (Page Mode): the opcode and the page's high address, then its 256
 * bytes, byte 0 first; the chip takes or gives them all before it decodes another instruction. */
void chip_page_write(uint8_t high, const uint8_t* bytes, uint16_t wait_tenths) {
  settle();
  shift(0x50);
  shift((uint8_t)(carried((uint16_t)(high << 8)) >> 8));
  for (uint16_t i = 0; i < PAGE_BYTES; i++) shift(bytes[i]);
  page_from = clock_ticks();
  page_ticks = (uint32_t)wait_tenths * 25;
  page_busy = 1;
}

void chip_page_read(uint8_t high, uint8_t* bytes) {
  settle();
  shift(0x30);
  shift((uint8_t)(carried((uint16_t)(high << 8)) >> 8));
  for (uint16_t i = 0; i < PAGE_BYTES; i++) bytes[i] = shift(0);
}
#endif
