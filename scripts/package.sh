#!/usr/bin/env bash
# Builds the Debian package build/ops7310_<version>_amd64.deb from the build tree with CPack and
# checks its desktop entry and AppStream metainfo.
# With --check, also installs it with apt, checks that the installed program prints its version,
# starts it under Xvfb against the demonstration database until its window is there and it has
# attached, then removes the package again. Needs root (or sudo) for that part.
set -euo pipefail
cd "$(dirname "$0")/.."
CHECK=0; [ "${1:-}" = "--check" ] && CHECK=1
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
start=$SECONDS
scripts/install-deps.sh
scripts/build.sh Ops7310
version=$(QT_QPA_PLATFORM=offscreen build/bin/Ops7310 --version | cut -d' ' -f2)
(cd build && cpack -G DEB >/dev/null)
deb=build/ops7310_${version}_amd64.deb
[ -f "$deb" ] || { echo "package: $deb was not made" >&2; exit 1; }

# What the package holds and needs.
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/Ops7310 ./usr/share/applications/org.ops7310.Ops7310.desktop \
  ./usr/share/metainfo/org.ops7310.Ops7310.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/org.ops7310.Ops7310.svg \
  ./usr/share/icons/hicolor/48x48/apps/org.ops7310.Ops7310.png \
  ./usr/share/icons/hicolor/128x128/apps/org.ops7310.Ops7310.png \
  ./usr/share/doc/ops7310/copyright ./usr/share/doc/ops7310/changelog.Debian.gz \
  ./usr/share/man/man1/Ops7310.1.gz; do
  grep -q " $f\$" <<<"$listing" || { echo "package: $f missing from $deb" >&2; exit 1; }
done
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
desktop-file-validate "$tmp/usr/share/applications/org.ops7310.Ops7310.desktop"
appstreamcli validate --no-net --explain "$tmp/usr/share/metainfo/org.ops7310.Ops7310.metainfo.xml" >/dev/null
man -l "$tmp/usr/share/man/man1/Ops7310.1.gz" >/dev/null 2>"$tmp/man.err" || true
! grep -q . "$tmp/man.err" || { cat "$tmp/man.err" >&2; echo "package: the manual page has errors" >&2; exit 1; }
# The parser reads its file more than once: a pipe would look empty to it.
gzip -dc "$tmp/usr/share/doc/ops7310/changelog.Debian.gz" >"$tmp/changelog"
dpkg-parsechangelog -l "$tmp/changelog" -S Version | grep -qx "$version" ||
  { echo "package: the changelog's version is not $version" >&2; exit 1; }
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$maintainer" in *localhost*|"") echo "package: maintainer \"$maintainer\" is no address" >&2; exit 1 ;; esac
dpkg-deb -f "$deb" Depends | grep -q 'libqt6sql6-sqlite' ||
  { echo "package: the history's SQLite driver is not a dependency" >&2; exit 1; }
dpkg-deb -f "$deb" Maintainer Depends Recommends
echo "package: $deb ($((SECONDS - start)) s)"
[ $CHECK -eq 1 ] || exit 0

# Install, start, remove.
start=$SECONDS
. scripts/credentials.sh
scripts/fbserver.sh start
conf_dir=/etc/ops7310; conf=$conf_dir/DatabaseOps7310.ini; saved=""
if [ -e "$conf" ]; then saved=$(mktemp); $SUDO cp -p "$conf" "$saved"; fi
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q ops7310 >/dev/null 2>&1 || true
  if [ -n "$saved" ]; then $SUDO cp -p "$saved" "$conf"; rm -f "$saved"; else $SUDO rm -f "$conf"; fi
  $SUDO rmdir "$conf_dir" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb" >/dev/null
[ "$(Ops7310 --version)" = "Ops7310 $version" ] || { echo "package: Ops7310 --version is wrong" >&2; exit 1; }
# The installed program reads its settings from /etc/ops7310: point them at the demonstration database.
$SUDO mkdir -p "$conf_dir"
tmpbin=$(mktemp -d)
scripts/demo-db.sh "$tmpbin"
$SUDO cp "$tmpbin/DatabaseOps7310.ini" "$conf"; rm -rf "$tmpbin"
db=$(sed -n 's/^DatabaseName=//p' "$conf")
attached() {
  echo "select count(*) from mon\$attachments where mon\$remote_process containing 'Ops7310';" |
    isql-fb -q "$db" | awk 'NF == 1 && $1 ~ /^[0-9]+$/ {print $1}'
}
fail() { echo "package: $*" >&2; exit 1; }
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null & xvfb_pid=$!
for _ in $(seq 1 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$tmp/display")"
(cd "$tmp" && exec /usr/bin/Ops7310) & app_pid=$!
timeout 30 xdotool search --sync --onlyvisible --name '^Configuration des logiciels$' >/dev/null ||
  fail "the installed program showed no window \"Configuration des logiciels\""
n=0
for _ in $(seq 1 50); do n=$(attached); [ "${n:-0}" -ge 1 ] && break; sleep 0.2; done
[ "${n:-0}" -ge 1 ] || fail "the installed program did not attach to $db"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=""
kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q ops7310 >/dev/null
! command -v Ops7310 >/dev/null || { echo "package: Ops7310 still installed after removal" >&2; exit 1; }
echo "package: installed, started (window and attachment seen), removed ($((SECONDS - start)) s)"
