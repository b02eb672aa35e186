; KEYS.COM, a test program of the DOS test bed: marks the screen, then shows
; every key it reads through INT 16h as four hex digits (scan code, ASCII)
; until Esc, and exits with the number given on its command line. It polls
; for keys (AH=01h) as the door does, and so can be ended by the harness.
;   row 1: "KEYS" in attribute 1Eh; row 25, column 80: "Z" in attribute 4Fh
        cpu     386
        org     100h

start:  cld
        mov     ax, 0B800h
        mov     es, ax
        xor     di, di
        mov     si, title
        mov     ah, 1Eh
.title: lodsb
        test    al, al
        jz      .corner
        stosw
        jmp     .title
.corner:
        mov     word [es:3998], 4F00h + 'Z'
        ; the exit code: a decimal number in the command tail
        mov     si, 81h
        xor     bx, bx
.num:   lodsb
        cmp     al, ' '
        je      .num
        sub     al, '0'
        jb      .cursor
        cmp     al, 9
        ja      .cursor
        imul    bx, bx, 10
        movzx   ax, al
        add     bx, ax
        jmp     .num
.cursor:
        mov     [code], bl
        mov     ah, 02h                 ; cursor to row 2, column 1
        xor     bh, bh
        mov     dx, 0100h
        int     10h
.key:   mov     ah, 01h
        int     16h
        jz      .key
        xor     ah, ah
        int     16h
        cmp     ax, 011Bh               ; Esc
        je      .done
        call    hex4
        mov     dl, ' '
        mov     ah, 02h
        int     21h
        jmp     .key
.done:  mov     dx, bye
        mov     ah, 09h
        int     21h
        mov     al, [code]
        mov     ah, 4Ch
        int     21h

%include "dosprint.inc"

title:  db      "KEYS", 0
bye:    db      "BYE$"
code:   db      0
