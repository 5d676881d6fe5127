#!/usr/bin/env bash
# Installs the Debian packages that are missing: `scripts/setup.sh run` those
# that building and running KALDER needs, `scripts/setup.sh test` (the
# default) those and the ones the tests, benchmarks and fuzzers add.
set -euo pipefail
mode=${1:-test}

run_packages=(
  cmake g++ make pkg-config
  libopenblas-pthread-dev
  libboost-dev
  libwxgtk3.2-dev
  libacl1-dev
  # GTK's theme draws the marks of check boxes, radio buttons and menus from
  # SVG images; GTK only recommends their loader, so --no-install-recommends
  # leaves it out and every such window warns that it cannot load them.
  librsvg2-common
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev xvfb xauth openbox
  # The window checks draw their windows in the default font and in the one
  # a GNOME desktop sets (DejaVu Sans).
  fonts-dejavu-core
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  locales
)

case "$mode" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma: the tokenizer's tests check that numbers are
# read the same under it.
if [ "$mode" = test ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# The SVG loader must be registered in the loaders cache that GTK reads (its
# package's install hook writes the cache).
svg_loader_registered() {
  local cache
  for cache in /usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders.cache; do
    if [ -f "$cache" ] && grep -q '^"svg"' "$cache"; then return 0; fi
  done
  return 1
}
if ! svg_loader_registered; then
  cat >&2 <<'END'
setup.sh: GTK's SVG image loader is not registered (no "svg" entry in
/usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders.cache), so the windows cannot draw
their check boxes and radio buttons. Install the package librsvg2-common, or
write the cache again with
  sudo /usr/lib/$(gcc -print-multiarch)/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders --update-cache
END
  exit 1
fi
