; HARNESS.COM: runs one DOS program under a key script and records its screens.
;
;   HARNESS SCRIPT.BIN
;
; The script (written by doslib.py; all words little-endian):
;   'WS', word MaxScreens (0-16), word KeepFree (paragraphs left free for the
;   program, FFFFh: no squeeze), word TickLimit (0: none), the program's path
;   (ASCIIZ), its command tail (length byte + bytes), the result file's path
;   (ASCIIZ), then the events:
;     00                         end of the script
;     01 word                    a key into the BIOS ring once the ring is empty
;                                (scan code high, ASCII low; extended: ASCII 0)
;     02 word                    wait that many timer ticks
;     03 flags word len text     wait until text is on the screen (flag 2: until
;                                it is gone) for at most word ticks; flag 1:
;                                copy the screen when it is; flag 4: look on
;                                timer ticks only (a benchmark's wait, which
;                                must not slow the program down)
;     04                         copy the screen now
;     05 count words             keys typed ahead: all at once, once the ring
;                                is empty (at most 15)
;
; The harness shrinks its memory, allocates room for the screen copies, takes
; all DOS memory but KeepFree paragraphs when asked, hooks INT 08h (the old
; handler runs first) and INT 10h, and starts the program with INT 21h 4B00h.
; On each tick it works through the script, and a text wait is tried again each
; time the program places the cursor through INT 10h; it calls no DOS function
; inside either interrupt.
; A wait whose time runs out, or the tick limit, copies the screen and ends the
; program: at the next tick that interrupts the program's own code, the
; interrupt returns into INT 21h 4CFFh instead.
;
; After the program returns, the result file gets:
;   'WR', word ExecError (0: started), word ExitWord (INT 21h 4Dh: AL code,
;   AH how), word Status (ST_* bits), word EventsDone, word FreeAfterSqueeze
;   (FFFFh: no squeeze), word Screens, word Ticks, then per screen 8 bytes
;   (word cursor position from 0040:0050h, word cursor shape from 0040:0060h,
;   word events done at the copy, word tick), then the screens, 4000 bytes each.

        cpu     386
        org     100h

MAX_SCREENS     equ 16
SCREEN_BYTES    equ 4000
COLUMNS         equ 80
ROW_BYTES       equ 2 * COLUMNS
SCREEN_CELLS    equ 25 * COLUMNS
SCRIPT_MAX      equ 8192

ST_DONE         equ 1           ; the script reached its end
ST_TIMEOUT      equ 2           ; a text wait ran out of time
ST_LIMIT        equ 4           ; the tick limit passed
ST_OVERFLOW     equ 8           ; more screen copies than room
ST_KILLED       equ 16          ; the harness ended the program

EV_END          equ 0
EV_KEY          equ 1
EV_WAIT         equ 2
EV_TEXT         equ 3
EV_SNAP         equ 4
EV_BURST        equ 5

TF_SNAP         equ 1
TF_GONE         equ 2
TF_TICKS        equ 4               ; tried on timer ticks only

BDA             equ 40h
BDA_VIDEO_MODE  equ 49h
BDA_CURSOR_POS  equ 50h
BDA_CURSOR_TYPE equ 60h
BDA_KBD_HEAD    equ 1Ah
BDA_KBD_TAIL    equ 1Ch
BDA_KBD_START   equ 80h
BDA_KBD_END     equ 82h

TIMER_VECTOR    equ 08h
VIDEO_VECTOR    equ 10h

start:
        mov     sp, stack_top
        cld
        mov     di, bss_start           ; DOS does not clear what follows the image
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        mov     word [result], 'WR'
        ; Our block: the image, the buffers and the stack.
        mov     bx, bss_end + 15        ; offsets count from the PSP
        shr     bx, 4
        mov     ah, 4Ah                 ; ES = our PSP
        int     21h
        jc      fail_memory

        ; The script's name from the command tail.
        mov     si, 81h
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        je      .skip
        dec     si
        mov     di, script_name
        mov     cx, 79
.copy:  lodsb
        cmp     al, ' '
        jbe     .named
        stosb
        loop    .copy
