; The program's entry and its interrupt entries, for a small-model .EXE: one
; code segment (CS, code at offset 0) and one segment for data, bss and stack
; (DS = ES = SS), which follows the code in the image. The C++ code uses
; 32-bit registers and offsets in real mode, so the upper halves of ESP and of
; every address register must be zero when it runs.

bits 16

extern DosStart                 ; platform/dos/startup.cpp
extern DosInterruptDispatch     ; platform/dos/ports.cpp
extern __bss_start, __bss_end, __stack_top, __code_paragraphs
extern __isr_stack_top

section .text.start progbits alloc exec nowrite align=16

global _start
_start:
        ; DOS enters with DS = ES = the PSP and SS:SP from the header.
        mov     ax, cs
        add     ax, __code_paragraphs
        mov     [cs:data_segment], ax
        cli
        mov     ss, ax
        mov     esp, __stack_top
        sti
        mov     ds, ax
        mov     bx, es                  ; the PSP, for DosStart
        mov     es, ax
        cld
        ; The bss is zero.
        mov     edi, __bss_start
        mov     ecx, __bss_end
        sub     ecx, edi
        xor     eax, eax
        a32 rep stosb
        movzx   eax, bx                 ; first argument (regparm): the PSP
        call    dword DosStart          ; does not return
.hang:  mov     ax, 4CFFh
        int     21h
        jmp     .hang

; The program's data segment, for code that runs with DS unknown.
global DosDataSegmentWord
DosDataSegmentWord:
data_segment:   dw 0

; The entry of the hardware interrupt handler that InterruptEntry gives out.
; The interrupt can arrive on any stack (DOS's, the BIOS's, the program's):
; it saves every register, switches to a stack of its own in the program's
; data segment, calls the handler with DS = ES = SS as the C++ code wants
; them, switches back and returns. The handler itself ends the interrupt at
; the controller.
global DosInterruptStub
DosInterruptStub:
        pushad
        push    ds
        push    es
        push    fs
        push    gs
        mov     ax, [cs:data_segment]
        mov     ds, ax
        mov     es, ax
        mov     dx, ss
        mov     ebx, esp
        mov     ss, ax                  ; the next instruction runs before any interrupt
        mov     esp, __isr_stack_top
        push    edx                     ; the interrupted SS
        push    ebx                     ; and ESP
        cld
        call    dword DosInterruptDispatch
        cli
        pop     ebx
        pop     edx
        mov     ss, dx
        mov     esp, ebx
        pop     gs
        pop     fs
        pop     es
        pop     ds
        popad
        iret

; Ctrl-C and Ctrl-Break: ignored. A caller's session is not ended by a key
; on the local keyboard that DOS would take for a break.
global DosBreakHandler
DosBreakHandler:
        iret

; A critical error (drive not ready, write protected...): the DOS call fails
; with its error code instead of asking "Abort, Retry, Fail?" on the local
; screen while a caller waits.
global DosCriticalErrorHandler
DosCriticalErrorHandler:
        mov     al, 3                   ; fail the call
        iret

section .note.GNU-stack noalloc noexec nowrite progbits
