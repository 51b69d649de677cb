#!/bin/sh
# install_test.sh BUILD_DIR C_SOURCE
# Installs the build into a scratch prefix, then builds the C program against
# the installed SDK twice, through pkg-config and through the CMake package,
# and runs both. Also checks that every installed file stays under the prefix
# and that the library exports only the public API.
set -eu
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

echo "== every file under the prefix"
sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$work/install.log" >"$work/installed"
[ -s "$work/installed" ] || { echo "cmake --install listed no file" >&2; exit 1; }
outside=$(awk -v p="$prefix/" 'index($0, p) != 1' "$work/installed")
if [ -n "$outside" ]; then
  printf 'installed outside the prefix %s:\n%s\n' "$prefix" "$outside" >&2
  exit 1
fi
for f in lib/systemd/system/Velo_DCD2_srv.service lib/sysctl.d/60-velo-relay.conf; do
  [ -f "$prefix/$f" ] || { echo "$f not installed under the prefix" >&2; exit 1; }
done
lib=$(find "$prefix" -name 'libvelosdk.so' | head -n 1)
[ -n "$lib" ] || { echo "libvelosdk.so not installed" >&2; exit 1; }
libdir=$(dirname "$lib")

echo "== exported symbols"
unexpected=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' |
             grep -v -E '^(veludps_|velxml_|vel_)' || true)
if [ -n "$unexpected" ]; then
  echo "exported beyond the public API:" >&2
  echo "$unexpected" >&2
  exit 1
fi

echo "== pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -std=c99 -pedantic-errors -Wall -Wextra -Werror -o "$work/c_api_pc" "$source" \
   $(pkg-config --cflags --libs velosdk)
LD_LIBRARY_PATH=$libdir "$work/c_api_pc"

echo "== CMake package"
mkdir "$work/consumer"
cp "$source" "$work/consumer/main.c"
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C)
find_package(velosdk REQUIRED)
add_executable(consumer main.c)
target_link_libraries(consumer PRIVATE Velo::velosdk)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/consumer/build/consumer"