.named: mov     byte [di], 0
        cmp     di, script_name
        je      fail_usage

        ; Read the script.
        mov     dx, script_name
        mov     ax, 3D00h
        int     21h
        jc      fail_script
        mov     bx, ax
        mov     dx, script
        mov     cx, SCRIPT_MAX
        mov     ah, 3Fh
        int     21h
        jc      fail_script
        mov     [script_len], ax
        mov     ah, 3Eh
        int     21h

        cmp     word [script], 'WS'
        jne     fail_script
        mov     ax, [script + 2]
        cmp     ax, MAX_SCREENS
        ja      fail_script
        mov     [max_screens], ax
        mov     ax, [script + 4]
        mov     [keep_free], ax
        mov     [free_after], ax
        mov     ax, [script + 6]
        mov     [tick_limit], ax
        mov     si, script + 8
        mov     [program], si
.prog:  lodsb                           ; past the program's path
        test    al, al
        jnz     .prog
        lodsb                           ; the command tail: length, bytes, CR
        cmp     al, 126
        ja      fail_script
        movzx   cx, al
        mov     di, tail
        stosb
        rep     movsb
        mov     al, 13
        stosb
        mov     [result_name], si
.res:   lodsb                           ; past the result file's path
        test    al, al
        jnz     .res
        mov     [current], si

        ; Room for the screen copies.
        mov     ax, [max_screens]
        test    ax, ax
        jz      .noscreens
        mov     bx, SCREEN_BYTES / 16
        mul     bx
        mov     bx, ax
        mov     ah, 48h
        int     21h
        jc      fail_memory
        mov     [screens_seg], ax
.noscreens:

        ; Take all memory but KeepFree paragraphs.
        cmp     word [keep_free], 0FFFFh
        je      .nosqueeze
        mov     bx, 0FFFFh
        mov     ah, 48h
        int     21h                     ; fails: BX = the largest free block
        mov     ax, [keep_free]
        inc     ax                      ; the free rest needs its own header
        cmp     bx, ax
        jbe     .measure
        sub     bx, ax
        mov     ah, 48h
        int     21h
        jc      fail_memory
        mov     [squeeze_seg], ax
.measure:
        mov     bx, 0FFFFh
        mov     ah, 48h
        int     21h
        mov     [free_after], bx
.nosqueeze:

        ; Hook the timer.
        mov     ax, 3500h + TIMER_VECTOR
        int     21h
        mov     [old_timer], bx
        mov     [old_timer + 2], es
        mov     dx, timer_isr
        mov     ax, 2500h + TIMER_VECTOR
        int     21h
        mov     ax, 3500h + VIDEO_VECTOR
        int     21h
        mov     [old_video], bx
        mov     [old_video + 2], es
        mov     dx, video_isr
        mov     ax, 2500h + VIDEO_VECTOR
        int     21h

        ; Start the program.
        push    cs
        pop     es
        mov     word [exec_block], 0    ; our environment
        mov     word [exec_block + 2], tail
        mov     [exec_block + 4], cs
        mov     word [exec_block + 6], 5Ch
        mov     [exec_block + 8], cs
        mov     word [exec_block + 10], 6Ch
        mov     [exec_block + 12], cs
        mov     [saved_sp], sp
        mov     dx, [program]
        mov     bx, exec_block
        mov     byte [active], 1
        mov     ax, 4B00h
        int     21h
        cli
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        mov     byte [active], 0
        jnc     .ran
        mov     [exec_error], ax
        jmp     .unhook
.ran:   mov     ah, 4Dh
        int     21h
        mov     [exit_word], ax
.unhook:
        push    ds
        lds     dx, [old_timer]
        mov     ax, 2500h + TIMER_VECTOR
        int     21h
        pop     ds
        push    ds
        lds     dx, [old_video]
        mov     ax, 2500h + VIDEO_VECTOR
        int     21h
        pop     ds
        cmp     byte [aborting], 0
        jne     .written
        call    final_screen
.written:

        ; The result file.
        mov     ax, [ticks]
        mov     [end_ticks], ax
        mov     dx, [result_name]
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      fail_result
        mov     bx, ax
        mov     dx, result
        mov     ax, [screen_count]
        shl     ax, 3
        add     ax, RESULT_HEADER
        mov     cx, ax                  ; the header and the screens' table
        mov     ah, 40h
        int     21h
        jc      fail_result
        mov     ax, [screen_count]
        test    ax, ax
        jz      .closed
        mov     cx, SCREEN_BYTES
        mul     cx
        mov     cx, ax
        push    ds
        mov     ds, [screens_seg]
        xor     dx, dx
        mov     ah, 40h
        int     21h
        pop     ds
        jc      fail_result
