#!/usr/bin/env bash
# Sets up and builds TALVO, lays out a demo home (the shipped files and a ready
# configuration) in build/demo and starts TALVO there. Arguments go to TALVO.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
demo=$PWD/build/demo
mkdir -p "$demo"
cp -a build/home/. "$demo/"
[ -s "$demo/MAILFILE.CFG" ] || build/mkdemo "$demo"
TALVO_HOME="$demo" exec "$demo/talvo" "$@"
