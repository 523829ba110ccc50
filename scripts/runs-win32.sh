#!/usr/bin/env bash
# Exits 0 when this machine can execute 32-bit x86 programs (and so 32-bit
# Wine); some sandboxed kernels run 64-bit programs only.
[ -x /lib/i386-linux-gnu/ld-linux.so.2 ] && /lib/i386-linux-gnu/ld-linux.so.2 --version >/dev/null 2>&1