.closed:
        mov     ah, 3Eh
        int     21h

        mov     ax, [squeeze_seg]
        test    ax, ax
        jz      .exit
        mov     es, ax
        mov     ah, 49h
        int     21h
.exit:  mov     al, [exit_word]
        mov     ah, 4Ch
        int     21h

fail_usage:
        mov     dx, msg_usage
        jmp     fail
fail_script:
        mov     dx, msg_script
        jmp     fail
fail_memory:
        mov     dx, msg_memory
        jmp     fail
fail_result:
        mov     dx, msg_result
fail:   push    cs
        pop     ds
        mov     ah, 09h
        int     21h
        mov     ax, 4CFFh
        int     21h

; The program has returned: the screen it left still answers the text waits
; and copies that follow (a program may show its last words and exit before
; the next tick); the script's waits are over, and keys can no longer go in.
final_screen:
.next:  mov     si, [current]
        mov     bx, script
        add     bx, [script_len]
        cmp     si, bx
        jae     .done
        lodsb
        cmp     al, EV_END
        je      .done
        cmp     al, EV_WAIT
        je      .wait
        cmp     al, EV_SNAP
        je      .snap
        cmp     al, EV_TEXT
        jne     .stop
        lodsb
        mov     dl, al
        lodsw
        lodsb
        movzx   cx, al
        push    si
        push    cx
        push    dx
        call    find_text
        pop     dx
        pop     cx
        pop     si
        setc    al
        test    dl, TF_GONE
        jz      .want
        xor     al, 1
.want:  test    al, al
        jz      .stop
        add     si, cx
        test    dl, TF_SNAP
        jz      .advance
        push    si
        call    snap
        pop     si
        jmp     .advance
.snap:  push    si
        call    snap
        pop     si
        jmp     .advance
.wait:  add     si, 2
.advance:
        mov     [current], si
        inc     word [events_done]
        jmp     .next
.done:  or      word [status], ST_DONE
.stop:  ret

; Where the harness sends the program when it has to end it: the program's
; own context, so DOS ends the program and returns to our EXEC.
kill_program:
        mov     ax, 4CFFh
        int     21h

; --- the timer interrupt ------------------------------------------------------

timer_isr:
        pushf
        call    far [cs:old_timer]      ; the clock and the EOI first
        cmp     byte [cs:active], 0
        je      .out
        cmp     byte [cs:busy], 0
        jne     .out
        mov     byte [cs:busy], 1
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    ds
        push    es
        mov     ax, cs
        mov     ds, ax
        mov     [frame], sp             ; the interrupted CS:IP is at +18/+16
        mov     [frame_ss], ss
        inc     word [ticks]
        call    tick
        pop     es
        pop     ds
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        mov     byte [cs:busy], 0
.out:   iret

FRAME_IP        equ 16
FRAME_CS        equ 18

; --- the video service -----------------------------------------------------------
; A text that a program shows only for a moment (a start-up report cleared at
; once) can come and go between two ticks. A program that writes the screen
; directly still places the cursor through the BIOS afterwards: a text wait
; is also tried then (AH = 02h), before the BIOS does its work.

video_isr:
        cmp     ah, 02h
        jne     .chain
        cmp     byte [cs:active], 0
        je      .chain
        cmp     byte [cs:busy], 0
        jne     .chain
        cmp     byte [cs:aborting], 0
        jne     .chain
        pushf
        cli
        mov     byte [cs:busy], 1
        mov     byte [cs:in_video], 1
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    ds
        push    es
        mov     ax, cs
        mov     ds, ax
        cmp     word [wait_left], 0
        jne     .done
        mov     si, [current]
        mov     bx, script
        add     bx, [script_len]
        cmp     si, bx
        jae     .done
        cmp     byte [si], EV_TEXT
        jne     .done
        ; What was just written stands on the cursor's row (DH) or the one
        ; above it: only those two rows are searched here.
        movzx   ax, dh
        test    ax, ax
        jz      .top
        dec     ax
