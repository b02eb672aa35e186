; MEM.COM, a test program of the DOS test bed: shows the size of the memory
; block DOS gave it, in paragraphs as four hex digits ("MEM xxxx"), and exits 0.
        cpu     386
        org     100h

start:  mov     ax, [2]                 ; the PSP's end of memory
        mov     bx, cs
        sub     ax, bx
        push    ax
        mov     dx, label
        mov     ah, 09h
        int     21h
        pop     ax
        call    hex4
        mov     ax, 4C00h
        int     21h

%include "dosprint.inc"

label:  db      "MEM $"
