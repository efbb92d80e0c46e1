#!/bin/sh
# wine64 ARGS...: Debian's wine64 with the address space laid out the same at
# every start.
#
# Debian's wine64 has no preloader, so nothing reserves Wine's fixed addresses
# before the kernel lays out the process. The loader is linked at 0x7d000000,
# and the kernel puts the C heap anywhere in the 1 GiB above it. Now and then
# the heap lands on 0x7ffe0000, where Wine must map the shared user data; the
# program then ends at once with status 1 ("failed to map the shared user
# data: c0000018", seen only with WINEDEBUG=err+all). Without randomisation
# the heap starts right after the loader, far below that page. Programs that
# Wine starts from this one inherit the setting.
# Where the setting is not allowed, wine64 runs as it is.
arch=$(uname -m)
if setarch "$arch" -R true 2>/dev/null; then
    exec setarch "$arch" -R /usr/lib/wine/wine64 "$@"
fi
exec /usr/lib/wine/wine64 "$@"
