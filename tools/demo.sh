#!/usr/bin/env bash
# Sets up and builds TALVO, lays out a demo home next to the build and starts it there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
demo=build/demo
mkdir -p "$demo"
cp -a build/home/. "$demo/"
TALVO_HOME="$PWD/$demo" exec "$demo/talvo" "$@"
