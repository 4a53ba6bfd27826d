#!/usr/bin/env bash
# The release as packagers meet it: every target's package step built
# twice, from two read-only copies of the tree in two folders of different
# depth, the second at least a minute after the first and on a machine that
# differs as packagers' machines do. Built in each copy: the native and
# linux-aarch64 presets, and a tree configured with no preset at all (a
# Release build with the tests), whose package step packs the Windows and
# macOS sub-builds' archives beside its own.
#
# The second build runs as another user (nobody, where the step runs as
# root), with umask 077 in place of 022, in the Turkish locale (made here
# with localedef) in place of C.UTF-8, in a time zone 24 hours away, and on
# disorderfs, a FUSE file system that lists every folder in a shuffled
# order. So the rules of the package step are each needed: tar's owner
# options and its name order, zip without owners (-X) and in UTC, the modes
# set on every entry (without any one, this step fails).
#
# Each pair of artifacts (the DLLs and PDBs, the .so files, velkhost and its
# man page, the macOS dylibs, each slice and the universal file, and their
# dSYMs, every archive, each installed tree) must have the same SHA-256; each
# archive passes tests/archive_test.sh and each install tests/install_test.sh;
# no shipped file may name a folder of either build; neither copy of the
# source may be written, nor anything left in the builds' private TMPDIR.
# Packages: build.txt, release.txt.
# deps: release
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
work=$(mktemp -d)
mounted=""
cleanup() {
  [ -z "$mounted" ] || fusermount -u "$mounted" 2>/dev/null || fusermount3 -u "$mounted" || true
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
trees=(native linux-aarch64 plain)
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

# Runs a command as "${as[@]}" with umask $mask.
run_as() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  "${as[@]}" bash -c 'umask "$0" && exec "$@"' "$mask" "$@"
}

# Configures each tree from the copy in $1 into $1/out/TREE and builds its
# package step and velkhost's man page, as run_as runs them, with TMPDIR $2,
# which must stay empty.
build_release() {
  local pids=() tree configure
  for tree in "${trees[@]}"; do
    if [ "$tree" == plain ]; then
      configure=(-G Ninja)
    else
      configure=(--preset "$tree" -DBUILD_TESTING=OFF)
    fi
    (run_as cmake -S "$1/velkcodecs" "${configure[@]}" -B "$1/out/$tree" \
      -DCMAKE_INSTALL_PREFIX=/usr &&
      run_as cmake --build "$1/out/$tree" --target package velkhost_man --parallel 3) \
      >"$1.$tree.log" 2>&1 &
    pids+=($!)
  done
  local i
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { tail -n 30 "$1.${trees[$i]}.log"; fail "${trees[$i]} did not build from $1"; }
  done
  [ -z "$(ls -A "$2")" ] || fail "the builds from $1 left in their TMPDIR: $(ls -A "$2")"
}

first=$work/a
second=$work/second/build
start=$(date +%s)
echo "== release: first build in $first ($(id -un), umask 022, C.UTF-8, UTC-10)"
copy_tree "$first"
mkdir "$work/tmp-a"
as=(env LC_ALL=C.UTF-8 TZ=HST10 "TMPDIR=$work/tmp-a")
mask=022
build_release "$first" "$work/tmp-a"

echo "== release: the first build's archives and installs"
declare -A host=([native]=bundled [linux-aarch64]=bundled [plain]=bundled
  [windows-arm64]=$first/out/plain/velkhost [windows-x64]=$first/out/plain/velkhost
  [macos-universal]=$first/out/plain/velkhost)
