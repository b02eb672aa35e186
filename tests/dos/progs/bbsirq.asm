; BBSIRQ.COM, a test program of the DOS test bed: an interrupt-driven BBS on
; COM1 (the call already answered by BBS.COM). It hooks IRQ 4 with a handler
; that serves every source the UART names, enables the UART interrupts given
; in hex on the command line, raises OUT2, unmasks IRQ 4, and runs the door
; (C:\WENDLE.EXE C:\WENDLE.CFG) as a BBS does. When the door returns it
; waits, sending nothing (a byte sent would raise a fresh transmitter
; interrupt and revive a line the door left stuck), for at most 10 seconds
; until its own handler has received 14 bytes. Then one line:
;   "BBS: BYTES=nn CALLS=nnnn LSR=xx IIR=xx DOOR=xx [text]"
; (in hex: bytes and handler calls since the door started, the line status
; and interrupt identification at the end, the door's exit code; then the
; bytes received), the port given back (IER 0, IRQ 4 masked as found, the
; vector), exit 0.
;   BBSIRQ IER        e.g. BBSIRQ 0F
        cpu     386
        org     100h

BDA             equ 40h
BDA_COM1        equ 00h
BDA_TICKS       equ 6Ch
WAIT_TICKS      equ 182                 ; 10 seconds
WANTED          equ 14
BUFFER_BYTES    equ 64

UART_DATA       equ 0
UART_IER        equ 1
UART_IIR        equ 2
UART_MCR        equ 4
UART_LSR        equ 5
UART_MSR        equ 6
MCR_DTR_RTS_OUT2 equ 0Bh
IIR_NONE        equ 01h
IIR_SOURCE      equ 06h
IIR_RECEIVED    equ 04h
IIR_LINE        equ 06h
IIR_MODEM       equ 00h
PIC_MASK        equ 21h
PIC_COMMAND     equ 20h
PIC_EOI         equ 20h
IRQ4_BIT        equ 10h
IRQ4_VECTOR     equ 0Ch

start:  mov     sp, stack_top
        mov     bx, image_end + 15      ; our block: image and stack
        shr     bx, 4
        mov     ah, 4Ah                 ; ES = our PSP
        int     21h

        mov     si, 81h                 ; the interrupt enable value, in hex
        xor     bl, bl
.skip:  lodsb
        cmp     al, ' '
        je      .skip
.hex:   cmp     al, '0'
        jb      .parsed
        cmp     al, '9'
        jbe     .digit
        or      al, 20h
        cmp     al, 'a'
        jb      .parsed
        cmp     al, 'f'
        ja      .parsed
        sub     al, 'a' - 10 - '0'
.digit: sub     al, '0'
        shl     bl, 4
        or      bl, al
        lodsb
        jmp     .hex
.parsed:
        mov     [ier], bl

        mov     ax, BDA
        mov     es, ax
        mov     bx, [es:BDA_COM1]
        mov     [base], bx

        mov     ax, 3500h + IRQ4_VECTOR
        int     21h
        mov     [old_vector], bx
        mov     [old_vector + 2], es
        mov     dx, isr
        mov     ax, 2500h + IRQ4_VECTOR
        int     21h

        cli
        mov     bx, [base]
        lea     dx, [bx + UART_IER]
        mov     al, [ier]
        out     dx, al
        lea     dx, [bx + UART_MCR]
        mov     al, MCR_DTR_RTS_OUT2
        out     dx, al
        in      al, PIC_MASK
        mov     [old_mask], al
        and     al, ~IRQ4_BIT
        out     PIC_MASK, al
        mov     word [count], 0
        mov     word [calls], 0
        sti

        ; The door, as the BBS runs it.
        push    cs
        pop     es
        mov     word [exec_block], 0
        mov     word [exec_block + 2], door_tail
        mov     [exec_block + 4], cs
        mov     word [exec_block + 6], 5Ch
        mov     [exec_block + 8], cs
        mov     word [exec_block + 10], 6Ch
        mov     [exec_block + 12], cs
        mov     [saved_sp], sp
        mov     dx, door
        mov     bx, exec_block
        mov     ax, 4B00h
        int     21h
        cli
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        mov     byte [door_code], 0FFh
        jc      .back
        mov     ah, 4Dh
        int     21h
        mov     [door_code], al
