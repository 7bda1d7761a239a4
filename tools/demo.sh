#!/usr/bin/env bash
# Sets up and builds TALVO, lays out a demo home in build/demo and starts TALVO there.
# The first time, the demo home gets a ready configuration and a generated packet from
# the board DEMOBBS (several conferences, ANSI colour and CP437 art, mail to the user),
# imported already, so the conference screen has something to open. Arguments go to
# TALVO. Remove build/demo to start again from scratch. Only what the demo runs is built
# (the program with its helpers and shipped files, mkdemo, mkpacket); tools/test.sh
# builds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
TALVO_BUILD_TARGETS="talvo mkdemo mkpacket" bash tools/setup.sh
demo=$PWD/build/demo
mkdir -p "$demo"
cp -a build/home/. "$demo/"
if [ ! -s "$demo/MAILFILE.CFG" ]; then
  build/mkdemo "$demo" DEMOBBS
  made=$(mktemp -d)
  trap 'rm -rf "$made"' EXIT
  build/mkpacket --zip --board DEMOBBS --user "DEMO USER" --conferences 8 --messages 60 \
    --names "Main Board,General Chat,Programming,ANSI Art Gallery,Hardware,Trading Post,Net News,Sysop Corner" \
    --ansi 15 --art 10 --to-user 8 --quotes 25 --blocks 1-6 "$made" >/dev/null
  cp "$made/DEMOBBS.QWK" "$demo/Mail/"
  if ! TALVO_HOME="$demo" TALVO_TEXT_STORE=compressed "$demo/talvo" /X /I:DEMOBBS; then
    echo "demo: importing the demo packet failed; see $demo/KZVBAT.LOG" >&2
    exit 1
  fi
fi
TALVO_HOME="$demo" exec "$demo/talvo" "$@"
