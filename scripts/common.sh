# Shared by the scripts: install what is missing, configure, build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TIKLA_BUILD_DIR:-$ROOT/build}"

# Debian packages the build, the demo and the tests need.
PACKAGES=(
  cmake ninja-build ccache g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev qt6-positioning-dev qtkeychain-qt6-dev libqt6sql6-sqlite
  libgl-dev
  libssl-dev
  qt6-translations-l10n
  dante-server tinyproxy openssl
  dpkg-dev file desktop-file-utils appstream lintian scdoc
  dbus-daemon
  xvfb xauth fonts-dejavu-core fonts-cantarell qt6-gtk-platformtheme
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Extra packages (the sanitizer build's compiler and tools) may be named as arguments.
install_missing_packages() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # The proxy packages would start system services; the tests start their own instances.
    as_root env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 \
      apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Extra CMake arguments may be given.
configure() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# The targets named and what they need; without names, the whole tree (every test and
# benchmark).
build() {
  if [ "$#" -gt 0 ]; then
    cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target "$@"
  else
    cmake --build "$BUILD_DIR" --parallel "$(nproc)"
  fi
}

# Extra CMake arguments may be given.
configure_and_build() {
  configure "$@"
  build
}
