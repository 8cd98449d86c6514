#!/usr/bin/env bash
# Compiles the locales the playlist tests switch between into a private
# folder (handed to the tests as LOCPATH): one UTF-8 locale and two legacy
# single-byte ones.
set -euo pipefail
out=$1
mkdir -p "$out"
make_one() { # input charmap name
  [[ -f "$out/$3/LC_CTYPE" ]] && return 0
  # -c: the Russian sources carry warnings that are harmless here.
  localedef -c -i "$1" -f "$2" "$out/$3" || [[ -f "$out/$3/LC_CTYPE" ]]
}
make_one en_US UTF-8 en_US.UTF-8
make_one ru_RU CP1251 ru_RU.CP1251
make_one ru_RU KOI8-R ru_RU.KOI8-R