.back:
        mov     ax, BDA
        mov     es, ax
        mov     ax, [es:BDA_TICKS]
        mov     [started], ax
.wait:  cmp     word [count], WANTED
        jae     .report
        mov     ax, [es:BDA_TICKS]
        sub     ax, [started]
        cmp     ax, WAIT_TICKS
        jb      .wait

.report:
        mov     bx, [base]
        lea     dx, [bx + UART_LSR]
        in      al, dx
        mov     [lsr], al
        lea     dx, [bx + UART_IIR]
        in      al, dx
        mov     [iir], al

        cli                             ; the port back as found
        lea     dx, [bx + UART_IER]
        xor     al, al
        out     dx, al
        in      al, PIC_MASK
        mov     ah, [old_mask]
        and     ah, IRQ4_BIT
        and     al, ~IRQ4_BIT
        or      al, ah
        out     PIC_MASK, al
        sti
        push    ds
        lds     dx, [old_vector]
        mov     ax, 2500h + IRQ4_VECTOR
        int     21h
        pop     ds

        mov     dx, t_bytes
        call    text
        mov     ax, [count]
        call    hex2
        mov     dx, t_calls
        call    text
        mov     ax, [calls]
        call    hex4
        mov     dx, t_lsr
        call    text
        mov     al, [lsr]
        call    hex2
        mov     dx, t_iir
        call    text
        mov     al, [iir]
        call    hex2
        mov     dx, t_door
        call    text
        mov     al, [door_code]
        call    hex2
        mov     dl, ' '
        mov     ah, 02h
        int     21h
        mov     dl, '['
        int     21h
        mov     si, buffer
        mov     cx, [count]
        cmp     cx, BUFFER_BYTES
        jbe     .show
        mov     cx, BUFFER_BYTES
.show:  jcxz    .shown
        lodsb
        mov     dl, al
        mov     ah, 02h
        int     21h
        loop    .show
.shown: mov     dl, ']'
        mov     ah, 02h
        int     21h
        mov     ax, 4C00h
        int     21h

; IRQ 4: every source the UART names, until it names none.
isr:    push    ax
        push    bx
        push    cx
        push    dx
        push    ds
        push    cs
        pop     ds
        inc     word [calls]
        mov     bx, [base]
        mov     cx, 8
.source:
        lea     dx, [bx + UART_IIR]
        in      al, dx
        test    al, IIR_NONE
        jnz     .done
        and     al, IIR_SOURCE
        cmp     al, IIR_RECEIVED
        jne     .line
        mov     dx, bx
        in      al, dx
        push    bx
        mov     bx, [count]
        cmp     bx, BUFFER_BYTES
        jae     .full
        mov     [buffer + bx], al
.full:  inc     word [count]
        pop     bx
        jmp     .next
.line:  cmp     al, IIR_LINE
        jne     .modem
        lea     dx, [bx + UART_LSR]
        in      al, dx
        jmp     .next
.modem: cmp     al, IIR_MODEM
        jne     .next                   ; the transmitter: cleared by the read
        lea     dx, [bx + UART_MSR]
        in      al, dx
.next:  loop    .source
.done:  mov     al, PIC_EOI
        out     PIC_COMMAND, al
        pop     ds
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        iret

%include "dosprint.inc"

door:      db "C:\WENDLE.EXE", 0
door_tail: db 14, " C:\WENDLE.CFG", 13
t_bytes:   db "BBS: BYTES=$"
t_calls:   db " CALLS=$"
t_lsr:     db " LSR=$"
t_iir:     db " IIR=$"
t_door:    db " DOOR=$"
base:      dw 0
ier:       db 0
old_mask:  db 0
old_vector: dd 0
saved_sp:  dw 0
started:   dw 0
count:     dw 0
calls:     dw 0
lsr:       db 0
iir:       db 0
door_code: db 0
exec_block: times 14 db 0
buffer:    times BUFFER_BYTES db 0
           times 512 db 0
stack_top:
image_end:
