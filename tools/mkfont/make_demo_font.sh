#!/usr/bin/env bash
# Remakes the debug labels' bitmap font "Common/ui/courier.tga": DejaVu Sans
# Mono (Debian's fonts-dejavu-core) at 14 pixels in 10 x 17 cells, 16 a row,
# from character 32.
# Usage: tools/mkfont/make_demo_font.sh [path of the mkfont tool]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mkfont="${1:-$here/build/release/tools/mkfont/mkfont}"
mkdir -p "$here/data/Common/ui"
"$mkfont" "$here/data/Common/ui/courier.tga" "DejaVu Sans Mono" 14 10 17 16
