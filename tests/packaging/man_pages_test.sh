#!/bin/sh
# Judges manual pages as lintian does (man --warnings: no output), checks that each has the
# sections a reader looks for, and that karvelo-cli(1) names the settings file under ~ rather
# than the home of whoever built it.
# Usage: man_pages_test.sh PAGE.gz...
set -eu
command -v man >/dev/null || { echo "man not found (Debian: man-db)"; exit 77; }

# man --warnings prints what groff finds wrong; nothing is printed for a sound page.
warnings_of() {
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null
}
text_of() {
  LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$1" 2>/dev/null | col -bx
}

# The checker itself must see a fault, or a quiet result would prove nothing.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '.TH BAD 1\n.SH NAME\nbad \\- a page with an unknown macro\n.XY\n' >"$scratch/bad.1"
if [ -z "$(warnings_of "$scratch/bad.1")" ]; then
  echo "man --warnings reports nothing for an unknown macro: the check cannot work here" >&2
  exit 1
fi

status=0
for page in "$@"; do
  [ -f "$page" ] || { echo "missing $page" >&2; status=1; continue; }
  warnings=$(warnings_of "$page")
  [ -z "$warnings" ] || { printf '%s:\n%s\n' "$page" "$warnings" >&2; status=1; }
  text=$(text_of "$page")
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES \
    'SEE ALSO'; do
    printf '%s\n' "$text" | grep -qx "$section" || {
      echo "$page: no $section section" >&2
      status=1
    }
  done
  case $(basename "$page") in
    karvelo-cli.*)
      gzip -dc "$page" | tr '\n' ' ' | grep -q "saved in '~/.config/Karvelo/settings.reg'" || {
        echo "$page: --from-settings does not name ~/.config/Karvelo/settings.reg" >&2
        status=1
      }
      for option in --output --calibration --tile-width --tile-height --depth --jar \
        --midlet-name --from-settings --threads --max-memory --quiet; do
        printf '%s\n' "$text" | grep -q -- "^ *\(-[a-z], *\)\?$option" || {
          echo "$page: option $option is not described" >&2
          status=1
        }
      done
      ;;
  esac
done
exit $status