.top:   mov     bx, ROW_BYTES
        mul     bx
        mov     [find_from], ax
        mov     word [find_cells], 2 * COLUMNS
        call    tick.events
        mov     word [find_from], 0
        mov     word [find_cells], SCREEN_CELLS
.done:  pop     es
        pop     ds
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        mov     byte [cs:in_video], 0
        mov     byte [cs:busy], 0
        popf
.chain: jmp     far [cs:old_video]

tick:
        cmp     byte [aborting], 0
        jne     try_kill
        mov     ax, [tick_limit]
        test    ax, ax
        jz      .nolimit
        cmp     [ticks], ax
        jb      .nolimit
        or      word [status], ST_LIMIT
        jmp     abort
.nolimit:
        cmp     word [wait_left], 0
        je      .events
        dec     word [wait_left]
        ret
.events:
        mov     si, [current]
        mov     bx, script
        add     bx, [script_len]
        cmp     si, bx                  ; a script cut short ends there
        jae     .end
        lodsb
        cmp     al, EV_KEY
        je      ev_key
        cmp     al, EV_WAIT
        je      ev_wait
        cmp     al, EV_TEXT
        je      ev_text
        cmp     al, EV_SNAP
        je      ev_snap
        cmp     al, EV_BURST
        je      ev_burst
.end:   or      word [status], ST_DONE
        ret

next_event:                             ; SI: the next event
        mov     [current], si
        inc     word [events_done]
        jmp     tick.events

ev_key:
        mov     ax, BDA
        mov     es, ax
        mov     bx, [es:BDA_KBD_TAIL]
        cmp     bx, [es:BDA_KBD_HEAD]
        jne     .later                  ; the program has not taken the last one
        lodsw
        mov     [es:bx], ax
        add     bx, 2
        cmp     bx, [es:BDA_KBD_END]
        jb      .in
        mov     bx, [es:BDA_KBD_START]
.in:    mov     [es:BDA_KBD_TAIL], bx
        jmp     next_event
.later: ret

ev_burst:
        mov     ax, BDA
        mov     es, ax
        mov     bx, [es:BDA_KBD_TAIL]
        cmp     bx, [es:BDA_KBD_HEAD]
        jne     .later
        lodsb
        movzx   cx, al
        jcxz    .done
.key:   lodsw
        mov     [es:bx], ax
        add     bx, 2
        cmp     bx, [es:BDA_KBD_END]
        jb      .in
        mov     bx, [es:BDA_KBD_START]
.in:    loop    .key
        mov     [es:BDA_KBD_TAIL], bx
.done:  jmp     next_event
.later: ret

ev_wait:
        lodsw
        mov     [wait_left], ax
        mov     [current], si
        inc     word [events_done]
        ret

ev_snap:
        push    si
        call    snap
        pop     si
        jmp     next_event

ev_text:
        lodsb
        mov     dl, al                  ; flags
        cmp     byte [in_video], 0
        je      .timed
        test    dl, TF_GONE | TF_TICKS  ; the video path sees only two rows
        jz      .timed
        ret
.timed:
        lodsw
        cmp     byte [text_started], 0
        jne     .started
        mov     byte [text_started], 1
        add     ax, [ticks]
        jnc     .deadline
        mov     ax, 0FFFFh
.deadline:
        mov     [text_deadline], ax
.started:
        lodsb
        movzx   cx, al
        push    si
        push    cx
        push    dx
        call    find_text               ; CF: found
        pop     dx
        pop     cx
        pop     si
        setc    al
        test    dl, TF_GONE
        jz      .want
        xor     al, 1
.want:  test    al, al
        jz      .notyet
        add     si, cx
        mov     byte [text_started], 0
        test    dl, TF_SNAP
        jz      .go
        push    si
        call    snap
        pop     si
.go:    jmp     next_event
.notyet:
        mov     ax, [ticks]
        cmp     ax, [text_deadline]
        jb      .wait
        or      word [status], ST_TIMEOUT
        jmp     abort
.wait:  ret

abort:                                  ; the screen as it is, then end the program
        call    snap
        mov     byte [aborting], 1
