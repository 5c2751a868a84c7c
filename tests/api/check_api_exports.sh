#!/bin/sh
# The shared library exports exactly the functions the public header
# declares, and the version script lists exactly those.
# Usage: check_api_exports.sh LIBRARY HEADER VERSION_SCRIPT
set -e
lib="$1" header="$2" map="$3"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed -n 's/^VARNTEXT_API [^(]*[ *]\(pdf[A-Za-z0-9]*\)(.*/\1/p' "$header" | sort -u >"$tmp/header"
nm -D --defined-only --without-symbol-versions "$lib" | awk '$2 == "T" {print $3}' \
    | grep '^pdf' | sort -u >"$tmp/exported"
sed -n 's/^ *\(pdf[A-Za-z0-9]*\);.*/\1/p' "$map" | sort -u >"$tmp/map"
status=0
if ! diff -u "$tmp/header" "$tmp/exported"; then
    echo "the library's pdf* exports differ from the functions $header declares"
    status=1
fi
if ! diff -u "$tmp/header" "$tmp/map"; then
    echo "the version script's pdf* names differ from the functions $header declares"
    status=1
fi
[ -s "$tmp/header" ] || { echo "no function found in $header"; status=1; }
[ "$status" -eq 0 ] && echo "$(wc -l <"$tmp/header") functions declared, exported and listed"
exit "$status"
