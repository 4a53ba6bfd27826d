#!/usr/bin/env bash
# The release as a packager meets it: every target's package step built
# twice, from two read-only copies of the tree in two folders of different
# depth, the second at least a minute after the first. Each pair of
# artifacts (the DLLs, the .so files, velkhost, the macOS dylibs, each slice
# and the universal file, and their dSYMs, every archive) must have the
# same SHA-256; no shipped file may name a folder of either build; neither
# copy of the source may be written. The first copy also configures with no
# preset at all and builds the module and the ARM64 DLL's sub-build, and
# installs its native build as a packager does (DESTDIR, prefix /usr:
# Debian's multiarch library folder).
# Packages: build.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
presets=(windows-arm64 windows-x64 native linux-aarch64 macos-universal)
# The copies carry no history: the archives' times come from the real one.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
fails=0
fail() {
  echo "FAIL: $*"
  fails=$((fails + 1))
}

# Copies the tree (tracked and new files) to $1/velkcodecs, read-only.
copy_tree() {
  mkdir -p "$1/velkcodecs"
  git ls-files -z -co --exclude-standard | xargs -0 cp --parents -t "$1/velkcodecs"
  chmod -R a-w "$1/velkcodecs"
  (cd "$1" && find velkcodecs -printf '%p %T@ %s\n' | sort) >"$1.listing"
}

# Configures and packs every preset from the copy in $1 into $1/out/PRESET.
build_release() {
  local pids=() preset
  for preset in "${presets[@]}"; do
    (cmake -S "$1/velkcodecs" --preset "$preset" -B "$1/out/$preset" -DBUILD_TESTING=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr &&
      cmake --build "$1/out/$preset" --target package --parallel 2) >"$1.$preset.log" 2>&1 &
    pids+=($!)
  done
  local i
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { tail -n 30 "$1.${presets[$i]}.log"; fail "${presets[$i]} did not build from $1"; }
  done
}

first=$work/a
second=$work/second/build
start=$(date +%s)
echo "== release: first build in $first"
copy_tree "$first"
build_release "$first"
echo "== release: the module and a sub-build with no preset, from the read-only copy"
(cmake -S "$first/velkcodecs" -B "$first/plain" -G Ninja &&
  cmake --build "$first/plain" --target velkcodecs windows-arm64-sub-build --parallel 8) \
  >"$first.plain.log" 2>&1 ||
  { tail -n 30 "$first.plain.log"; fail "configure and build with no preset"; }
[ -f "$first/plain/windows-arm64/velkcodecs.dll" ] || fail "no DLL from the sub-build in $first/plain"
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$first/plain/CMakeCache.txt" ||
  fail "a build with no preset is no Release build"
echo "== release: install of the native build, prefix /usr"
DESTDIR=$first/inst cmake --install "$first/out/native" --strip >"$first.install.log" 2>&1 ||
  { tail -n 20 "$first.install.log"; fail "cmake --install"; }
multiarch=$(gcc -print-multiarch)
for file in usr/bin/velkhost "usr/lib/$multiarch/velkcodecs/velkcodecs.so" \
  usr/share/doc/velkcodecs/README.md usr/share/doc/velkcodecs/LICENSE; do
  [ -f "$first/inst/$file" ] || fail "the install has no $file"
done
[ "$(find "$first/inst" -type f | wc -l)" -eq 5 ] || fail "the install holds other files: $(cd "$first/inst" && find . -type f)"
wait_until=$((start + 60))
if [ "$(date +%s)" -lt "$wait_until" ]; then sleep $((wait_until - $(date +%s))); fi
echo "== release: second build in $second, $(($(date +%s) - start)) s after the first began"
copy_tree "$second"
build_release "$second"

for copy in "$first" "$second"; do
  (cd "$copy" && find velkcodecs -printf '%p %T@ %s\n' | sort) | cmp -s - "$copy.listing" ||
    fail "the build wrote into the source copy $copy/velkcodecs"
done

echo "== release: SHA-256 of each artifact, both builds"
for preset in "${presets[@]}"; do
  for file in velkcodecs.dll velkcodecs.pdb velkcodecs.so velkhost velkcodecs-*.zip velkcodecs-*.tar.gz \
    velkcodecs.dylib macos-*/velkcodecs.dylib velkcodecs.dylib.dSYM/Contents/Resources/DWARF/* \
    macos-*/velkcodecs.dylib.dSYM/Contents/Resources/DWARF/*; do
    for path in "$first/out/$preset"/$file; do
      [ -f "$path" ] || continue
      name=${path#"$first/out/"}
      a=$(sha256sum <"$path" | cut -c1-64)
      b=$(sha256sum <"$second/out/$name" 2>/dev/null | cut -c1-64 || true)
      if [ "$a" == "$b" ]; then echo "same: ${a:0:16} $name"; else fail "$name differs: $a $b"; fi
    done
  done
done

echo "== release: no folder of either build in a shipped file"
unpacked=$work/unpacked
mkdir "$unpacked"
for archive in "$first"/out/*/velkcodecs-*.zip "$first"/out/*/velkcodecs-*.tar.gz; do
  (cd "$unpacked" && cmake -E tar xf "$archive")
done
count=$(find "$unpacked" -type f | wc -l)
[ "$count" -ge 20 ] || fail "only $count files unpacked from the archives"
if found=$(grep -rlaF -e "$work" -e "$root" "$unpacked"); then
  fail "build paths in: $found"
else
  echo "ok: none of $count unpacked files names $work or $root"
fi
[ "$fails" -eq 0 ] || { echo "== release: $fails failed"; exit 1; }
echo "== release: both builds identical"
