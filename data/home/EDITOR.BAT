#!/bin/sh
# The default editor command: the user's own editor ($VISUAL, then $EDITOR), else nano,
# else vi, run on the file names given. The names arrive as arguments and stay arguments;
# globbing is off so an editor setting such as "code -w" splits into words and no more.
set -f
if [ -n "$VISUAL" ]; then exec $VISUAL "$@"; fi
if [ -n "$EDITOR" ]; then exec $EDITOR "$@"; fi
for candidate in nano vi; do
  if command -v "$candidate" >/dev/null 2>&1; then exec "$candidate" "$@"; fi
done
echo "EDITOR.BAT: no editor found; set VISUAL or EDITOR" >&2
exit 127
