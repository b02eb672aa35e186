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
        mov     cx, 4
.digit: rol     ax, 4
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   mov     dl, al
        mov     ah, 02h
        int     21h
        pop     ax
        loop    .digit
        mov     ax, 4C00h
        int     21h

label:  db      "MEM $"
