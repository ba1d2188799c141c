#!/bin/sh
# Makes the wine prefix $1 by running the Windows program $2 once, so that the tests that run
# it in parallel find the prefix ready. Nothing to do without wine or the program.
prefix=$1
program=$2
wine=/usr/lib/wine/wine64
[ -x "$wine" ] && [ -f "$program" ] || exit 0
WINEPREFIX=$prefix WINEDEBUG=-all "$wine" "$program" --version
