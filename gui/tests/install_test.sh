#!/usr/bin/env bash
# Installs the desktop component into a temporary prefix and checks what a desktop needs.
set -euo pipefail
build=$1
prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" --component gui >/dev/null
fail() { echo "install: $*" >&2; exit 1; }
shopt -s nullglob
desktops=("$prefix"/share/applications/*.desktop)
[ ${#desktops[@]} -gt 0 ] || fail "no .desktop file"
for d in "${desktops[@]}"; do
  desktop-file-validate "$d" || fail "$d does not validate"
  program=$(basename "$d" .desktop)
  [ -x "$prefix/bin/$program" ] || fail "$program not installed"
  [ -f "$prefix/share/icons/hicolor/48x48/apps/$program.png" ] || fail "no 48x48 icon for $program"
  grep -q "^Icon=$program$" "$d" || fail "$d names no icon"
done
pages=("$prefix"/share/tavrix/help/*/index.html)
[ ${#pages[@]} -gt 0 ] || fail "no help pages"
echo "install: ${#desktops[@]} program(s), help in ${#pages[@]} folder(s)"
