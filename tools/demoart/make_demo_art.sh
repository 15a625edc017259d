#!/usr/bin/env bash
# Remakes the demo tree's generated art with the demoart tool: the mouse cursor
# and the wait cursor with their hotspot images, the interface's nine-slice
# panel, the terrain's iso debug texture, the demo video, the terrain layer
# textures, the demo sky and its water (surface and animated bump frames).
# Usage: tools/demoart/make_demo_art.sh [path of the demoart tool]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
demoart="${1:-$here/build/release/tools/demoart/demoart}"
mkdir -p "$here/data/Common/ui/system" "$here/data/Common/sky" "$here/data/Common/water" "$here/data/Videos" "$here/data/Terrain"
"$demoart" cursor "$here/data/Common/ui/cursor.tga" "$here/data/Common/ui/cursor.hotspot"
"$demoart" waitcursor "$here/data/Common/ui/waitcursor.tga" "$here/data/Common/ui/waitcursor.hotspot"
"$demoart" panel "$here/data/Common/ui/panel.png"
"$demoart" iso "$here/data/Common/ui/system/iso.tga"
"$demoart" video "$here/data/Videos/demo.webm"
"$demoart" terrain "$here/data/Terrain"
"$demoart" sky "$here/data/Common/sky/demo.tga" "$here/data/Common/sky/demo.top.tga"
"$demoart" water "$here/data/Common/sky/demo.water.tga" "$here/data/Common/water/demo" 8
