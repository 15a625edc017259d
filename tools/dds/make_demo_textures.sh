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
# The demo particles' textures, each a 2 x 2 atlas of 32 x 32 cells with alpha
# (A8R8G8B8 with mips): soft white puffs of four sizes for the smoke, and small
# bright stars for the sparks.
particles="$here/data/Particles"
mkdir -p "$particles"
puff() {  # radius in pixels -> a 32 x 32 soft disc
  convert -size 32x32 xc:none -fill white -draw "circle 16,16 16,$((16 - $1))" -blur 0x$(( $1 / 2 + 1 )) "$2"
}
puff 7 "$tmp/p0.png"; puff 8 "$tmp/p1.png"; puff 9 "$tmp/p2.png"; puff 10 "$tmp/p3.png"
convert \( "$tmp/p0.png" "$tmp/p1.png" +append \) \( "$tmp/p2.png" "$tmp/p3.png" +append \) -append "$tmp/smoke.png"
"$dds" make "$tmp/smoke.png" "$particles/smoke.dds" --format argb
star() {  # arm length in pixels -> a 32 x 32 star with a bright core
  convert -size 32x32 xc:none -fill white -draw "circle 16,16 16,13" \
    -stroke white -strokewidth 2 -draw "line 16,$((16 - $1)) 16,$((16 + $1))" -draw "line $((16 - $1)),16 $((16 + $1)),16" \
    -blur 0x1 "$2"
}
star 6 "$tmp/s0.png"; star 9 "$tmp/s1.png"; star 12 "$tmp/s2.png"; star 8 "$tmp/s3.png"
convert \( "$tmp/s0.png" "$tmp/s1.png" +append \) \( "$tmp/s2.png" "$tmp/s3.png" +append \) -append "$tmp/spark.png"
"$dds" make "$tmp/spark.png" "$particles/spark.dds" --format argb
# The frame of the demo's post-processing: a dark border 8 texels wide, opaque,
# around a clear inside (A8R8G8B8 without mips).
convert -size 64x64 xc:'#202840' -alpha set \( -size 48x48 xc:'#00000000' \) -geometry +8+8 -compose Copy \
  -composite "$tmp/ppframe.png"
"$dds" make "$tmp/ppframe.png" "$out/ppframe.dds" --format argb --no-mips
# The fallback atlas of streamed textures: a 16 x 16 copy of the demo material's
# diffuse texture in the top-left quarter of a 32 x 32 atlas (DXT1 with mips).
# "Textures/Fallback/index.xml" registers the texture as streamed and shows it
# from that quarter until its slot is filled.
fallback="$here/data/Textures/Fallback"
mkdir -p "$fallback"
convert "$tmp/demo_diffuse.png" -resize 16x16 "$tmp/demo_small.png"
convert -size 32x32 xc:'#404040' "$tmp/demo_small.png" -geometry +0+0 -composite "$tmp/fallback.png"
"$dds" make "$tmp/fallback.png" "$fallback/atlas0.dds" --format dxt1
