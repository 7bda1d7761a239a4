#!/usr/bin/env bash
# Installs the Debian packages TALVO needs (only those missing), then configures and
# builds into build/. Extra arguments go to cmake's configure step. TALVO_BUILD_TARGETS
# names the targets to build (blank-separated); without it everything is built, the
# test programs included.
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev finds the library dependencies of the Debian package (cpack -G DEB); groff
# shows the manual page to the test that holds it to --help.
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsqlite3-dev libarchive-dev tmux clang-14 libclang-rt-14-dev clang-format-14
          clang-tidy-14 multimail zip unzip dpkg-dev groff-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

build_dir=${TALVO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" "$@" >/dev/null
targets=()
if [ -n "${TALVO_BUILD_TARGETS:-}" ]; then
  read -ra names <<<"$TALVO_BUILD_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"
