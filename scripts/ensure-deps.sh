#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed: as root it
# installs what is missing with apt-get; as another user it prints the exact
# apt-get line and stops.
set -euo pipefail
# scdoc builds the manual pages, groff-base checks them; dpkg-dev and file let
# CPack work out the Debian package's dependencies. libcurl and nlohmann-json:
# the built-in weather service's web API source; python3 and openssl: the
# tests' local HTTP(S) server and its certificate. lintian checks the package.
# crashmail, jamnntpd and ansilove: the board software the tests hand the
# posted packets and the SAUCE bulletins to (ansilove also draws the demo's
# pictures). ser2net and socat: the RFC 2217 port's tests run the real serial
# server before a pty.
packages=(cmake g++ make libncurses-dev libgtest-dev libbenchmark-dev clang-format tmux scdoc groff-base dpkg-dev
  file libcurl4-openssl-dev nlohmann-json3-dev python3 openssl clang-tidy lintian crashmail jamnntpd ansilove
  ser2net socat)
[ "${1:-}" = "--with-clang" ] && packages+=(clang)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
