// The 8250/16450/16550 register layout: offsets from the UART's base address
// and the bits the door uses.
#pragma once

#include <cstdint>

namespace uart {
// Register offsets.
inline constexpr uint16_t kData = 0;  // receive buffer / transmit holding; divisor low with DLAB
inline constexpr uint16_t kInterruptEnable = 1;  // divisor high with DLAB
inline constexpr uint16_t kFifoControl = 2;  // write: FIFO control; read: interrupt identification
inline constexpr uint16_t kInterruptId = 2;
inline constexpr uint16_t kLineControl = 3;
inline constexpr uint16_t kModemControl = 4;
inline constexpr uint16_t kLineStatus = 5;
inline constexpr uint16_t kModemStatus = 6;
inline constexpr uint16_t kScratch = 7;
inline constexpr uint16_t kDivisorLow = 0;
inline constexpr uint16_t kDivisorHigh = 1;

// Line control.
inline constexpr uint8_t kLcr8N1 = 0x03;
inline constexpr uint8_t kLcrDivisorLatch = 0x80;

// Interrupt enable.
inline constexpr uint8_t kIerReceivedData = 0x01;

// Modem control.
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;
inline constexpr uint8_t kMcrLoopback = 0x10;

// Line status.
inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrOverrun = 0x02;
inline constexpr uint8_t kLsrTransmitEmpty = 0x20;  // transmit holding register empty
inline constexpr uint8_t kLsrTransmitterIdle = 0x40;

// Modem status.
inline constexpr uint8_t kMsrDeltaCts = 0x01;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;
inline constexpr uint8_t kMsrStatusLines = 0xF0;

// FIFO control / interrupt identification.
inline constexpr uint8_t kFcrEnable = 0x01;
inline constexpr uint8_t kFcrDisable = 0x00;
inline constexpr uint8_t kIirFifoBits = 0xC0;
inline constexpr uint8_t kIirFifoUsable = 0xC0;
inline constexpr uint8_t kIirFifoBroken = 0x80;  // 16550: FIFO present, not usable
inline constexpr uint8_t kIirNoInterrupt = 0x01;
inline constexpr uint8_t kIirReceivedData = 0x04;

inline constexpr uint32_t kClockDivisorBase = 115200;
}  // namespace uart
