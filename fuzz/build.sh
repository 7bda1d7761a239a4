#!/usr/bin/env bash
# Builds the libFuzzer targets of the packet parsers (the DOOR.ID's, HEADERS.DAT's and VOTING.DAT's among them), the ANSI renderer and the reply
# templates with clang and the address and undefined-behaviour sanitizers, into
# $FUZZ_BUILD_DIR (default build-fuzz/).
# Needs the Debian packages clang-14 and libclang-rt-14-dev (tools/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

out=${FUZZ_BUILD_DIR:-build-fuzz}
cxx=${FUZZ_CXX:-clang++-14}
mkdir -p "$out"
flags=(-std=c++20 -g -O1 -Wall -Wextra -Isrc
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

"$cxx" "${flags[@]}" fuzz/qwk_scan_fuzz.cpp src/import/qwk_format.cpp -o "$out/qwk_scan_fuzz"
"$cxx" "${flags[@]}" fuzz/control_file_fuzz.cpp src/import/control_file.cpp \
  src/import/qwk_format.cpp -o "$out/control_file_fuzz"
"$cxx" "${flags[@]}" fuzz/door_id_fuzz.cpp src/import/door_id.cpp src/platform/dosfiles.cpp \
  src/platform/cp437.cpp -o "$out/door_id_fuzz"
"$cxx" "${flags[@]}" fuzz/headers_fuzz.cpp src/import/extended_headers.cpp \
  src/import/qwk_format.cpp src/platform/dosfiles.cpp src/platform/cp437.cpp -o "$out/headers_fuzz"
"$cxx" "${flags[@]}" fuzz/voting_fuzz.cpp src/import/voting.cpp src/platform/dosfiles.cpp \
  src/platform/cp437.cpp -o "$out/voting_fuzz"
"$cxx" "${flags[@]}" -Itests fuzz/ansi_renderer_fuzz.cpp src/reading/ansi_renderer.cpp \
  src/platform/screen.cpp src/platform/cp437.cpp -o "$out/ansi_renderer_fuzz"
"$cxx" "${flags[@]}" -Itests fuzz/template_fuzz.cpp src/replies/templates.cpp \
  src/base/schema.cpp src/core/text_services.cpp src/core/strings_file.cpp src/core/batch_log.cpp \
  src/core/channel.cpp src/platform/screen.cpp \
  src/platform/dosfiles.cpp src/platform/cp437.cpp -o "$out/template_fuzz"
echo "Fuzz targets in $out/"
