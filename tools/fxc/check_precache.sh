#!/bin/sh
# Runs fxc over every key of section Shaders of the data tree's precache list,
# and over the keys of each further list file (one key a line, '#' starts a
# comment line), and checks each pass's GLSL with glslangValidator.
# usage: check_precache.sh FXC GLSLANGVALIDATOR DATA [KEYLIST...]
set -eu
fxc=$1 glslang=$2 data=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ini="$data/Data/precache.ini"
keys=$(awk '/^\[/{s=($0 ~ /^\[Shaders\]/)} s && !/^\[/ {sub(/\r$/,""); sub(/;.*/,""); sub(/^[^=]*=/,""); gsub(/^[ \t]+|[ \t]+$/,""); if (length($0)) print}' "$ini")
[ -n "$keys" ] || { echo "no keys in $ini"; exit 1; }
for list in "$@"; do
  more=$(sed -e 's/\r$//' -e '/^#/d' -e '/^[ \t]*$/d' "$list")
  [ -n "$more" ] || { echo "no keys in $list"; exit 1; }
  keys=$(printf '%s\n%s' "$keys" "$more")
done
n=0
echo "$keys" | while IFS= read -r key; do
  for gpu in GPU_DX9 GPU_DX81; do
    n=$((n + 1))
    out="$work/$n"
    "$fxc" --data "$data" --gpu "$gpu" --out "$out" "$key" || { echo "fxc failed: $key ($gpu)"; exit 1; }
    for f in "$out"/*; do
      "$glslang" "$f" > "$work/log" 2>&1 || { echo "glslangValidator failed: $key ($gpu) $f"; cat "$work/log"; exit 1; }
    done
  done
done
echo "precache effects pass glslangValidator"
