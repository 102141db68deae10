/* Blink: walks one lit LED along port 1 of an AT89S8252 (LEDs to VCC, so 0 lights one).
   Build: make  (sdcc -mmcs51 blink.c && packihx blink.ihx > blink.hex) */
#include <8051.h>

static void delay_ms(unsigned int ms)
{
    unsigned char i;
    while (ms--) {
        for (i = 0; i < 120; i++) {  /* about 1 ms at 12 MHz */
            __asm nop __endasm;
        }
    }
}

static const unsigned char pattern[] = {
    0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F,
    0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD
};

void main(void)
{
    unsigned char step = 0;
    for (;;) {
        P1 = pattern[step];
        delay_ms(150);
        if (++step == sizeof pattern) {
            step = 0;
        }
    }
}
