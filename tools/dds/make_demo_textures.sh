#!/usr/bin/env bash
# Remakes the demo tree's system textures with the dds tool: the error texture
# (a magenta and black checkerboard drawn by ImageMagick, DXT1 with mips) and the
# four solid colours (A8R8G8B8 with mips).
# Usage: tools/dds/make_demo_textures.sh [path of the dds tool]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dds="${1:-$here/build/release/tools/dds/dds}"
out="$here/data/Common/ui/system"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
convert -size 16x16 xc:'#ff00ff' -fill black -draw 'rectangle 0,0 7,7' -draw 'rectangle 8,8 15,15' \
  -write mpr:tile +delete -size 64x64 tile:mpr:tile "$tmp/error.png"
"$dds" make "$tmp/error.png" "$out/error.dds" --format dxt1
"$dds" make '#00ff00' "$out/green.dds" --format argb --size 4x4
"$dds" make '#ff0000' "$out/red.dds" --format argb --size 4x4
"$dds" make '#000000' "$out/black.dds" --format argb --size 4x4
"$dds" make '#ffffff' "$out/white.dds" --format argb --size 4x4
# The demo texture set's atlas: two halves, blue on the left, gold on the right
# (DXT1 with mips). "Textures/index.xml" serves the name "ui/demo/left.tga",
# which has no file of its own, from the left half.
atlas="$here/data/Textures"
mkdir -p "$atlas"
convert -size 64x32 xc:'#3060c0' -fill '#c0a030' -draw 'rectangle 32,0 63,31' "$tmp/atlas0.png"
"$dds" make "$tmp/atlas0.png" "$atlas/atlas0.dds" --format dxt1
# The demo material's diffuse texture: a warm brown with a lighter cross
# (DXT1 with mips), beside "Models/Demo/demo.mtl.xml".
convert -size 64x64 xc:'#8a5a30' -fill '#c89060' -draw 'rectangle 28,0 35,63' -draw 'rectangle 0,28 63,35' \
  "$tmp/demo_diffuse.png"
"$dds" make "$tmp/demo_diffuse.png" "$here/data/Models/Demo/demo_diffuse.dds" --format dxt1
# The frame of the demo's post-processing: a dark border 8 texels wide, opaque,
# around a clear inside (A8R8G8B8 without mips).
convert -size 64x64 xc:'#202840' -alpha set \( -size 48x48 xc:'#00000000' \) -geometry +8+8 -compose Copy \
  -composite "$tmp/ppframe.png"
"$dds" make "$tmp/ppframe.png" "$out/ppframe.dds" --format argb --no-mips
