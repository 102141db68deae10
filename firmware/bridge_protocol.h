/* The frames between the host and the bridge firmware, protocol version 2 (1 where the tests
 * build the old firmware with BRIDGE_PROTOCOL_VERSION=1).
 *
 * A frame: START, LEN (the payload's length), SEQ, CMD, LEN payload bytes, then the CRC-16/XMODEM
 * of LEN..payload, high byte first. An answer echoes SEQ, has CMD | ANSWER_BIT, and its payload
 * begins with a status byte. The host's own copy of these values is links/bridge/BridgeFrame.h;
 * the emulated board's tests run one against the other. */
#ifndef BRIDGE_PROTOCOL_H
#define BRIDGE_PROTOCOL_H

/* The tests build an old firmware by giving these on the command line. 2.1 (protocol 1): frames
 * run in the host's order only, the answers forgotten with a host gone, every wait and block
 * bounded. 2.2 (protocol 2): the AT89S51, S52 and S53 beside the S8252 (a chip named in Enter),
 * Programming Enable's answer, the signature and the lock bits read, and page mode. Protocol 1's
 * frames mean the same in protocol 2: a host that finds a protocol 1 board runs the AT89S8252 on
 * it as before and asks for bridge-install for anything else. */
#ifndef BRIDGE_PROTOCOL_VERSION
#define BRIDGE_PROTOCOL_VERSION 2
#endif
#ifndef BRIDGE_FIRMWARE_MAJOR
#define BRIDGE_FIRMWARE_MAJOR 2
#endif
#ifndef BRIDGE_FIRMWARE_MINOR
#define BRIDGE_FIRMWARE_MINOR 2
#endif

#define FRAME_START 0xA5
#define ANSWER_BIT 0x80
/* The longest block of writes or reads the board takes, by its RAM: the hello says it, and the
 * host sends none longer. */
#define LARGEST_BLOCK 64
/* A page goes in two frames of half a page each, and comes back so: 256 bytes and a header do
 * not fit one frame's 255, and a frame of half a page leaves the UART's 256-byte ring room for
 * the next one while the board works on this one. */
#define PAGE_BYTES 256
#define PAGE_CHUNK 128
/* The largest payload either way: a page write's half (page, part, wait (2), the bytes) in
 * protocol 2; a write block's (memory, address (2), the bytes) in protocol 1. */
#if BRIDGE_PROTOCOL_VERSION >= 2
#define LARGEST_PAYLOAD (PAGE_CHUNK + 4)
#else
#define LARGEST_PAYLOAD (LARGEST_BLOCK + 3)
#endif
/* The longest wait a frame may ask of the board: the erase's, in ms. A second, so that the
 * AT89S52's 500 ms erase fits; a longer one is refused, so that no frame holds RST high for
 * ever. */
#define LONGEST_WAIT_MS 1000
/* A page write's wait, in 0.1 ms: the host's (the datasheets give none: 256 byte writes' worth). */
#define LONGEST_PAGE_WAIT_TENTHS 10000
/* The slowest clock phase, in the board's CPU cycles: 0.1 ms, against the 0.0088 ms a 3 MHz
 * crystal needs. It bounds what a block of reads or writes takes. */
#define LONGEST_PHASE_CYCLES 1600
/* The chip's arrays (bridge_chips.h, each chip's own): a block that would run past either end
 * is refused, never wrapped round. */

enum command {
  CMD_HELLO = 0x01, /* answer: version, major, minor, largest block, abilities; starts the count */
  /* phase in CPU cycles (2, high first), entry kind: the AT89S8252. Protocol 2: then the chip
   * (bridge_chips.h), and the answer adds what MISO held in Programming Enable's last byte. */
  CMD_ENTER = 0x02,
  CMD_LEAVE = 0x03, /* release order */
  CMD_ERASE = 0x04, /* the erase's wait in ms (2) */
  CMD_WRITE = 0x05, /* memory, address (2), bytes: answer took, then for a byte that did not: outcome, us (2) */
  CMD_READ = 0x06,  /* memory, address (2), count: answer the bytes */
  CMD_LOCK = 0x07,  /* Write Lock Bits' second byte */
  /* Protocol 2, chips with pages. Write: page (address >> 8), part (0, 1), wait in 0.1 ms (2),
   * PAGE_CHUNK bytes; part 1, after part 0 of the same page, writes the page and answers once it
   * is shifted in, with whether it was written (0 behind a byte that did not take); the board
   * holds the wait before its next instruction and before it lets go of the chip. Read: page,
   * part: part 0 reads the whole page and answers its first half, part 1 the second half. */
  CMD_PAGE_WRITE = 0x08,
  CMD_PAGE_READ = 0x09
};

enum status {
  STATUS_OK = 0,
  STATUS_UNKNOWN_COMMAND = 1,
  STATUS_BAD_LENGTH = 2,
  STATUS_NOT_ENTERED = 3,
  STATUS_BAD_ARGUMENT = 4
};

enum entry_kind { ENTRY_ERASE = 0, ENTRY_PROGRAM = 1, ENTRY_IMAGE = 2 };
enum release_order { RELEASE_ERASE = 0, RELEASE_PROGRAM = 1 };
/* Protocol 2 reads the signature (an address of Read Signature Bytes, one byte a frame) and the
 * lock bits (one byte) where the chip has them. */
enum memory_kind { MEMORY_CODE = 0, MEMORY_DATA = 1, MEMORY_SIGNATURE = 2, MEMORY_LOCK_BITS = 3 };
/* How a byte of a write block ended when it did not take. */
enum write_end { WRITE_LATE = 1, WRITE_STILL_BUSY = 2 };

#define ABILITY_EEPROM 0x01
#define ABILITY_LOCK 0x02
#define ABILITY_CHIPS 0x04 /* protocol 2: the chips of bridge_chips.h, their answers and signatures */
#define ABILITY_PAGES 0x08 /* protocol 2: CMD_PAGE_WRITE, CMD_PAGE_READ */
#if BRIDGE_PROTOCOL_VERSION >= 2
#define ABILITIES (ABILITY_EEPROM | ABILITY_LOCK | ABILITY_CHIPS | ABILITY_PAGES)
#else
#define ABILITIES (ABILITY_EEPROM | ABILITY_LOCK)
#endif

#endif
