/* The UART, served by interrupts into two ring buffers, so the main loop may sleep while bytes
 * arrive and go out. */
#ifndef UART_H
#define UART_H

#include <stdint.h>

void uart_init(void);
/* A received byte, or -1 when none is waiting. */
int16_t uart_take(void);
/* Queues a byte to send, waiting only while the send buffer is full. */
void uart_put(uint8_t byte);
/* Nothing received waiting: the main loop may sleep. Called with interrupts off. */
uint8_t uart_idle(void);

#endif
