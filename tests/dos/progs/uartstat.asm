; UARTSTAT.COM, a test program of the DOS test bed: shows what a program that
; takes over COM1 has to give back, as one line:
;   "COM1 IER=xx LCR=xx MCR=xx PIC=xx INT0C=ssss:oooo"
; (the UART's interrupt enable, line and modem control registers, the
; interrupt controller's mask and the IRQ 4 vector), and exits 0.
        cpu     386
        org     100h

start:  mov     ax, 40h
        mov     es, ax
        mov     bx, [es:0]
        mov     dx, t_ier
        call    text
        lea     dx, [bx + 1]
        in      al, dx
        call    hex2
        mov     dx, t_lcr
        call    text
        lea     dx, [bx + 3]
        in      al, dx
        call    hex2
        mov     dx, t_mcr
        call    text
        lea     dx, [bx + 4]
        in      al, dx
        call    hex2
        mov     dx, t_pic
        call    text
        in      al, 21h
        call    hex2
        mov     dx, t_vec
        call    text
        mov     ax, 350Ch
        int     21h
        push    bx
        mov     ax, es
        call    hex4
        mov     dl, ':'
        mov     ah, 02h
        int     21h
        pop     ax
        call    hex4
        mov     ax, 4C00h
        int     21h

%include "dosprint.inc"

t_ier:  db "COM1 IER=$"
t_lcr:  db " LCR=$"
t_mcr:  db " MCR=$"
t_pic:  db " PIC=$"
t_vec:  db " INT0C=$"
