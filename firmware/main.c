/* The bridge: frames from the host's USB serial port carried out on the chip's programming
 * pins. The board speaks first, with a hello every 250 ms until a frame of the host's runs, since
 * a host must not send to a board still in its bootloader. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <string.h>
#include <util/crc16.h>

#include "bridge_protocol.h"
#include "chip.h"
#include "clock.h"
#include "uart.h"

#define HELLO_EVERY_MS 250
/* A frame that stops arriving half-way is dropped after this: bytes were lost. */
#define FRAME_GAP_MS 50
/* A host silent this long in the middle of a job has gone (unplugged, killed): the board lets go
 * of the chip itself. Far longer than any wait a job takes between two frames. */
#define HOST_GONE_MS 1500

/* The largest answer: status and a read block, or half a page. */
#if BRIDGE_PROTOCOL_VERSION >= 2
#define LARGEST_ANSWER (1 + PAGE_CHUNK)
#else
#define LARGEST_ANSWER (1 + LARGEST_BLOCK)
#endif

struct frame {
  uint8_t length, seq, command;
  uint8_t payload[LARGEST_PAYLOAD];
  uint16_t crc;
};

/* The last two answers, for a frame the host sends again after its answer was lost: with two
 * frames in flight, either may come again. */
struct answer {
  uint8_t valid, seq;
  uint16_t request_crc;
  uint8_t length, command;
  uint8_t payload[LARGEST_ANSWER];
};
static struct answer answers[2];
static uint8_t next_answer;
/* The host's count of frames: a HELLO starts it, and only the frame after the last one run
 * runs. Forgotten, with the answers kept, when the host goes quiet: a new host's first frame
 * may repeat the old one's bytes, and must not get the old one's answer. */
static uint8_t counting;
static uint8_t last_seq;
/* A byte that did not take ends the job's writing: a block the host sent behind it is not
 * written, so the chip holds no byte the host's listing lacks. Entry clears it. */
static uint8_t write_failed;

#if BRIDGE_PROTOCOL_VERSION >= 2
/* The page in the board's RAM: its first half loaded for a write (page_loaded), or the whole of
 * it read (page_read), for the page of high address page_high. One buffer for both. */
static uint8_t page[PAGE_BYTES];
static uint8_t page_high, page_loaded, page_read;
#endif

static void put_crc_byte(uint8_t byte, uint16_t* crc) {
  uart_put(byte);
  *crc = _crc_xmodem_update(*crc, byte);
}

static void send_frame(uint8_t seq, uint8_t command, const uint8_t* payload, uint8_t length) {
  uint16_t crc = 0;
  uart_put(FRAME_START);
  put_crc_byte(length, &crc);
  put_crc_byte(seq, &crc);
  put_crc_byte(command, &crc);
  for (uint8_t i = 0; i < length; i++) put_crc_byte(payload[i], &crc);
  uart_put((uint8_t)(crc >> 8));
  uart_put((uint8_t)crc);
}

static void send_hello(uint8_t seq) {
  static const uint8_t hello[] = {STATUS_OK,         BRIDGE_PROTOCOL_VERSION, BRIDGE_FIRMWARE_MAJOR,
                                  BRIDGE_FIRMWARE_MINOR, LARGEST_BLOCK,           ABILITIES};
  send_frame(seq, CMD_HELLO | ANSWER_BIT, hello, sizeof hello);
}

static uint16_t word_at(const uint8_t* bytes) { return (uint16_t)((uint16_t)bytes[0] << 8 | bytes[1]); }

static void forget_answers(void) {
  answers[0].valid = 0;
  answers[1].valid = 0;
}

