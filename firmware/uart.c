#include "uart.h"

#include <avr/interrupt.h>
#include <avr/io.h>

#ifndef BRIDGE_BAUD
#define BRIDGE_BAUD 115200UL
#endif

/* 256 bytes each: an index that wraps by itself, and room for two write blocks in flight. */
static volatile uint8_t rx_buffer[256];
static volatile uint8_t rx_head, rx_tail;
static volatile uint8_t tx_buffer[256];
static volatile uint8_t tx_head, tx_tail;

void uart_init(void) {
  /* Double speed: 115200 baud is 2.1 % off at 16 MHz, against 3.5 % without. */
  const uint16_t divisor = (uint16_t)((F_CPU / 8 + BRIDGE_BAUD / 2) / BRIDGE_BAUD - 1);
  UBRR0H = (uint8_t)(divisor >> 8);
  UBRR0L = (uint8_t)divisor;
  UCSR0A = _BV(U2X0);
  UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
  UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

ISR(USART_RX_vect) {
  const uint8_t byte = UDR0;
  const uint8_t next = (uint8_t)(rx_head + 1);
  /* A full buffer drops the byte: the frame's CRC or its time-out tells the host to send again. */
  if (next != rx_tail) {
    rx_buffer[rx_head] = byte;
    rx_head = next;
  }
}

ISR(USART_UDRE_vect) {
  if (tx_head == tx_tail) {
    UCSR0B &= (uint8_t)~_BV(UDRIE0);
    return;
  }
  UDR0 = tx_buffer[tx_tail];
  tx_tail = (uint8_t)(tx_tail + 1);
}

int16_t uart_take(void) {
  if (rx_head == rx_tail) return -1;
  const uint8_t byte = rx_buffer[rx_tail];
  rx_tail = (uint8_t)(rx_tail + 1);
  return byte;
}

void uart_put(uint8_t byte) {
  const uint8_t next = (uint8_t)(tx_head + 1);
  while (next == tx_tail) {
  }
  tx_buffer[tx_head] = byte;
  tx_head = next;
  UCSR0B |= _BV(UDRIE0);
}

uint8_t uart_idle(void) { return rx_head == rx_tail; }
