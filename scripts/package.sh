#!/usr/bin/env bash
# Builds the Debian packages from the build folder and checks them: the desktop and metainfo
# files validate, every file lands where it belongs, the server's maintainer scripts are there.
# Run after the build (scripts/test.sh calls it); the packages are left in $BUILD_DIR/packages.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

OUT="$BUILD_DIR/packages"
rm -rf "$OUT"
mkdir -p "$OUT"
cmake --build "$BUILD_DIR" --target tikla tikla-cli tikla-server tikla-icons tikla-manpages \
  tikla-changelog-client tikla-changelog-server
(cd "$BUILD_DIR" && cpack -G DEB -B "$OUT" >/dev/null)

desktop-file-validate "$ROOT/packaging/example.tikla.Tikla.desktop"
appstreamcli validate --no-net "$BUILD_DIR/packaging/example.tikla.Tikla.metainfo.xml"

fail() { echo "package check: $*" >&2; exit 1; }

deb_of() {
  local found=("$OUT"/"$1"_*.deb)
  [ -f "${found[0]}" ] || fail "no package $1 in $OUT"
  echo "${found[0]}"
}

# Each expected path must be in the package's listing.
expect_files() {
  local deb="$1"; shift
  local listing
  listing="$(dpkg-deb -c "$deb" | awk '{print $NF}')"
  for path in "$@"; do
    grep -qx "\./${path#/}" <<<"$listing" || fail "$(basename "$deb") lacks $path"
  done
}

CLIENT="$(deb_of tikla)"
SERVER="$(deb_of tikla-server)"
ICONS=(/usr/share/icons/hicolor/scalable/apps/tikla.svg)
for size in 16 24 32 48 64 128 256; do
  ICONS+=("/usr/share/icons/hicolor/${size}x${size}/apps/tikla.png")
done
expect_files "$CLIENT" /usr/bin/tikla /usr/bin/tikla-cli \
  /usr/share/man/man1/tikla.1.gz /usr/share/man/man1/tikla-cli.1.gz \
  /usr/share/doc/tikla/copyright /usr/share/doc/tikla/changelog.gz \
  /usr/share/applications/example.tikla.Tikla.desktop \
  /usr/share/metainfo/example.tikla.Tikla.metainfo.xml "${ICONS[@]}"
expect_files "$SERVER" /usr/bin/tikla-server /usr/lib/systemd/system/tikla-server.service \
  /usr/share/man/man1/tikla-server.1.gz /usr/share/doc/tikla-server/copyright \
  /usr/share/doc/tikla-server/changelog.gz /usr/share/doc/tikla-server/server.md

# Each program in the package of its own.
dpkg-deb -c "$CLIENT" | grep -q '/tikla-server$' && fail "the client package holds the server"
dpkg-deb -c "$SERVER" | grep -qE '/bin/tikla(-cli)?$' && fail "the server package holds the client"

# The server's package creates its user and depends on adduser for that.
CONTROL="$(mktemp -d)"
trap 'rm -rf "$CONTROL"' EXIT
dpkg-deb -e "$SERVER" "$CONTROL"
for script in postinst prerm postrm; do
  [ -x "$CONTROL/$script" ] || fail "tikla-server lacks an executable $script"
  sh -n "$CONTROL/$script" || fail "tikla-server's $script does not parse"
done
grep -q 'adduser --system' "$CONTROL/postinst" || fail "postinst does not create the user"
dpkg-deb -f "$SERVER" Depends | grep -q adduser || fail "tikla-server does not depend on adduser"
dpkg-deb -f "$CLIENT" Depends | grep -q libqt6widgets6 || fail "tikla's dependencies were not worked out"
dpkg-deb -f "$CLIENT" Depends | grep -q libssl3 || fail "tikla does not depend on libssl3 (libcrypto, opened for update signatures)"

# The unit parses and its program runs: verified with the unpacked package's program in place of
# /usr/bin/tikla-server, so that the check needs no installation.
if command -v systemd-analyze >/dev/null; then
  ROOTFS="$CONTROL/root"
  dpkg-deb -x "$SERVER" "$ROOTFS"
  mkdir "$CONTROL/unit"
  sed "s|/usr/bin/tikla-server|$ROOTFS/usr/bin/tikla-server|" "$ROOTFS/usr/lib/systemd/system/tikla-server.service" \
    >"$CONTROL/unit/tikla-server.service"
  SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no "$CONTROL/unit/tikla-server.service" \
    || fail "the unit does not verify"
fi

# Debian's own checker: any error or warning fails, unless overridden with its reason
# (packaging/debian/*.lintian-overrides). Informational tags are shown, not counted.
LINTIAN_OUT="$(lintian --fail-on error,warning "$CLIENT" "$SERVER" 2>&1)" \
  || { echo "$LINTIAN_OUT" >&2; fail "lintian reports errors or warnings"; }
[ -z "$LINTIAN_OUT" ] || echo "$LINTIAN_OUT"

for deb in "$CLIENT" "$SERVER"; do
  echo "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"
done
