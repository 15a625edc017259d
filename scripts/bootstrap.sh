#!/usr/bin/env bash
# Installs what the build needs and is missing: Debian packages, and the upstream
# sources of Lua 5.1, LuaSocket and LuaFileSystem (Debian source packages) unpacked
# into third_party/src. Idempotent: when everything is present it only checks.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

# Debian packages the build and the tests use: the base set below, plus one list
# per area in scripts/packages/*.txt (one package a line, # starts a comment).
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  dpkg-dev xz-utils
)
for list in "$here"/scripts/packages/*.txt; do
  [ -f "$list" ] || continue
  while read -r line; do
    line="${line%%#*}"
    for p in $line; do packages+=("$p"); done
  done < "$list"
done
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
apt_updated=0
apt_update() {
  if [ "$apt_updated" = 0 ]; then
    $SUDO apt-get update -qq
    apt_updated=1
  fi
}
if [ "${#missing[@]}" -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Upstream sources of the script runtime. Only the orig tarballs are used; our own
# changes to them live in third_party/.
src_dir="$here/third_party/src"
dl_dir="$here/third_party/downloads"
mkdir -p "$src_dir" "$dl_dir"

# name of the unpacked folder : source package
sources=(
  "lua-5.1.5:lua5.1"
  "luasocket:luasocket"
  "luafilesystem:lua-filesystem"
)
need_fetch=()
for entry in "${sources[@]}"; do
  folder="${entry%%:*}"; pkg="${entry##*:}"
  [ -f "$src_dir/$folder/.unpacked" ] || need_fetch+=("$pkg:$folder")
done

if [ "${#need_fetch[@]}" -gt 0 ]; then
  # A private deb-src list for the mirror the machine already uses, so that the
  # machine's own apt configuration stays as it is.
  apt_priv="$here/third_party/apt"
  mkdir -p "$apt_priv/sources.list.d" "$apt_priv/lists/partial"
  uri=$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
        | grep -v security | head -n1 | awk '{print $2}' || true)
  [ -n "$uri" ] || uri="http://deb.debian.org/debian"
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  echo "deb-src $uri $suite main" > "$apt_priv/sources.list.d/deb-src.list"
  apt_opts=(-o "Dir::Etc::SourceList=/dev/null"
            -o "Dir::Etc::SourceParts=$apt_priv/sources.list.d"
            -o "Dir::State::Lists=$apt_priv/lists"
            -o "APT::Sandbox::User=root")
  apt-get "${apt_opts[@]}" update -qq
  for entry in "${need_fetch[@]}"; do
    pkg="${entry%%:*}"; folder="${entry##*:}"
    echo "bootstrap: fetching source package $pkg"
    # The mirror may lack a package's Debian part, which makes apt-get exit non-zero
    # after the orig tarball (hash-checked by apt) has arrived: accept that.
    (cd "$dl_dir" && apt-get "${apt_opts[@]}" source --download-only "$pkg" >/dev/null 2>&1) || true
    tarball=$(ls "$dl_dir"/"${pkg}"_*.orig.tar.* 2>/dev/null | head -n1 || true)
    if [ -z "$tarball" ]; then
      echo "bootstrap: could not fetch the source package $pkg" >&2
      exit 1
    fi
    # Check the tarball against the hash the source index gives for it.
    want=$(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null \
           | sed -n '/^Checksums-Sha256:/,/^[A-Z]/p' | grep " $(basename "$tarball")\$" | awk '{print $1}' | head -n1 || true)
    if [ -z "$want" ]; then
      echo "bootstrap: no hash known for $(basename "$tarball")" >&2
      exit 1
    fi
    have=$(sha256sum "$tarball" | awk '{print $1}')
    if [ "$want" != "$have" ]; then
      echo "bootstrap: hash mismatch for $tarball" >&2
      rm -f "$tarball"
      exit 1
    fi
    rm -rf "$src_dir/$folder" "$src_dir/.tmp"
    mkdir -p "$src_dir/.tmp"
    tar -xf "$tarball" -C "$src_dir/.tmp"
    top=$(ls "$src_dir/.tmp" | head -n1)
    mv "$src_dir/.tmp/$top" "$src_dir/$folder"
    rmdir "$src_dir/.tmp"
    touch "$src_dir/$folder/.unpacked"
  done
fi
