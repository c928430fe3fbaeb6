#!/usr/bin/env python3
"""Cuts an ELF64 file after its last loaded byte: the section headers and the section names
that follow are for linkers and debuggers only; the kernel and the dynamic loader read the
program headers alone. Used on the stub's front and on its program image to save their bytes."""
import struct
import sys

ELF_MAGIC = b'\x7fELF\x02\x01'   # 64-bit, little-endian
PT_LOAD = 1
# Offsets in the ELF64 file header.
E_PHOFF, E_SHOFF, E_PHENTSIZE, E_PHNUM, E_SHENTSIZE = 32, 40, 54, 56, 58
# Offsets in an ELF64 program header.
P_TYPE, P_OFFSET, P_FILESZ = 0, 8, 32


def trim(data):
    if data[:6] != ELF_MAGIC:
        raise ValueError('not a 64-bit little-endian ELF file')
    phoff, = struct.unpack_from('<Q', data, E_PHOFF)
    phentsize, phnum = struct.unpack_from('<HH', data, E_PHENTSIZE)
    end = phoff + phentsize * phnum
    for i in range(phnum):
        at = phoff + i * phentsize
        offset, = struct.unpack_from('<Q', data, at + P_OFFSET)
        filesz, = struct.unpack_from('<Q', data, at + P_FILESZ)
        end = max(end, offset + filesz)
    out = bytearray(data[:end])
    struct.pack_into('<Q', out, E_SHOFF, 0)             # no section header table
    struct.pack_into('<HHH', out, E_SHENTSIZE, 0, 0, 0)  # e_shentsize, e_shnum, e_shstrndx
    return bytes(out)


if __name__ == '__main__':
    path = sys.argv[1]
    with open(path, 'rb') as f:
        data = f.read()
    with open(path, 'wb') as f:
        f.write(trim(data))
