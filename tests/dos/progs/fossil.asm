; FOSSIL.COM, a test program of the DOS test bed: a small resident FOSSIL
; driver (the FidoNet serial interface on INT 14h, revision 5) for COM1 over
; DOSBox's emulated UART, so that a door can be run through a FOSSIL the way
; most DOS BBSes run theirs. It has its own IRQ 4 handler and ring buffers
; and the functions a door uses:
;   00h set speed (answers the status only; the line keeps its speed)
;   01h send with wait      02h receive with wait    03h status
;   04h initialise          05h deinitialise         06h DTR
;   08h wait for the output 09h purge output         0Ah purge input
;   0Bh send without wait   0Ch peek                 0Fh flow control
;   18h block read          19h block write          1Bh driver information
; Other functions up to the highest one it claims do nothing. As with other
; drivers, a function on a port that is not initialised goes to the BIOS.
;   FOSSIL [Rn] [Mhh] [Q]
;       Rn   answer revision n (default 5): an older driver
;       Mhh  claim functions up to hh hex (default 1B): a smaller driver
;       Q    answer nothing to 04h for a port that is up already, as DOSEMU's
;            FOSSIL does (others answer every 04h)
; Function 0E0h (the stand-in's own, for the tests) answers AX = number of
; 04h calls, BX = number of 05h calls that took the port down, CL = 1 while
; the port is up, CH = the flow control mask.
        cpu     386
        org     100h

COM1            equ 3F8h
UART_DATA       equ 0
UART_IER        equ 1
UART_IIR        equ 2
UART_LCR        equ 3
UART_MCR        equ 4
UART_LSR        equ 5
UART_MSR        equ 6
IER_RECEIVED    equ 01h
IER_THR_EMPTY   equ 02h
IER_MODEM       equ 08h
IIR_NONE        equ 01h
IIR_SOURCE      equ 06h
IIR_MODEM       equ 00h
IIR_THR_EMPTY   equ 02h
IIR_RECEIVED    equ 04h
MCR_DTR         equ 01h
MCR_RTS         equ 02h
MCR_OUT2        equ 08h
LSR_THR_EMPTY   equ 20h
LSR_TX_EMPTY    equ 40h
MSR_CTS         equ 10h
MSR_DCD         equ 80h
PIC_CMD         equ 20h
PIC_MASK        equ 21h
PIC_EOI         equ 20h
IRQ_BIT         equ 10h                 ; IRQ 4
IRQ_VECTOR      equ 0Ch

FOSSIL_MAGIC    equ 1954h
ST_RDA          equ 01h                 ; AH: input waiting
ST_THRE         equ 20h                 ; AH: room in the output buffer
ST_TSRE         equ 40h                 ; AH: output buffer empty
ST_ALWAYS       equ 08h                 ; AL: always set
FLOW_XON        equ 01h                 ; 0Fh: obey the caller's XON/XOFF
FLOW_CTS        equ 02h                 ; 0Fh: obey CTS
FLOW_KEPT       equ 0Bh
XON             equ 11h
XOFF            equ 13h
RX_SIZE         equ 1024
TX_SIZE         equ 256
FN_REPORT       equ 0E0h

start:  jmp     install

; --- the resident part -------------------------------------------------------------------
; The handler's head: a jump, the signature word at offset 6 and the highest
; function at offset 8, where programs look for them.
int14:  jmp     strict near body
        db      0, 0, 0
        dw      FOSSIL_MAGIC
maxfn:  db      1Bh

old14   dd      0
oldirq  dd      0
revision db     5
active  db      0
flow    db      0
held    db      0                       ; the caller sent XOFF
quiet   db      0                       ; Q given
picbit  db      0                       ; IRQ 4's mask bit as found
inits   dw      0
deinits dw      0
rxhead  dw      0
rxtail  dw      0
rxcount dw      0
txhead  dw      0
txtail  dw      0
txcount dw      0

; Function 1Bh's record.
info:   dw      info_end - info         ; its size
        db      5                       ; revision of the interface
        db      1                       ; revision of the driver
        dw      ident, 0                ; the id string, offset and segment
        dw      RX_SIZE
info_rxfree dw  RX_SIZE
        dw      TX_SIZE
info_txfree dw  TX_SIZE
        db      80, 25                  ; screen width and height
        db      0                       ; speed (not kept)
info_end:
ident:  db      "Wendle test FOSSIL, rev 5 stand-in", 0

body:   cmp     dx, 0                   ; COM1 only
        jne     chain
        cmp     ah, FN_REPORT
        je      f_report
        cmp     ah, [cs:maxfn]
        ja      nothing
        cmp     ah, 04h
        je      f_init
        cmp     ah, 1Bh
        je      f_info
        cmp     byte [cs:active], 0
        je      chain
        push    ds
        push    cs
        pop     ds
        cmp     ah, 00h
        je      f_status
        cmp     ah, 01h
        je      f_send_wait
        cmp     ah, 02h
        je      f_receive_wait
        cmp     ah, 03h
        je      f_status
        cmp     ah, 05h
        je      f_deinit
        cmp     ah, 06h
        je      f_dtr
        cmp     ah, 08h
        je      f_flush
        cmp     ah, 09h
        je      f_purge_out
        cmp     ah, 0Ah
        je      f_purge_in
        cmp     ah, 0Bh
        je      f_send
        cmp     ah, 0Ch
        je      f_peek
        cmp     ah, 0Fh
        je      f_flow
        cmp     ah, 18h
        je      f_block_read
        cmp     ah, 19h
        je      f_block_write
done:   pop     ds
nothing:
        iret
chain:  jmp     far [cs:old14]

f_report:
        mov     ax, [cs:inits]
        mov     bx, [cs:deinits]
        mov     cl, [cs:active]
        mov     ch, [cs:flow]
        iret

f_status:
        call    status
        jmp     done

f_send_wait:
        sti
.again: call    put
        jc      .again
        call    status
        jmp     done

f_receive_wait:
        sti
.again: cmp     word [rxcount], 0
        je      .again
        call    take
        mov     ah, 0
        jmp     done

f_dtr:  push    dx
        mov     dx, COM1 + UART_MCR
        mov     ah, al
        in      al, dx
        and     al, ~MCR_DTR
        cmp     ah, 0
        je      .out
        or      al, MCR_DTR
.out:   out     dx, al
        pop     dx
        jmp     done

f_flush:
        sti
.again: cmp     word [txcount], 0
        jne     .again
        jmp     done

f_purge_out:
        cli
        mov     word [txcount], 0
        mov     word [txhead], 0
        mov     word [txtail], 0
        sti
        jmp     done

f_purge_in:
        cli
        mov     word [rxcount], 0
        mov     word [rxhead], 0
        mov     word [rxtail], 0
        sti
        jmp     done

f_send: call    put
        mov     ax, 0
        jc      done
        mov     ax, 1
        jmp     done

f_peek: mov     ax, 0FFFFh
        cli
        cmp     word [rxcount], 0
        je      .none
        push    bx
        mov     bx, [rxtail]
        mov     al, [rxbuf + bx]
        mov     ah, 0
        pop     bx
.none:  sti
        jmp     done

f_flow: and     al, FLOW_KEPT
        cli
        mov     [flow], al
        test    al, FLOW_XON
        jnz     .kick
        mov     byte [held], 0
.kick:  call    kick
        sti
        jmp     done

f_block_read:
        push    cx
        push    di
        mov     ax, 0
.next:  jcxz    .end
        cli
        cmp     word [rxcount], 0
        je      .end
        push    ax
        call    take
        stosb
        pop     ax
        inc     ax
        dec     cx
        jmp     .next
.end:   sti
        pop     di
        pop     cx
        jmp     done

f_block_write:
        push    cx
        push    si
        push    bx
        mov     si, di
        mov     bx, 0
.next:  jcxz    .end
        mov     al, [es:si]
        call    put
        jc      .end
        inc     si
        inc     bx
        dec     cx
        jmp     .next
.end:   mov     ax, bx
        pop     bx
        pop     si
        pop     cx
        jmp     done

; 1Bh: as much of the record as the caller has room for; AX = bytes given.
f_info: push    ds
        push    cs
        pop     ds
        push    cx
        push    si
        push    di
        mov     word [info + 6], cs
        mov     ax, RX_SIZE
        sub     ax, [rxcount]
        mov     [info_rxfree], ax
        mov     ax, TX_SIZE
        sub     ax, [txcount]
        mov     [info_txfree], ax
        cmp     cx, info_end - info
        jbe     .copy
        mov     cx, info_end - info
.copy:  mov     ax, cx
        mov     si, info
        cld
        rep movsb
        pop     di
        pop     si
        pop     cx
        jmp     done

f_init: push    ds
        push    cs
        pop     ds
        push    dx
        inc     word [inits]
        cmp     byte [active], 0
        je      .bring_up
        cmp     byte [quiet], 0
        je      .up
        pop     dx
        jmp     done
.bring_up:
        cli
        push    es
        push    bx
        xor     ax, ax
        mov     es, ax
        mov     ax, [es:IRQ_VECTOR * 4]
        mov     [oldirq], ax
        mov     ax, [es:IRQ_VECTOR * 4 + 2]
        mov     [oldirq + 2], ax
        mov     word [es:IRQ_VECTOR * 4], irq
        mov     [es:IRQ_VECTOR * 4 + 2], cs
        pop     bx
        pop     es
        mov     word [rxcount], 0
        mov     word [rxhead], 0
        mov     word [rxtail], 0
        mov     word [txcount], 0
        mov     word [txhead], 0
        mov     word [txtail], 0
        mov     byte [held], 0
        mov     dx, COM1 + UART_LSR
        in      al, dx
        mov     dx, COM1 + UART_DATA
        in      al, dx
        mov     dx, COM1 + UART_MSR
        in      al, dx
        mov     dx, COM1 + UART_IER
        mov     al, IER_RECEIVED | IER_THR_EMPTY | IER_MODEM
        out     dx, al
        mov     dx, COM1 + UART_IIR
        in      al, dx
        in      al, PIC_MASK
        mov     ah, al
        and     ah, IRQ_BIT
        mov     [picbit], ah
        and     al, ~IRQ_BIT
        out     PIC_MASK, al
        mov     byte [active], 1
        sti
.up:    mov     dx, COM1 + UART_MCR     ; DTR up, as the interface asks
        in      al, dx
        or      al, MCR_DTR | MCR_RTS | MCR_OUT2
        out     dx, al
        pop     dx
        mov     ax, FOSSIL_MAGIC
        mov     bh, [revision]
        mov     bl, [maxfn]
        jmp     done

; 05h: the port's interrupt off and IRQ 4 as found; DTR stays as it is.
f_deinit:
        push    dx
        push    es
        cli
        mov     dx, COM1 + UART_IER
        mov     al, 0
        out     dx, al
        xor     ax, ax
        mov     es, ax
        mov     ax, [oldirq]
        mov     [es:IRQ_VECTOR * 4], ax
        mov     ax, [oldirq + 2]
        mov     [es:IRQ_VECTOR * 4 + 2], ax
        in      al, PIC_MASK
        or      al, [picbit]
        out     PIC_MASK, al
        mov     byte [active], 0
        inc     word [deinits]
        sti
        pop     es
        pop     dx
        jmp     done

; AX = the status word (DS = CS).
status: push    dx
        mov     ah, 0
        cmp     word [rxcount], 0
        je      .room
        or      ah, ST_RDA
.room:  cmp     word [txcount], TX_SIZE
        jae     .empty
        or      ah, ST_THRE
.empty: cmp     word [txcount], 0
        jne     .modem
        mov     dx, COM1 + UART_LSR
        in      al, dx
        test    al, LSR_TX_EMPTY
        jz      .modem
        or      ah, ST_TSRE
.modem: mov     dx, COM1 + UART_MSR
        in      al, dx
        and     al, MSR_DCD
        or      al, ST_ALWAYS
        pop     dx
        ret

; The byte in AL into the output buffer; CF set when it is full (DS = CS).
put:    pushf
        cli
        cmp     word [txcount], TX_SIZE
        jae     .full
        push    bx
        mov     bx, [txhead]
        mov     [txbuf + bx], al
        inc     bx
        and     bx, TX_SIZE - 1
        mov     [txhead], bx
        inc     word [txcount]
        pop     bx
        call    kick
        popf
        clc
        ret
.full:  popf
        stc
        ret

; The oldest received byte into AL (DS = CS, interrupts off or not).
take:   pushf
        cli
        push    bx
        mov     bx, [rxtail]
        mov     al, [rxbuf + bx]
        inc     bx
        and     bx, RX_SIZE - 1
        mov     [rxtail], bx
        dec     word [rxcount]
        pop     bx
        popf
        ret

; Interrupts off: the next byte to the UART when it can take one and
; nothing holds the output.
kick:   push    ax
        push    bx
        push    dx
        cmp     byte [held], 0
        jne     .end
        cmp     word [txcount], 0
        je      .end
        test    byte [flow], FLOW_CTS
        jz      .thr
        mov     dx, COM1 + UART_MSR
        in      al, dx
        test    al, MSR_CTS
        jz      .end
.thr:   mov     dx, COM1 + UART_LSR
        in      al, dx
        test    al, LSR_THR_EMPTY
        jz      .end
        mov     bx, [txtail]
        mov     al, [txbuf + bx]
        inc     bx
        and     bx, TX_SIZE - 1
        mov     [txtail], bx
        dec     word [txcount]
        mov     dx, COM1 + UART_DATA
        out     dx, al
.end:   pop     dx
        pop     bx
        pop     ax
        ret

irq:    push    ax
        push    bx
        push    dx
        push    ds
        push    cs
        pop     ds
.next:  mov     dx, COM1 + UART_IIR
        in      al, dx
        test    al, IIR_NONE
        jnz     .end
        and     al, IIR_SOURCE
        cmp     al, IIR_RECEIVED
        je      .received
        cmp     al, IIR_THR_EMPTY
        je      .send
        cmp     al, IIR_MODEM
        je      .modem
        mov     dx, COM1 + UART_LSR     ; line status
        in      al, dx
        jmp     .next
.modem: mov     dx, COM1 + UART_MSR
        in      al, dx
.send:  call    kick
        jmp     .next
.received:
        mov     dx, COM1 + UART_DATA
        in      al, dx
        test    byte [flow], FLOW_XON
        jz      .keep
        cmp     al, XOFF
        jne     .xon
        mov     byte [held], 1
        jmp     .next
.xon:   cmp     al, XON
        jne     .keep
        mov     byte [held], 0
        call    kick
        jmp     .next
.keep:  cmp     word [rxcount], RX_SIZE
        jae     .next                   ; full: the byte is lost
        mov     bx, [rxhead]
        mov     [rxbuf + bx], al
        inc     bx
        and     bx, RX_SIZE - 1
        mov     [rxhead], bx
        inc     word [rxcount]
        jmp     .next
.end:   mov     al, PIC_EOI
        out     PIC_CMD, al
        pop     ds
        pop     dx
        pop     bx
        pop     ax
        iret

rxbuf:  times RX_SIZE db 0
txbuf:  times TX_SIZE db 0
resident_end:

; --- installation ------------------------------------------------------------------------
install:
        mov     si, 81h
.arg:   lodsb
        cmp     al, 0Dh
        je      .hook
        and     al, ~20h                ; upper case
        cmp     al, 'R'
        je      .rev
        cmp     al, 'M'
        je      .max
        cmp     al, 'Q'
        jne     .arg
        mov     byte [quiet], 1
        jmp     .arg
.rev:   lodsb
        sub     al, '0'
        mov     [revision], al
        mov     [info + 2], al
        jmp     .arg
.max:   call    hexdigit
        shl     al, 4
        mov     ah, al
        call    hexdigit
        or      al, ah
        mov     [maxfn], al
        jmp     .arg
.hook:  mov     ax, 3514h
        int     21h
        mov     [old14], bx
        mov     [old14 + 2], es
        mov     ax, 2514h
        mov     dx, int14
        int     21h
        mov     dx, t_loaded
        mov     ah, 09h
        int     21h
        mov     dx, (resident_end - start + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

hexdigit:
        lodsb
        and     al, ~20h
        cmp     al, 'A'
        jb      .digit
        sub     al, 'A' - 10 - ('0' & ~20h)
.digit: sub     al, '0' & ~20h
        ret

t_loaded: db    "FOSSIL stand-in loaded on INT 14h for COM1", 13, 10, "$"
