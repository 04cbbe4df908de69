#!/bin/sh
# run-on-xvfb.sh PROGRAM [ARGS...]
# Runs a program that shows windows on a display server of its own, as a desktop shows them:
# Xvfb with Qt's xcb platform. Each run gets its own server (Xvfb picks a free display and
# tells its number through -displayfd), so tests that run side by side never take each other's
# focus, and its own cookie, so no other local user can draw on it or read it.
set -eu

dir="$(mktemp -d "${TMPDIR:-/tmp}/tikla-xvfb.XXXXXX")"
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

cookie="$(mcookie)"
# The server reads every cookie of its file, whatever display the entry names.
xauth -q -f "$dir/server" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
mkfifo "$dir/display"
Xvfb -displayfd 3 -auth "$dir/server" -nolisten tcp -noreset \
  -screen 0 "${TIKLA_XVFB_SCREEN:-1920x1080x24}" -dpi "${TIKLA_XVFB_DPI:-96}" \
  3>"$dir/display" >"$dir/log" 2>&1 &
xvfb_pid=$!
# Blocks until Xvfb writes its display number (it is ready then) or exits.
read -r display <"$dir/display" || display=""
if [ -z "$display" ]; then
  echo "run-on-xvfb: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
xauth -q -f "$dir/client" add ":$display" MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null

status=0
DISPLAY=":$display" XAUTHORITY="$dir/client" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
