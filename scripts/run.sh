#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the demo data tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/bootstrap.sh"
"$here/scripts/build.sh" release --target vostrel2
cd "$here/data"
exec "$here/build/release/vostrel2" "$@"
