; LINEECHO.COM, a test program of the DOS test bed, run with a call up on
; COM1: sends "ECHO READY" and then echoes every byte it receives (and shows
; it) until "Q" (it answers "BYE" and exits 0) or until the carrier drops
; (exit 3). After BYE it waits half a second, for the modem to send it.
        cpu     386
        org     100h

BDA             equ 40h
UART_LSR        equ 5
UART_MSR        equ 6
LSR_DATA_READY  equ 01h
LSR_THR_EMPTY   equ 20h
MSR_DCD         equ 80h

start:  mov     ax, BDA
        mov     es, ax
        mov     bx, [es:0]
        mov     si, ready
        call    send_text
.loop:  lea     dx, [bx + UART_MSR]
        in      al, dx
        test    al, MSR_DCD
        jz      .lost
        lea     dx, [bx + UART_LSR]
        in      al, dx
        test    al, LSR_DATA_READY
        jz      .loop
        mov     dx, bx
        in      al, dx
        cmp     al, 'Q'
        je      .quit
        push    ax
        call    send_byte
        pop     dx
        mov     ah, 02h
        int     21h
        jmp     .loop
.quit:  mov     si, bye
        call    send_text
        lea     dx, [bx + UART_LSR]     ; out before we go
.drain: in      al, dx
        test    al, 40h
        jz      .drain
        mov     ax, [es:6Ch]
        add     ax, 9
.linger:
        cmp     ax, [es:6Ch]
        jns     .linger
        mov     ax, 4C00h
        int     21h
.lost:  mov     ax, 4C03h
        int     21h

send_text:
        lodsb
        test    al, al
        jz      .done
        call    send_byte
        jmp     send_text
.done:  ret

send_byte:                              ; AL
        mov     ah, al
        lea     dx, [bx + UART_LSR]
.thr:   in      al, dx
        test    al, LSR_THR_EMPTY
        jz      .thr
        mov     dx, bx
        mov     al, ah
        out     dx, al
        ret

ready:  db "ECHO READY", 13, 10, 0
bye:    db "BYE", 13, 10, 0
