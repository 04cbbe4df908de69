#!/usr/bin/env bash
# Installs what is missing, builds, and runs the client. Without a display it runs
# headless and saves a screenshot of the main window to build/tikla-demo.png.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
configure_and_build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  export TIKLA_SCREENSHOT="${TIKLA_SCREENSHOT:-$BUILD_DIR/tikla-demo.png}"
fi
"$BUILD_DIR/bin/tikla" "$@"
if [ -n "${TIKLA_SCREENSHOT:-}" ]; then
  echo "Screenshot saved to $TIKLA_SCREENSHOT"
fi
