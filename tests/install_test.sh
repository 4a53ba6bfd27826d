#!/usr/bin/env bash
# One build installed as a packager installs it and run as a user runs it:
# cmake --install --strip into a DESTDIR, under the build's own prefix and
# LIBDIR. The files installed and nothing else; velkhost, named no module,
# runs the installed one (a method on a file and on standard input, --list,
# and each example of the installed README that gives its result); the man
# page documents every option that --help shows. Then the installed tree
# moved elsewhere whole, and velkhost run there directly and through a link.
#
#   install_test.sh CMAKE BUILD_DIR ["RUNNER"]
set -u
cmake=$1
build=$2
read -ra runner <<<"${3:-}"
fails=0
check() { # name expected actual
  if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected [$2] got [$3]"; fails=$((fails + 1)); fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix=$(cached CMAKE_INSTALL_PREFIX)
libdir=$(cached CMAKE_INSTALL_LIBDIR)
stage=$work/stage

DESTDIR=$stage "$cmake" --install "$build" --strip >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; check "cmake --install" "exit 0" "failed"; }
check "the installed files" \
  "$(printf '%s\n' bin/velkhost "$libdir/velkcodecs/velkcodecs.so" share/doc/velkcodecs/CHANGELOG.md \
    share/doc/velkcodecs/LICENSE share/doc/velkcodecs/README.md share/man/man1/velkhost.1 | sort)" \
  "$(cd "$stage$prefix" 2>/dev/null && find . -type f -o -type l | sed 's|^\./||' | sort)"

printf 'ABCDEFGHIJ' >"$work/in"
# runs ROOT NAME: velkhost in ROOT/bin, named no module, on a file, on
# standard input, and listing.
runs() {
  local velkhost=("${runner[@]}" "$1/bin/velkhost")
  check "$2: velkhost EncodeBase64 FILE" "QUJDREVGR0hJSg==" "$("${velkhost[@]}" EncodeBase64 "$work/in" 2>&1)"
  check "$2: velkhost DecodeBase64 from standard input" "ABCDEFGHIJ" \
    "$(printf 'QUJDREVGR0hJSg==' | "${velkhost[@]}" DecodeBase64 2>&1)"
  check "$2: velkhost --list shows six methods" "6" "$("${velkhost[@]}" --list | grep -c '^[A-Za-z0-9]*(')"
  check "$2: velkhost --help shows the module's plug-in SDK version" "1" \
    "$("${velkhost[@]}" --help | grep -c "^Methods of $1/.*/velkcodecs.so (plug-in SDK version 13):$")"
}
runs "$stage$prefix" "installed"

# The README's examples that give their result: "    printf 'X' | velkhost ...   # RESULT".
readme=$stage$prefix/share/doc/velkcodecs/README.md
check "the README names the installed module" "yes" \
  "$(grep -qF "\`$prefix/$libdir/velkcodecs/velkcodecs.so\`" "$readme" && echo yes)"
examples=0
while IFS= read -r line; do
  command=${line%%#*}
  expected=${line##*# }
  command=${command/velkhost/${runner[*]} $stage$prefix/bin/velkhost}
  check "the README's example: ${line## }" "$expected" "$(bash -c "$command" 2>&1)"
  examples=$((examples + 1))
done < <(grep -E "^    printf '[^']*' \| velkhost [^#]*# " "$readme")
check "the README has examples to run" "yes" "$([ "$examples" -gt 0 ] && echo yes)"

# The man page: each option that --help shows.
man=$stage$prefix/share/man/man1/velkhost.1
check "the man page is velkhost's" "yes" "$(grep -q '^\.TH VELKHOST "1" ' "$man" && echo yes)"
for option in $("${runner[@]}" "$stage$prefix/bin/velkhost" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  check "the man page documents $option" "yes" "$(grep -qF -- "${option//-/\\-}" "$man" && echo yes)"
done

# Moved whole, and run through a link from another folder.
mkdir -p "$work/elsewhere/opt" "$work/links"
mv "$stage$prefix" "$work/elsewhere/opt/velkcodecs"
runs "$work/elsewhere/opt/velkcodecs" "moved"
ln -s "$work/elsewhere/opt/velkcodecs/bin/velkhost" "$work/links/velkhost"
check "moved: velkhost through a link" "QUJDREVGR0hJSg==" \
  "$("${runner[@]}" "$work/links/velkhost" EncodeBase64 "$work/in" 2>&1)"
echo "$fails failed"
[ $fails -eq 0 ]
