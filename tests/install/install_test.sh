#!/usr/bin/env bash
# Installs the build and runs what was installed, apart from the build and the checkout:
#
#   install_test.sh tree    BUILD SOURCE CMAKE    cmake --install into a temporary prefix
#   install_test.sh package BUILD SOURCE CPACK VERSION
#                                                 the Debian package, unpacked with dpkg-deb
#
# Both check the installed files, solve a puzzle through the installed kravix-batch (which must
# find the installed solvers and sokconvert) and solve the sample puzzles with the installed
# lkravix and Kravix.ini.
set -euo pipefail
mode=$1 build=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Nothing of the build or the checkout may be found through the path.
export PATH=/usr/bin:/bin PYTHONDONTWRITEBYTECODE=1 LC_ALL=C

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case "$mode" in
tree)
    "$4" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "cmake --install failed"; }
    prefix=$work/prefix
    ;;
package)
    version=$5
    "$4" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack failed"; }
    deb=$work/package/kravix_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/package")"
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = kravix ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    [[ ", $(field Depends)," == *", python3,"* ]] || fail "Depends: $(field Depends)"
    [ "$(field Recommends)" = "parallel, rsync" ] || fail "Recommends: $(field Recommends)"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    dpkg-deb -x "$deb" "$work/root"
    # Only /usr: nothing of the package lands elsewhere.
    [ "$(ls "$work/root")" = usr ] || fail "the package holds $(ls "$work/root")"
    prefix=$work/root/usr
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac

# The installed files: exactly these programs, the two sample files and the documents, and
# nothing outside the folders of kravix (no test program, no library or header of a test
# framework).
programs="bytepeek gridpress kravix kravix-batch lkravix rowpack sokconvert"
[ -e "$prefix/bin/kravix-batch" ] || fail "no bin/kravix-batch: tools/batch installs it"
[ "$(ls "$prefix/bin" | tr '\n' ' ')" = "$programs " ] ||
    fail "bin holds: $(ls "$prefix/bin" | tr '\n' ' ')"
for program in $programs; do
    [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done
while read -r installed; do
    case "$installed" in
    bin/* | share/kravix/* | share/doc/kravix/* | lib/kravix/*) ;;
    *) fail "installed outside the folders of kravix: $installed" ;;
    esac
done < <(cd "$prefix" && find . -type f -printf '%P\n')
[ "$(cd "$prefix/share/kravix" && find . -type f -printf '%P\n' | sort | tr '\n' ' ')" = \
    "Kravix.ini levels/microban-sample.txt " ] || fail "share/kravix holds other files"
for pair in share/kravix/Kravix.ini:Kravix.ini \
    share/kravix/levels/microban-sample.txt:levels/microban-sample.txt \
    share/doc/kravix/README.md:README.md share/doc/kravix/levels/README.md:levels/README.md; do
    cmp -s "$prefix/${pair%%:*}" "$source/${pair#*:}" || fail "${pair%%:*} is not ${pair#*:}"
done
if [ -d "$source/docs" ]; then
    diff -r "$prefix/share/doc/kravix/docs" "$source/docs" >/dev/null || fail "docs differ"
fi

# One puzzle of each form of the batch fixture: the layout file, and the SOK collection, which
# kravix-batch reads through the installed sokconvert.
mkdir "$work/batch"
cp "$prefix/share/kravix/Kravix.ini" "$work/batch/"
status=0
(cd "$work/batch" && "$prefix/bin/kravix-batch" --select 1 --jobs 1 --seconds 60 --memory 64 \
    --out result "$source/tests/fixtures/batch-small.txt" "$source/tests/fixtures/batch-small.sok" \
    </dev/null >"$work/batch.log" 2>&1) || status=$?
[ "$status" -eq 0 ] || { cat "$work/batch.log"; fail "kravix-batch exited with $status"; }
summary=$work/batch/result/summary.md
grep -q '^Total: 2 of 2 solved$' "$summary" || { cat "$summary"; fail "not both solved"; }
for file in batch-small.txt batch-small.sok; do
    grep -q "^| $file | 1 | Microban 1 | .* | solved | [1-9][0-9]* |" "$summary" ||
        { cat "$summary"; fail "no solved row of $file"; }
done

# The installed lkravix with the installed Kravix.ini solves every sample puzzle.
mkdir "$work/solve"
cp "$prefix/share/kravix/Kravix.ini" "$work/solve/"
status=0
(cd "$work/solve" && "$prefix/bin/lkravix" "$prefix/share/kravix/levels/microban-sample.txt" \
    </dev/null >"$work/solve.log" 2>&1) || status=$?
[ "$status" -eq 0 ] || { cat "$work/solve.log"; fail "lkravix exited with $status"; }
puzzles=$(grep -c '^\[Setup\]' "$prefix/share/kravix/levels/microban-sample.txt")
solved=$(grep -c '^\*\*\* SOLVED \*\*\*' "$work/solve.log" || true)
[ "$solved" -eq "$puzzles" ] || { cat "$work/solve.log"; fail "$solved of $puzzles solved"; }
echo "installed files and programs as expected ($mode)"