/* Carries out one frame, its answer into *out. */
static void execute(const struct frame* in, struct answer* out) {
  const uint8_t* p = in->payload;
  uint8_t* status = &out->payload[0];
  out->length = 1;
  *status = STATUS_OK;
  switch (in->command) {
    case CMD_HELLO:
      out->payload[1] = BRIDGE_PROTOCOL_VERSION;
      out->payload[2] = BRIDGE_FIRMWARE_MAJOR;
      out->payload[3] = BRIDGE_FIRMWARE_MINOR;
      out->payload[4] = LARGEST_BLOCK;
      out->payload[5] = ABILITIES;
      out->length = 6;
      return;
    case CMD_ENTER: {
      /* Protocol 1's form is the AT89S8252's, answered as protocol 1 answers it. */
#if BRIDGE_PROTOCOL_VERSION >= 2
      if (in->length != 3 && in->length != 4) break;
      const uint8_t chip = in->length == 4 ? p[3] : CHIP_S8252;
#else
      if (in->length != 3) break;
      const uint8_t chip = CHIP_S8252;
#endif
      if (p[2] > ENTRY_IMAGE || word_at(p) > LONGEST_PHASE_CYCLES || chip >= CHIP_COUNT) {
        *status = STATUS_BAD_ARGUMENT;
        return;
      }
      const uint8_t answer = chip_enter(chip, p[2], word_at(p));
      write_failed = 0;
#if BRIDGE_PROTOCOL_VERSION >= 2
      page_loaded = 0;
      page_read = 0;
      if (in->length == 4) {
        out->payload[1] = answer;
        out->length = 2;
      }
#else
      (void)answer;
#endif
      return;
    }
    case CMD_LEAVE:
      if (in->length != 1) break;
      if (p[0] > RELEASE_PROGRAM) {
        *status = STATUS_BAD_ARGUMENT;
        return;
      }
      chip_leave(p[0]);
      return;
    default:
#if BRIDGE_PROTOCOL_VERSION >= 2
      if (in->command < CMD_ERASE || in->command > CMD_PAGE_READ) {
#else
      if (in->command < CMD_ERASE || in->command > CMD_LOCK) {
#endif
        *status = STATUS_UNKNOWN_COMMAND;
        return;
      }
      if (!chip_entered()) {
        *status = STATUS_NOT_ENTERED;
        return;
      }
      break;
  }
  switch (in->command) {
    case CMD_ERASE:
      if (in->length != 2) break;
      if (word_at(p) > LONGEST_WAIT_MS) {
        *status = STATUS_BAD_ARGUMENT;
        return;
      }
      chip_erase();
      clock_wait_ms(word_at(p)); /* reset stays high until the erase is over */
      return;
    case CMD_WRITE: {
      if (in->length < 4 || in->length > LARGEST_BLOCK + 3) break;
      const uint8_t count = (uint8_t)(in->length - 3);
      uint16_t address = word_at(p + 1);
      if (p[0] > MEMORY_DATA || !chip_inside(p[0], address, count)) {
        *status = STATUS_BAD_ARGUMENT;
        return;
      }
      uint8_t took = 0;
      out->length = 2;
      for (; took < count && !write_failed; took++, address++) {
        uint16_t us = 0;
        const uint8_t end = chip_write(p[0], address, p[3 + took], &us);
        if (end) {
          write_failed = 1;
          /* The bytes after it are not written: the host's job ends at this one. */
          out->payload[2] = end;
          out->payload[3] = (uint8_t)(us >> 8);
          out->payload[4] = (uint8_t)us;
          out->length = 5;
          break;
        }
      }
      out->payload[1] = took;
      return;
    }
    case CMD_READ: {
      if (in->length != 4) break;
      const uint16_t address = word_at(p + 1);
      if (p[3] > LARGEST_BLOCK || !chip_inside(p[0], address, p[3])) {
        *status = STATUS_BAD_ARGUMENT;
        return;
      }
      for (uint8_t i = 0; i < p[3]; i++) out->payload[1 + i] = chip_read(p[0], (uint16_t)(address + i));
      out->length = (uint8_t)(1 + p[3]);
      return;
    }
    case CMD_LOCK:
      if (in->length != 1) break;
      /* Only Write Lock Bits: any other second byte after AC is another instruction, Chip
       * Erase among them. */
      if (!chip_lock(p[0])) *status = STATUS_BAD_ARGUMENT;
      return;
#if BRIDGE_PROTOCOL_VERSION >= 2
    case CMD_PAGE_WRITE: {
      if (in->length != 4 + PAGE_CHUNK) break;
      const uint8_t part = p[1];
      const uint16_t wait = word_at(p + 2);
      if (!chip_now()->has_pages || !chip_inside(MEMORY_CODE, (uint16_t)(p[0] << 8), 1) || part > 1 ||
          wait > LONGEST_PAGE_WAIT_TENTHS || (part == 1 && (!page_loaded || page_high != p[0]))) {
        *status = STATUS_BAD_ARGUMENT;
        return;
      }
      page_read = 0;
      page_high = p[0];
      memcpy(page + part * PAGE_CHUNK, p + 4, PAGE_CHUNK);
      page_loaded = part == 0;
      if (part == 1) {
        /* Behind a byte that did not take nothing more is written. */
        out->payload[1] = !write_failed;
        out->length = 2;
        if (!write_failed) chip_page_write(page_high, page, wait);
      }
      return;
    }
    case CMD_PAGE_READ: {
      if (in->length != 2) break;
      const uint8_t part = p[1];
      if (!chip_now()->has_pages || !chip_inside(MEMORY_CODE, (uint16_t)(p[0] << 8), 1) || part > 1 ||
          (part == 1 && (!page_read || page_high != p[0]))) {
        *status = STATUS_BAD_ARGUMENT;
        return;
      }
      if (part == 0) {
        page_loaded = 0;
        page_high = p[0];
        chip_page_read(page_high, page);
        page_read = 1;
      }
      memcpy(out->payload + 1, page + part * PAGE_CHUNK, PAGE_CHUNK);
      out->length = 1 + PAGE_CHUNK;
      return;
    }
#endif
  }
  *status = STATUS_BAD_LENGTH;
}

/* Runs a frame or answers it again; 0 when it is dropped, out of the host's order. */
static uint8_t answer_frame(const struct frame* in) {
  if (in->command == CMD_HELLO) {
    forget_answers();
    counting = 1;
  } else {
    for (uint8_t i = 0; i < 2; i++) {
      const struct answer* old = &answers[i];
      if (old->valid && old->seq == in->seq && old->request_crc == in->crc) {
        send_frame(old->seq, old->command, old->payload, old->length);
        return 1;
      }
    }
    const uint8_t next = last_seq == 255 ? 1 : (uint8_t)(last_seq + 1);
    /* A frame ahead of one that was lost: run now, a write block would land before the one in
     * front of it, and a read would overtake a write. */
    if (!counting || in->seq != next) return 0;
  }
  last_seq = in->seq;
  struct answer* out = &answers[next_answer];
  next_answer ^= 1;
  out->valid = 0;
  execute(in, out);
  out->valid = 1;
  out->seq = in->seq;
  out->request_crc = in->crc;
  out->command = in->command | ANSWER_BIT;
  send_frame(out->seq, out->command, out->payload, out->length);
  return 1;
}

/* The receiver: the bytes of one frame. */
static struct frame incoming;
static uint8_t state; /* 0 start, 1 length, 2 seq, 3 command, 4 payload, 5 crc high, 6 crc low */
static uint8_t received;
static uint16_t crc;

/* 1 when b completes a frame with a good CRC. */
static uint8_t take_byte(uint8_t b) {
  switch (state) {
    case 0:
      if (b == FRAME_START) state = 1;
      return 0;
    case 1:
      if (b > LARGEST_PAYLOAD) {
        state = 0;
        return 0;
      }
      incoming.length = b;
      crc = _crc_xmodem_update(0, b);
      state = 2;
      return 0;
    case 2:
      incoming.seq = b;
      crc = _crc_xmodem_update(crc, b);
      state = 3;
      return 0;
    case 3:
      incoming.command = b;
      crc = _crc_xmodem_update(crc, b);
      received = 0;
      state = incoming.length ? 4 : 5;
      return 0;
    case 4:
      incoming.payload[received++] = b;
      crc = _crc_xmodem_update(crc, b);
      if (received == incoming.length) state = 5;
      return 0;
    case 5:
      incoming.crc = (uint16_t)((uint16_t)b << 8);
      state = 6;
      return 0;
    default:
      incoming.crc |= b;
      state = 0;
      /* A frame that fails its CRC is dropped: the host's time-out sends it again. */
      return incoming.crc == crc;
  }
}

int main(void) {
  /* A bootloader that starts the application through a watchdog reset may leave the watchdog
   * running: it would reset the board every few milliseconds. */
  MCUSR = 0;
  wdt_disable();
  chip_release_lines();
  clock_init();
  uart_init();
  set_sleep_mode(SLEEP_MODE_IDLE);
  sei();

  uint8_t spoken_to = 0;
  uint16_t last_hello = clock_ms();
  uint16_t last_byte = clock_ms();
  send_hello(0);
  for (;;) {
    cli();
    if (uart_idle()) {
      sleep_enable();
      sei();
      sleep_cpu();
      sleep_disable();
    }
    sei();

    int16_t b;
    while ((b = uart_take()) >= 0) {
      last_byte = clock_ms();
      if (take_byte((uint8_t)b) && answer_frame(&incoming)) {
        spoken_to = 1;
        last_byte = clock_ms(); /* the time the frame took is the board's, not the host's */
      }
    }
    const uint16_t now = clock_ms(); /* after the frames: last_byte may be later than a time read before them */
    if (state != 0 && (uint16_t)(now - last_byte) > FRAME_GAP_MS) state = 0;
    if (!spoken_to && (uint16_t)(now - last_hello) >= HELLO_EVERY_MS) {
      send_hello(0);
      last_hello = now;
    }
    if ((uint16_t)(now - last_byte) > HOST_GONE_MS) {
      if (chip_entered()) chip_leave(RELEASE_PROGRAM);
      /* The next host may open the port without resetting the board: it waits for a hello, and
       * starts its own count, which no answer of the last host's may meet. */
      spoken_to = 0;
      counting = 0;
      forget_answers();
      last_byte = now - HOST_GONE_MS; /* keeps the difference from wrapping round */
    }
  }
}
