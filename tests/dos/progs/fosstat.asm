; FOSSTAT.COM, a test program of the DOS test bed: what the FOSSIL stand-in
; (FOSSIL.COM) holds for COM1, as one line:
;   "FOSSIL INITS=xxxx DEINITS=xxxx UP=xx FLOW=xx MCR=xx"
; (how often it was initialised and taken down, whether the port is up, the
; flow control mask, and the UART's modem control register: DTR is bit 0).
;   FOSSTAT I   first initialises the port (function 04h) as a BBS does
; Exit 0; 1 with "NO FOSSIL" when nothing answers as one.
        cpu     386
        org     100h

FOSSIL_MAGIC    equ 1954h
FN_INIT         equ 04h
FN_REPORT       equ 0E0h
MCR_PORT        equ 3FCh

start:  mov     ax, 3514h               ; the signature at offset 6
        int     21h
        cmp     word [es:bx + 6], FOSSIL_MAGIC
        jne     none
        mov     si, 81h
.arg:   lodsb
        cmp     al, 0Dh
        je      .report
        and     al, ~20h
        cmp     al, 'I'
        jne     .arg
        mov     ah, FN_INIT
        mov     dx, 0
        mov     bx, 0
        int     14h
.report:
        mov     ah, FN_REPORT
        mov     dx, 0
        int     14h
        push    cx
        push    bx
        push    ax
        mov     dx, t_inits
        call    text
        pop     ax
        call    hex4
        mov     dx, t_deinits
        call    text
        pop     ax
        call    hex4
        mov     dx, t_up
        call    text
        pop     ax
        push    ax
        call    hex2
        mov     dx, t_flow
        call    text
        pop     ax
        mov     al, ah
        call    hex2
        mov     dx, t_mcr
        call    text
        mov     dx, MCR_PORT
        in      al, dx
        call    hex2
        mov     dx, t_end
        call    text
        mov     ax, 4C00h
        int     21h

none:   mov     dx, t_none
        call    text
        mov     ax, 4C01h
        int     21h

%include "dosprint.inc"

t_inits:   db "FOSSIL INITS=$"
t_deinits: db " DEINITS=$"
t_up:      db " UP=$"
t_flow:    db " FLOW=$"
t_mcr:     db " MCR=$"
t_end:     db " END", 13, 10, "$"
t_none:    db "NO FOSSIL", 13, 10, "$"
