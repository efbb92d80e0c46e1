#!/bin/sh
# Fails when a Windows executable imports a DLL that is not part of Windows itself.
set -eu
exe=$1
dlls=$(objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || { echo "no imports found in $exe" >&2; exit 1; }
status=0
for dll in $dlls; do
    case "$dll" in
    kernel32.dll | user32.dll | gdi32.dll | comdlg32.dll | shell32.dll | comctl32.dll | msvcrt.dll | \
    advapi32.dll | ole32.dll | shlwapi.dll | api-ms-win-crt-*.dll | ucrtbase.dll)
        echo "ok: $dll" ;;
    *)
        echo "not a system DLL: $dll" >&2
        status=1 ;;
    esac
done
exit $status
