/* The frames between the host and the bridge firmware, protocol version 1.
 *
 * A frame: START, LEN (the payload's length), SEQ, CMD, LEN payload bytes, then the CRC-16/XMODEM
 * of LEN..payload, high byte first. An answer echoes SEQ, has CMD | ANSWER_BIT, and its payload
 * begins with a status byte. The host's own copy of these values is links/bridge/BridgeFrame.h;
 * the emulated board's tests run one against the other. */
#ifndef BRIDGE_PROTOCOL_H
#define BRIDGE_PROTOCOL_H

#define BRIDGE_PROTOCOL_VERSION 1
/* The tests build an old firmware by giving these on the command line. 2.1: frames run in the
 * host's order only, the answers forgotten with a host gone, every wait and block bounded. */
#ifndef BRIDGE_FIRMWARE_MAJOR
#define BRIDGE_FIRMWARE_MAJOR 2
#endif
#ifndef BRIDGE_FIRMWARE_MINOR
#define BRIDGE_FIRMWARE_MINOR 1
#endif

#define FRAME_START 0xA5
#define ANSWER_BIT 0x80
/* The longest block of writes or reads the board takes, by its RAM: the hello says it, and the
 * host sends none longer. */
#define LARGEST_BLOCK 64
/* A write block's payload: memory, address (2), the bytes. */
#define LARGEST_PAYLOAD (LARGEST_BLOCK + 3)
/* The longest wait a frame may ask of the board: the erase's, in ms. A second, so that the
 * AT89S52's 500 ms erase fits; a longer one is refused, so that no frame holds RST high for
 * ever. */
#define LONGEST_WAIT_MS 1000
/* The slowest clock phase, in the board's CPU cycles: 0.1 ms, against the 0.0088 ms a 3 MHz
 * crystal needs. It bounds what a block of reads or writes takes. */
#define LONGEST_PHASE_CYCLES 1600
/* The chip's arrays: a block that would run past either end is refused, never wrapped round. */
#define CODE_BYTES 8192U
#define DATA_BYTES 2048U

enum command {
  CMD_HELLO = 0x01, /* answer: version, major, minor, largest block, abilities; starts the count */
  CMD_ENTER = 0x02, /* phase in CPU cycles (2, high first), entry kind */
  CMD_LEAVE = 0x03, /* release order */
  CMD_ERASE = 0x04, /* the erase's wait in ms (2) */
  CMD_WRITE = 0x05, /* memory, address (2), bytes: answer took, then for a byte that did not: outcome, us (2) */
  CMD_READ = 0x06,  /* memory, address (2), count: answer the bytes */
  CMD_LOCK = 0x07   /* Write Lock Bits' second byte */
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
enum memory_kind { MEMORY_CODE = 0, MEMORY_DATA = 1 };
/* How a byte of a write block ended when it did not take. */
enum write_end { WRITE_LATE = 1, WRITE_STILL_BUSY = 2 };

#define ABILITY_EEPROM 0x01
#define ABILITY_LOCK 0x02

#endif
