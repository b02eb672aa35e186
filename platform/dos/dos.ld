/* A small-model DOS .EXE: the MZ header, then one code segment (code at
 * offset 0 of CS), then one segment for data, bss and stack (SS = DS, data at
 * offset 0). The header needs no relocations: the start-up finds the data
 * segment from CS. The image is the ELF file's loadable sections in their
 * load order (objcopy -O binary). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

kHeaderBytes = 32;
kStackBytes = 0x6000;           /* the program's stack: the door used 13 KB of it in a session through every report and chat */
kIsrStackBytes = 0x400;         /* the receive interrupt's own stack */
kSegmentBytes = 0x10000;

SECTIONS
{
  /* The MZ header: 16 words. */
  .header 0 : AT(0) {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__image_bytes % 512)                      /* bytes in the last page */
    SHORT((__image_bytes + 511) / 512)              /* pages of 512 bytes */
    SHORT(0)                                        /* relocations */
    SHORT(kHeaderBytes / 16)                        /* header paragraphs */
    SHORT(__extra_paragraphs)                       /* minimum extra paragraphs */
    SHORT(0xFFFF)                                   /* maximum: the start-up shrinks */
    SHORT(__code_paragraphs)                        /* SS, relative to the load segment */
    SHORT(__stack_top)                              /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS, relative to the load segment */
    SHORT(0x1C)                                     /* relocation table offset */
    SHORT(0)                                        /* overlay */
    LONG(0)
  }

  .text 0 : AT(kHeaderBytes) {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);
  __code_paragraphs = __code_bytes / 16;

  .data 0 : AT(kHeaderBytes + __code_bytes) {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_bytes = SIZEOF(.data);

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    . += kIsrStackBytes;
    __isr_stack_top = .;
    __bss_end = .;
  }
  __bss_bytes = __bss_end - __bss_start;
  __stack_top = __bss_end + kStackBytes;
  __image_bytes = kHeaderBytes + __code_bytes + __data_bytes;
  __extra_paragraphs = (__stack_top - __data_bytes + 15) / 16;

  ASSERT(__code_bytes <= kSegmentBytes, "the code segment is over 64 KB")
  ASSERT(__stack_top <= kSegmentBytes - 2, "the data segment (data, bss and stack) is over 64 KB")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}
