#!/usr/bin/env bash
# Installs what is missing, builds the client and the server (only those), starts tikla-server
# with demo data on loopback and runs the client against it, logged in automatically as
# demo@tikla.example. Without a display the client runs headless: it stamps in with the reason
# code "Työ" (out first when the demo user is in), waits for the refreshed figures and saves a
# screenshot of the main window showing the latest stamp, the balances and the work-time bank
# (build/tikla-demo.png).
#
# Everything the demo keeps lives in build/demo/: the server's database (seeded once; later
# runs reuse it) and the client's settings, so the user's real settings are never touched.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
configure
# Only the two programs the demo runs: the tests and benchmarks are built by scripts/test.sh.
build tikla tikla-server

DEMO_DIR="$BUILD_DIR/demo"
CONFIG_DIR="$DEMO_DIR/config"
SETTINGS="$CONFIG_DIR/Vilo/tikla.ini"
SERVER_OUT="$DEMO_DIR/server.out"
SERVER_LOG="$DEMO_DIR/server.log"
mkdir -p "$CONFIG_DIR/Vilo"

server_pid=""

stop_server() {
  [ -n "$server_pid" ] || return 0
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    # A clean stop takes a moment; one that hangs is ended after ten seconds.
    for _ in $(seq 1 100); do
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A version newer than the client's, so that the update server has something to offer.
newer_version() {
  local version major minor release build
  version="$(sed -n 's/^project(Tikla VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
  IFS=. read -r major minor release build <<<"$version"
  if [ "${build:-0}" -lt 65535 ]; then
    echo "$major.$minor.$release.$((build + 1))"
  else
    echo "$major.$minor.$((release + 1)).0"
  fi
}

# True when nothing accepts connections on the loopback port.
port_is_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Starts the server on a free tracking port (it picks one itself) and a free update server
# port (picked here; another program may take it first, so a failed start is retried).
start_server() {
  local http_port
  : >"$SERVER_LOG"
  for _ in $(seq 1 10); do
    http_port=$((20000 + RANDOM % 40000))
    port_is_free "$http_port" || continue
    : >"$SERVER_OUT"
    "$BUILD_DIR/bin/tikla-server" --demo --db "$DEMO_DIR/tikla-demo.sqlite" \
      --listen 127.0.0.1 --port 0 --print-port \
      --http-port "$http_port" --update-version "$(newer_version)" \
      >"$SERVER_OUT" 2>>"$SERVER_LOG" &
    server_pid=$!
    for _ in $(seq 1 300); do
      if [ "$(grep -c 'listening on' "$SERVER_OUT")" -ge 2 ]; then
        SERVER_PORT="$(sed -n 's/^tikla-server listening on .*:\([0-9]*\)$/\1/p' "$SERVER_OUT")"
        HTTP_PORT="$http_port"
        return 0
      fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_server
  done
  echo "tikla-server did not start; see $SERVER_LOG" >&2
  return 1
}

# The demo user's settings: straight to the server, remembered login. There is no keychain
# for the demo, so the password is kept in the file (Base64, as the client does without one).
# A style chosen in an earlier run is kept.
write_settings() {
  local style=""
  if [ -f "$SETTINGS" ]; then
    style="$(sed -n '/^\[Application\]/,/^\[/{s/^Style=\(.*\)$/\1/p}' "$SETTINGS" | head -n 1)"
  fi
  {
    printf '[Settings]\n'
    printf 'Host=127.0.0.1\nPort=%s\n' "$SERVER_PORT"
    printf 'Username=demo@tikla.example\nPassword=%s\n' "$(printf '%s' demo | base64)"
    printf 'Login=1\nAutoServer=0\n'
    printf '[Deployment]\nUpdateHost=127.0.0.1\nUpdatePort=%s\n' "$HTTP_PORT"
    if [ -n "$style" ]; then
      printf '[Application]\nStyle=%s\n' "$style"
    fi
  } >"$SETTINGS.new"
  mv -f "$SETTINGS.new" "$SETTINGS"
}

start_server
write_settings
echo "tikla-server runs on 127.0.0.1:$SERVER_PORT (update server :$HTTP_PORT), database $DEMO_DIR/tikla-demo.sqlite"

export XDG_CONFIG_HOME="$CONFIG_DIR"
# A session without a login manager (as root on a build machine) has no runtime folder; the
# client keeps its single-instance lock there.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$DEMO_DIR/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi
# Without a desktop the client runs on a display server of its own (Xvfb), as a desktop shows it.
launcher=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  launcher=("$ROOT/scripts/run-on-xvfb.sh")
  export TIKLA_SCREENSHOT="${TIKLA_SCREENSHOT:-$BUILD_DIR/tikla-demo.png}"
  export TIKLA_DEMO_STAMP="${TIKLA_DEMO_STAMP:-Työ}"
  rm -f "$TIKLA_SCREENSHOT"
fi

# The demo user is Finnish: without a locale of the user's own, dates read the Finnish way.
client_env=()
case "${LC_ALL:-${LC_TIME:-${LANG:-}}}" in
  "" | C | C.* | POSIX) client_env=(LC_ALL=fi_FI.UTF-8) ;;
esac

status=0
"${launcher[@]}" env "${client_env[@]}" "$BUILD_DIR/bin/tikla" "$@" || status=$?
stop_server

if [ -n "${TIKLA_SCREENSHOT:-}" ]; then
  if [ -f "$TIKLA_SCREENSHOT" ]; then
    echo "Screenshot saved to $TIKLA_SCREENSHOT"
  else
    echo "No screenshot was saved (the client ended with $status)" >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit "$status"
