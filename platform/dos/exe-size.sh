#!/bin/sh
# Prints a DOS program's code and data size against the 64 KB of each
# segment (the link has failed already when one is over).
set -eu
elf=$1
name=$2
nm=${3:-nm}
sym() { echo $((0x$("$nm" "$elf" | awk -v s="$1" '$3 == s { print $1 }'))); }
code=$(sym __code_bytes)
data=$(sym __data_bytes)
bss=$(sym __bss_bytes)
top=$(sym __stack_top)
stack=$((top - data - bss))
echo "$name: code $code of 65536 bytes; data $data + bss $bss + stack $stack = $top of 65536 bytes"
