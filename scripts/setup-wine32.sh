#!/usr/bin/env bash
# Sets up what runs the 32-bit Windows build under test on this machine. The kernel
# runs no 32-bit code, so Debian's i386 Wine runs under qemu-i386's user-mode
# emulation. Does nothing when everything is already in place.
#   setup-wine32.sh <runtime folder>
#
# System-wide: the i386 architecture, libwine:i386 (Wine's 32-bit libraries and
# builtin DLLs) and g++-multilib (for the native i386 test of the display call thunk).
#
# Private, in <runtime folder>, never installed:
#   qemu-i386   from the backports suite of the machine's own Debian archive; the
#               release's qemu gives all guest threads one thread-area slot, and a
#               32-bit Wine process crashes as soon as it runs two threads.
#   lib-wine/   a copy of Wine's library folder with the 32-bit loader (wine-i386,
#               from the wine32:i386 package) and a wrapper named `wine` that starts
#               it under qemu-i386. tests/wine/wine32-enter mounts this copy over the
#               real folder in a private mount namespace. Installed, the wine32
#               package would make the system's `wine` pick a loader that this
#               kernel cannot execute, and every 64-bit Wine use would break.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $(basename "$0") <runtime folder>" >&2; exit 2; }
mkdir -p "$1"
runtime=$(cd "$1" && pwd)
stamp="$runtime/ready"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The system part.
updated=no
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture"
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  updated=yes
fi
missing=()
for package in libwine:i386 g++-multilib; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  [ "$updated" = yes ] || $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The private part, laid anew when the Wine version or the folder changed.
wine_version=$(dpkg-query -W -f='${Version}' libwine:i386)
wanted="libwine=$wine_version runtime=$runtime"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
echo "Laying out the 32-bit Wine runtime in $runtime"
rm -rf "$runtime/lib-wine" "$runtime/qemu-i386" "$runtime/download" "$stamp"
download="$runtime/download"
mkdir -p "$download"

# The 32-bit loader, of the same version as the installed libraries.
(cd "$download" && apt-get -o APT::Sandbox::User=root download -q "wine32:i386=$wine_version" \
  >/dev/null)
dpkg-deb -x "$download"/wine32_*_i386.deb "$download/wine32"

# qemu-user from the backports suite, through an apt configuration of our own: the
# machine's sources stay as they are.
. /etc/os-release
codename=$VERSION_CODENAME
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
  awk -v suite="$codename" '$2 == suite { print $1; exit }')
[ -n "$mirror" ] || { echo "no Debian archive for $codename in the apt sources" >&2; exit 1; }
apt_dir="$download/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename-backports main" \
  >"$apt_dir/sources.list"
apt_private=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o "APT::Sandbox::User=root")
apt-get "${apt_private[@]}" update -qq
(cd "$download" && apt-get "${apt_private[@]}" download -q "qemu-user/$codename-backports" >/dev/null)
dpkg-deb --fsys-tarfile "$download"/qemu-user_*.deb |
  tar -x -C "$download" ./usr/bin/qemu-i386
mv "$download/usr/bin/qemu-i386" "$runtime/qemu-i386"
qemu_major=$("$runtime/qemu-i386" --version | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p')
if [ "${qemu_major:-0}" -lt 10 ]; then
  echo "qemu-i386 $qemu_major is too old: version 10 or later runs threaded 32-bit Wine" >&2
  exit 1
fi

# Wine's library folder with the 32-bit loader. Wine finds its libraries and data
# from the loader's own folder, so the loader must sit in the mounted copy. The
# wrapper names itself as the loader (-0): Wine then starts every 32-bit child process
# through it too. -R reserves the guest's address space up front (start-up takes a
# minute without it).
mkdir -p "$runtime/lib-wine"
cp -a /usr/lib/wine/. "$runtime/lib-wine/"
cp "$download/wine32/usr/lib/wine/wine" "$runtime/lib-wine/wine-i386"
cat >"$runtime/lib-wine/wine" <<EOF
#!/bin/sh
# The 32-bit Wine loader under user-mode emulation (scripts/setup-wine32.sh).
export WINELOADERNOEXEC=1
exec "$runtime/qemu-i386" -R 0x7fff0000 -0 "\$0" "\$(dirname "\$0")/wine-i386" "\$@"
EOF
chmod +x "$runtime/lib-wine/wine"

rm -rf "$download"
echo "$wanted" >"$stamp"
