// The PC's I/O bus and interrupt system as the door programs them: byte
// in/out on I/O ports, the CPU's interrupt flag, and the interrupt vector
// table. On real DOS these are the machine's own; on Linux an emulated PC.
#pragma once

#include <cstdint>

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

void DisableInterrupts();  // cli
void EnableInterrupts();   // sti

// An entry of the interrupt vector table, segment:offset as DOS keeps it
// (segment in the high word).
using FarPointer = uint32_t;
// A handler is a plain function. It is entered with interrupts disabled, as
// the CPU enters a hardware interrupt, and the machine's state is preserved
// around it.
using InterruptHandler = void (*)();

FarPointer GetInterruptVector(uint8_t vector);
void SetInterruptVector(uint8_t vector, FarPointer entry);
// The address at which the machine enters `handler` as an interrupt handler.
FarPointer InterruptEntry(InterruptHandler handler);

// The master 8259A interrupt controller.
inline constexpr uint16_t kPicCommandPort = 0x20;
inline constexpr uint16_t kPicMaskPort = 0x21;
inline constexpr uint8_t kPicEndOfInterrupt = 0x20;  // non-specific EOI
inline constexpr uint8_t kPicFirstVector = 0x08;     // IRQ n enters vector 8 + n
