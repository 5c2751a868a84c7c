#!/bin/sh
# Fails when the shared library exports anything beyond the pdf* interface and
# the command-line argument parser.
lib="$1"
bad=$(nm -D --defined-only --without-symbol-versions "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' \
      | grep -v -E '^(pdf[A-Z][A-Za-z0-9]*|parseArgs|printUsage|isInt|isFP|VARNTEXT_0)$')
if [ -n "$bad" ]; then
    echo "unexpected exported symbols:"
    echo "$bad"
    exit 1
fi
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
case "$soname" in
    libVarnText.so.*) ;;
    *) echo "bad SONAME: '$soname'"; exit 1 ;;
esac
echo "exports ok"