try_kill:
        cmp     byte [in_video], 0
        jne     .done                   ; no interrupted frame to redirect here
        cmp     byte [aborting], 1
        jne     .done
        mov     es, [frame_ss]
        mov     bx, [frame]
        mov     ax, [es:bx + FRAME_CS]
        mov     dx, cs
        cmp     ax, dx
        je      .done                   ; our own code: not now
        cmp     ax, 0C000h
        jae     .done                   ; the BIOS or DOS: not now
        mov     word [es:bx + FRAME_IP], kill_program
        mov     [es:bx + FRAME_CS], dx
        mov     byte [aborting], 2
        or      word [status], ST_KILLED
.done:  ret

; The segment of the text screen.
video_segment:
        push    es
        mov     ax, BDA
        mov     es, ax
        mov     ax, 0B800h
        cmp     byte [es:BDA_VIDEO_MODE], 7
        jne     .colour
        mov     ax, 0B000h
.colour:
        pop     es
        ret

; CF set when the CX characters at SI are on the screen (rows run on).
find_text:                              ; within find_cells cells from find_from on
        jcxz    .found
        call    video_segment
        mov     es, ax
        mov     dx, [find_cells]
        inc     dx
        sub     dx, cx                  ; the start cells to try
        jbe     .missing
        mov     bx, [find_from]
.cell:  mov     di, bx
        push    si
        push    cx
.cmp:   mov     al, [si]
        cmp     al, [es:di]
        jne     .miss
        inc     si
        add     di, 2
        loop    .cmp
        pop     cx
        pop     si
.found: stc
        ret
.miss:  pop     cx
        pop     si
        add     bx, 2
        dec     dx
        jnz     .cell
.missing:
        clc
        ret

; Copies the screen, the cursor and the moment into the next free slot.
snap:
        mov     bx, [screen_count]
        cmp     bx, [max_screens]
        jb      .room
        or      word [status], ST_OVERFLOW
        ret
.room:  shl     bx, 3
        add     bx, screen_table
        mov     ax, BDA
        mov     es, ax
        mov     ax, [es:BDA_CURSOR_POS]
        mov     [bx], ax
        mov     ax, [es:BDA_CURSOR_TYPE]
        mov     [bx + 2], ax
        mov     ax, [events_done]
        mov     [bx + 4], ax
        mov     ax, [ticks]
        mov     [bx + 6], ax
        mov     ax, [screen_count]
        mov     cx, SCREEN_BYTES
        mul     cx
        mov     di, ax
        mov     es, [screens_seg]
        call    video_segment
        push    ds
        mov     ds, ax
        xor     si, si
        mov     cx, SCREEN_BYTES / 2
        cld
        rep     movsw
        pop     ds
        inc     word [screen_count]
        ret

msg_usage:  db "usage: HARNESS SCRIPT.BIN", 13, 10, "$"
msg_script: db "HARNESS: cannot read the script", 13, 10, "$"
msg_memory: db "HARNESS: no memory", 13, 10, "$"
msg_result: db "HARNESS: cannot write the result", 13, 10, "$"

; Where find_text looks: the whole screen, but for the video service's tries.
find_from:  dw 0
find_cells: dw SCREEN_CELLS

        section .bss
        alignb  2
bss_start:
; The result file's header, in file order.
result:
r_magic:        resw 1
exec_error:     resw 1
exit_word:      resw 1
status:         resw 1
events_done:    resw 1
free_after:     resw 1
screen_count:   resw 1
end_ticks:      resw 1
RESULT_HEADER   equ $ - result
screen_table:   resb 8 * MAX_SCREENS

old_timer:      resd 1
old_video:      resd 1
ticks:          resw 1
tick_limit:     resw 1
max_screens:    resw 1
keep_free:      resw 1
screens_seg:    resw 1
squeeze_seg:    resw 1
current:        resw 1
wait_left:      resw 1
text_deadline:  resw 1
frame:          resw 1
frame_ss:       resw 1
saved_sp:       resw 1
program:        resw 1
result_name:    resw 1
script_len:     resw 1
exec_block:     resw 7
active:         resb 1
busy:           resb 1
in_video:       resb 1
aborting:       resb 1
text_started:   resb 1
script_name:    resb 80
tail:           resb 128
script:         resb SCRIPT_MAX
                resb 1024
stack_top:
bss_end:
