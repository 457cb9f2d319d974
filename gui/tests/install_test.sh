#!/usr/bin/env bash
# Installs the desktop component into a temporary prefix and checks what a desktop needs.
set -euo pipefail
build=$1
prefix=$2
pagelist=${3:-}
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
# Every page a program opens is installed ...
if [ -n "$pagelist" ]; then
  while IFS= read -r page; do
    case "$page" in ''|'#'*) continue ;; esac
    [ -f "$prefix/share/tavrix/help/$page" ] || fail "help page $page not installed"
  done < "$pagelist"
fi
# ... and every link of every page leads to a file beside it (the pages link nothing outside).
links=0
for html in "$prefix"/share/tavrix/help/*/*.html; do
  dir=$(dirname "$html")
  while IFS= read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    case "$target" in *:*) fail "$html links outside: $target" ;; esac
    [ -f "$dir/$target" ] || fail "$html links to missing $target"
    links=$((links + 1))
  done < <(grep -o -E '(href|src)="[^"]*"' "$html" | sed -E 's/^(href|src)="(.*)"$/\2/')
done
echo "install: ${#desktops[@]} program(s), help in ${#pages[@]} folder(s), $links link(s)"
