; BBS.COM: plays the BBS's part before a door starts, on COM1 with DOSBox's
; modem: sets the line to 115200 8N1, raises DTR and RTS, tells the modem to
; answer the first ring (ATS0=1), waits for the carrier (DCD) and returns with
; the call up.
;   BBS [SECONDS]       how long to wait for a call (default 30)
; Exit 0 with the carrier, 1 when none came in time, 2 when the BIOS knows no
; COM1. What the modem says is shown on the screen.
        cpu     386
        org     100h

BDA             equ 40h
BDA_COM1        equ 00h
BDA_TICKS       equ 6Ch
TICKS_PER_10S   equ 182
DRAIN_TICKS     equ 9                   ; the rest of "CONNECT ..." after DCD

UART_DATA       equ 0                   ; RBR/THR; DLL with DLAB
UART_IER        equ 1                   ; DLM with DLAB
UART_LCR        equ 3
UART_MCR        equ 4
UART_LSR        equ 5
UART_MSR        equ 6
LCR_DLAB        equ 80h
LCR_8N1         equ 03h
MCR_DTR         equ 01h
MCR_RTS         equ 02h
LSR_DATA_READY  equ 01h
LSR_THR_EMPTY   equ 20h
MSR_DCD         equ 80h

start:  mov     si, 81h                 ; the seconds to wait
        xor     bx, bx
.num:   lodsb
        cmp     al, ' '
        je      .num
        sub     al, '0'
        jb      .counted
        cmp     al, 9
        ja      .counted
        imul    bx, bx, 10
        movzx   ax, al
        add     bx, ax
        jmp     .num
.counted:
        test    bx, bx
        jnz     .seconds
        mov     bx, 30
.seconds:
        mov     ax, TICKS_PER_10S
        mul     bx
        mov     bx, 10
        div     bx
        mov     [wait_ticks], ax

        mov     ax, BDA
        mov     es, ax
        mov     bx, [es:BDA_COM1]
        test    bx, bx
        jnz     .port
        mov     ax, 4C02h
        int     21h
.port:  mov     [base], bx
        lea     dx, [bx + UART_LCR]
        mov     al, LCR_DLAB
        out     dx, al
        mov     dx, bx                  ; divisor 1: 115200 bit/s
        mov     al, 1
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        lea     dx, [bx + UART_LCR]
        mov     al, LCR_8N1
        out     dx, al
        lea     dx, [bx + UART_IER]
        xor     al, al
        out     dx, al
        lea     dx, [bx + UART_MCR]
        mov     al, MCR_DTR | MCR_RTS
        out     dx, al

        mov     si, answer
.send:  lodsb
        test    al, al
        jz      .sent
        mov     ah, al
        lea     dx, [bx + UART_LSR]
.thr:   in      al, dx
        test    al, LSR_THR_EMPTY
        jz      .thr
        mov     dx, bx
        mov     al, ah
        out     dx, al
        jmp     .send
.sent:
        mov     ax, [es:BDA_TICKS]
        mov     [started], ax
.wait:  call    drain
        lea     dx, [bx + UART_MSR]
        in      al, dx
        test    al, MSR_DCD
        jnz     .carrier
        mov     ax, [es:BDA_TICKS]
        sub     ax, [started]
        cmp     ax, [wait_ticks]
        jb      .wait
        mov     dx, nocarrier
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h
.carrier:
        mov     ax, [es:BDA_TICKS]
        mov     [started], ax
.tail:  call    drain
        mov     ax, [es:BDA_TICKS]
        sub     ax, [started]
        cmp     ax, DRAIN_TICKS
        jb      .tail
        mov     ax, 4C00h
        int     21h

; Shows what the modem has sent.
drain:  lea     dx, [bx + UART_LSR]
        in      al, dx
        test    al, LSR_DATA_READY
        jz      .none
        mov     dx, bx
        in      al, dx
        cmp     al, 13
        je      drain
        mov     dl, al
        mov     ah, 02h
        int     21h
        jmp     drain
.none:  ret

answer:    db "ATS0=1", 13, 0
nocarrier: db 13, 10, "BBS: no carrier", 13, 10, "$"
base:      dw 0
started:   dw 0
wait_ticks: dw 0
