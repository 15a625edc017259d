#!/usr/bin/env bash
# Remakes the static error placeholder, which stands in for entity states whose
# meshes or materials do not load: a one-metre box standing on the origin
# (vertex layout 1) with a plain magenta texture (A8R8G8B8 with mips), beside
# its material in "data/Common/ui/system/errorstaticmesh"; and the animated
# error placeholder, the two-bone figure and its walk as glTF files, with the
# same magenta texture beside them in "data/Common/ui/system/erroranimatedmesh".
# Usage: tools/meshtool/make_error_mesh.sh [mesh tool] [dds tool]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tool="${1:-$here/build/release/tools/meshtool/meshtool}"
dds="${2:-$here/build/release/tools/dds/dds}"
out="$here/data/Common/ui/system/errorstaticmesh"
mkdir -p "$out"
"$tool" smsh "$out/idle.smsh" box:1,1,1
"$tool" dump "$out/idle.smsh"
"$dds" make '#ff00ff' "$out/idle_diffuse.dds" --format argb --size 4x4
anim="$here/data/Common/ui/system/erroranimatedmesh"
mkdir -p "$anim"
"$tool" figure "$anim/mesh.m.glb" "$anim/anim.a.glb"
"$tool" dump "$anim/mesh.m.glb"
"$dds" make '#ff00ff' "$anim/mesh_diffuse.dds" --format argb --size 4x4