for archive in "$first"/out/native/velkcodecs-*.tar.gz "$first"/out/linux-aarch64/velkcodecs-*.tar.gz \
  "$first"/out/plain/velkcodecs-*.tar.gz "$first"/out/plain/*/velkcodecs-*.zip \
  "$first"/out/plain/macos-universal/velkcodecs-*.tar.gz; do
  [[ "$archive" != *-symbols.* ]] || continue
  tree=${archive#"$first/out/"}
  tree=${tree%%/velkcodecs-*}
  tree=${tree#plain/}
  runner=""
  [ "$tree" != linux-aarch64 ] || runner="qemu-aarch64 -L /usr/aarch64-linux-gnu"
  bash tests/archive_test.sh cmake "$archive" "${host[$tree]}" "$runner" >"$work/archive.log" 2>&1 ||
    { grep FAIL "$work/archive.log"; fail "archive test of ${archive#"$first/"}"; }
  echo "tested: ${archive#"$first/out/"}"
done
multiarch=$(gcc -print-multiarch)
for tree in native plain; do
  grep -qx "CMAKE_INSTALL_LIBDIR:PATH=lib/$multiarch" "$first/out/$tree/CMakeCache.txt" ||
    fail "$tree, prefix /usr, does not install into Debian's multiarch folder lib/$multiarch"
  bash tests/install_test.sh cmake "$first/out/$tree" >"$work/install.log" 2>&1 ||
    { grep FAIL "$work/install.log"; fail "install test of $tree"; }
  echo "tested: the install of $tree"
done
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$first/out/plain/CMakeCache.txt" ||
  fail "a build with no preset is no Release build"

wait_until=$((start + 60))
if [ "$(date +%s)" -lt "$wait_until" ]; then sleep $((wait_until - $(date +%s))); fi

# The second machine: another user, umask, locale, time zone and order of
# folder entries, where the step can have them.
mkdir -p "$work/second-files" "$work/second" "$work/tmp-b" "$work/home-b" "$work/locale"
localedef -i tr_TR -f UTF-8 "$work/locale/tr_TR.UTF-8" ||
  fail "localedef cannot make the tr_TR.UTF-8 locale (Debian's locales)"
who=$(id -un)
first_as=("${as[@]}")
as=(env "LOCPATH=$work/locale" LC_ALL=tr_TR.UTF-8 TZ=LINT-14 "TMPDIR=$work/tmp-b" "HOME=$work/home-b")
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$work/second-files" "$work/tmp-b" "$work/home-b"
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups "${as[@]}")
  who=nobody
else
  echo "NOTE: not root: the second build runs as $(id -un) too, so the owners are not varied"
fi
if disorderfs --multi-user=yes --shuffle-dirents=yes "$work/second-files" "$work/second" >/dev/null; then
  mounted=$work/second
  order="disorderfs (shuffled folders)"
else
  echo "NOTE: disorderfs cannot mount here (FUSE: /dev/fuse and fusermount): the second build lists folders as the first does"
  order="the same file system"
fi
mask=077
echo "== release: second build in $second, $(($(date +%s) - start)) s after the first began ($who, umask 077, tr_TR.UTF-8, UTC+14, $order)"
copy_tree "$second"
mkdir "$second/out" "$second/installed"
[ "$who" != nobody ] || chown 65534:65534 "$second/out" "$second/installed"
build_release "$second" "$work/tmp-b"

for copy in "$first" "$second"; do
  (cd "$copy" && find velkcodecs -printf '%p %T@ %s\n' | sort) | cmp -s - "$copy.listing" ||
    fail "the build wrote into the source copy $copy/velkcodecs"
done

echo "== release: SHA-256 of each artifact, both builds"
same() { # path under out/
  local a b
  a=$(sha256sum <"$first/out/$1" | cut -c1-64)
  b=$(sha256sum <"$second/out/$1" 2>/dev/null | cut -c1-64 || true)
  if [ "$a" == "$b" ]; then echo "same: ${a:0:16} $1"; else fail "$1 differs: $a $b"; fi
}
compared=0
for tree in "${trees[@]}"; do
  for file in velkcodecs.so velkhost man/velkhost.1 velkcodecs-*.tar.gz windows-*/velkcodecs.dll \
    windows-*/velkcodecs.pdb windows-*/velkcodecs-*.zip macos-universal/velkcodecs.dylib \
    macos-universal/velkcodecs-*.tar.gz macos-universal/macos-*/velkcodecs.dylib \
    macos-universal/velkcodecs.dylib.dSYM/Contents/Resources/DWARF/* \
    macos-universal/macos-*/velkcodecs.dylib.dSYM/Contents/Resources/DWARF/*; do
    for path in "$first/out/$tree"/$file; do
      [ -f "$path" ] || continue
      same "${path#"$first/out/"}"
      compared=$((compared + 1))
    done
  done
  if [ "$tree" != linux-aarch64 ]; then
    DESTDIR=$first/installed/$tree "${first_as[@]}" cmake --install "$first/out/$tree" --strip \
      >/dev/null || fail "cmake --install $first/out/$tree"
    DESTDIR=$second/installed/$tree run_as cmake --install "$second/out/$tree" --strip >/dev/null ||
      fail "cmake --install $second/out/$tree"
    (cd "$first/installed/$tree" && find . -type f -exec sha256sum {} + | sort -k2) >"$work/installed-a"
    (cd "$second/installed/$tree" && find . -type f -exec sha256sum {} + | sort -k2) >"$work/installed-b"
    if cmp -s "$work/installed-a" "$work/installed-b"; then
      echo "same: the installed files of $tree ($(wc -l <"$work/installed-a"))"
    else
      fail "the installs of $tree differ: $(diff "$work/installed-a" "$work/installed-b" | tr '\n' ' ')"
    fi
  fi
done
# Each tree's module, velkhost, man page and archive pair (15); the tree
# with no preset's DLLs, PDBs and their archive pairs (8), and its universal
# dylib, slices, their DWARF files and the archive pair (8).
[ "$compared" -eq 31 ] || fail "$compared artifacts compared, not 31"

echo "== release: no folder of either build in a shipped file"
unpacked=$work/unpacked
mkdir "$unpacked"
for archive in "$first"/out/*/velkcodecs-*.tar.gz "$first"/out/plain/*/velkcodecs-*.zip \
  "$first"/out/plain/macos-universal/velkcodecs-*.tar.gz; do
  mkdir "$unpacked/$(basename "$(dirname "$archive")")-$(basename "$archive")"
  (cd "$unpacked/$(basename "$(dirname "$archive")")-$(basename "$archive")" && cmake -E tar xf "$archive")
done
count=$(find "$unpacked" -type f | wc -l)
[ "$count" -ge 40 ] || fail "only $count files unpacked from the archives"
if found=$(grep -rlaF -e "$work" -e "$root" "$unpacked" "$first/installed"); then
  fail "build paths in: $found"
else
  echo "ok: none of $count unpacked files nor the installed ones names $work or $root"
fi
[ "$fails" -eq 0 ] || { echo "== release: $fails failed"; exit 1; }
echo "== release: both builds identical"
