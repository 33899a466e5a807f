#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the tweaker, the command and every test suite for 64-bit Windows with mingw-w64
# against the Qt for Windows in ../shared/windows, and runs the suites under Wine, headless.
# Installs mingw-w64, Wine, nsis and Xvfb where missing. Everything goes to build-win*/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Qt for Windows and the toolchain file that goes with it, from the shared folder beside the
# project (QT_WIN64_SHARED names another).
shared=""
for candidate in "${QT_WIN64_SHARED:-}" "$root/../shared/windows" /work/shared/windows; do
  if [ -n "$candidate" ] && [ -f "$candidate/qt6-win64.tar.xz" ]; then
    shared=$(cd "$candidate" && pwd)
    break
  fi
done
if [ -z "$shared" ]; then
  # In CI half of the tests would vanish without a word: there it is a failure.
  if [ "${CI:-}" = true ]; then
    echo "test-windows.sh: no qt6-win64.tar.xz (set QT_WIN64_SHARED to its folder)" >&2
    exit 1
  fi
  echo "test-windows.sh: skipped: no qt6-win64.tar.xz (set QT_WIN64_SHARED to its folder)" >&2
  exit 0
fi

# xz-utils unpacks Qt; util-linux gives unshare and mount for the full-volume test, bsdutils
# the terminal of the console test, xvfb the display of the installer's upgrade test.
bash scripts/setup.sh mingw-w64 wine64 wine nsis xz-utils util-linux bsdutils xvfb

qt_archive=$shared/qt6-win64.tar.xz
qt=$root/build-win-qt/qt6-win64
if [ ! -d "$qt" ]; then
  mkdir -p build-win-qt
  tar -xJf "$qt_archive" -C build-win-qt
fi

cmake -S . -B build-win -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$shared/mingw-toolchain.cmake" \
  -DQT_WIN64_PREFIX="$qt" -DTWEAKER_BUILD_BENCH=OFF
cmake --build build-win -j"$(nproc)"

# What a Windows program of the build needs beside it: Qt's libraries and plugins and the
# mingw runtime.
# The compiler says where its runtime lies.
compiler=x86_64-w64-mingw32-g++-posix
runtime=(
  "$qt"/bin/Qt6Core.dll "$qt"/bin/Qt6Gui.dll "$qt"/bin/Qt6Widgets.dll "$qt"/bin/Qt6Test.dll
  "$($compiler -print-file-name=libstdc++-6.dll)"
  "$($compiler -print-file-name=libgcc_s_seh-1.dll)"
  "$($compiler -print-file-name=libwinpthread-1.dll)"
)
for dll in "${runtime[@]}"; do
  [ -f "$dll" ] || { echo "test-windows.sh: $dll is missing" >&2; exit 1; }
done
for folder in build-win/command build-win/window build-win/tests; do
  cp -u "${runtime[@]}" "$folder/"
  for plugins in platforms styles imageformats; do
    mkdir -p "$folder/$plugins"
    cp -u "$qt/plugins/$plugins/"*.dll "$folder/$plugins/"
  done
done

export WINEPREFIX=$root/build-win/wine WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
fi

# Each suite writes its results to a file: Wine gives a program without a console no standard
# output that QtTest would use. QtTest stops a test function after 5 minutes with all its rows;
# under Wine every run of a program takes seconds, and a loaded machine many times that, so the
# limit is lifted to 4 hours: a slow machine makes the suites slow, not red.
export QTEST_FUNCTION_TIMEOUT=$((4 * 60 * 60 * 1000))
status=0
for suite in build-win/tests/tst_*.exe; do
  name=$(basename "$suite" .exe)
  result=$root/build-win/tests/$name.txt
  rm -f "$result"
  WINEQT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
    wine "$suite" -o "$(winepath -w "$result"),txt" >/dev/null 2>&1 || true
  if [ ! -f "$result" ]; then
    echo "$name: no results (it did not start or it crashed)"
    status=1
    continue
  fi
  grep -E "^(FAIL|XPASS)|^   (Actual|Expected|Loc)" "$result" || true
  totals=$(grep "^Totals:" "$result" || echo "Totals: none")
  echo "$name: $totals"
  if ! grep -q "^Totals: [0-9]* passed, 0 failed" "$result"; then
    status=1
  fi
done
# The window on a screen of twice the pixels, as CTest runs it on Linux.
result=$root/build-win/tests/tst_tweakform_2x.txt
rm -f "$result"
WINEQT_QPA_PLATFORM=offscreen WINEQT_SCALE_FACTOR=2 LC_ALL=C.UTF-8 \
  wine build-win/tests/tst_tweakform.exe showsTheWindowAsLaidOut titlePictureIsTheIcon \
  -o "$(winepath -w "$result"),txt" >/dev/null 2>&1 || true
totals=$(grep "^Totals:" "$result" 2>/dev/null || echo "Totals: none")
echo "tst_tweakform_2x: $totals"
grep -q "^Totals: [1-9][0-9]* passed, 0 failed" "$result" 2>/dev/null || status=1

# trevona-settings in a console (a terminal through Wine's console) and in a pipe: a family
# beyond ASCII reads as itself in both, not as the console code page's reading of UTF-8.
sample=$(mktemp -d)
printf '<root><\xc3\x89cran><A>1</A></\xc3\x89cran></root>' >"$sample/c.xml"
sample_path=$(winepath -w "$sample/c.xml")
in_console=$(LC_ALL=C.UTF-8 script -qc "wine build-win/command/trevona-settings.exe --file '$sample_path' families" /dev/null | tr -d '\r' || true)
in_pipe=$(wine build-win/command/trevona-settings.exe --file "$sample_path" families | tr -d '\r' || true)
rm -r "$sample"
if printf '%s' "$in_console" | grep -q "Écran" && [ "$in_pipe" = "Écran" ]; then
  echo "trevona-settings in a console and a pipe: passed"
else
  echo "trevona-settings in a console and a pipe: FAILED ($in_console / $in_pipe)"
  status=1
fi

# The full-disk test: a 64 KB tmpfs that Wine sees as drive T:, in a mount namespace of its own
# with a Wine server started inside it, so that the server sees the mount too.
volume=$(mktemp -d)
result=$root/build-win/tests/tst_safesave_win-full.txt
rm -f "$result"
wineserver -k >/dev/null 2>&1 || true
unshare -m bash -c '
  mount -t tmpfs -o size=64k tmpfs "$1" || exit 0
  ln -sfn "$1" "$WINEPREFIX/dosdevices/t:"
  WINEQT_QPA_PLATFORM=offscreen TWEAKER_FULL_VOLUME=T:/ \
    wine "$2" fullVolumeLeavesTheFile -o "$(winepath -w "$3"),txt" >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1
' _ "$volume" build-win/tests/tst_safesave_win.exe "$result" || true
rm -f "$WINEPREFIX/dosdevices/t:"
rmdir "$volume"
if grep -q "^PASS   : TestSafeSaveWindows::fullVolumeLeavesTheFile" "$result" 2>/dev/null; then
  echo "tst_safesave_win on a full volume: passed"
else
  [ -f "$result" ] && grep -E "^(FAIL|SKIP)|^   (Actual|Expected|Loc)" "$result"
  echo "tst_safesave_win on a full volume: FAILED"
  status=1
fi

# The installer: installs silently, puts the programs on the PATH and in the Start menu, finds
# the settings in C:\ProgramData, and its uninstaller takes everything away again.
(cd build-win && cpack -G NSIS >/dev/null)
installer=$(ls build-win/trevona-tweaker-*-win64.exe)
installed="$WINEPREFIX/drive_c/Program Files/Trevona Settings Tweaker"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Trevona Settings Tweaker/Trevona Settings Tweaker.lnk"
settings="$WINEPREFIX/drive_c/ProgramData/Zemplar5"
check() {
  if eval "$2"; then echo "installer: $1: ok"; else echo "installer: $1: FAILED"; status=1; fi
}
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
machine_path() {
  wine reg query "$environment" /v PATH 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}
set_machine_path() {
  wine reg add "$environment" /v PATH /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
  wineserver -w
}
uninstall() {
  wine "$installed/Uninstall.exe" /S
  for _ in $(seq 60); do
    [ -d "$installed" ] || break
    sleep 0.5
  done
}
old_path=$(machine_path)
# Whatever happens below, the prefix keeps its PATH.
trap 'set_machine_path "$old_path"' EXIT
ours='C:\Program Files\Trevona Settings Tweaker\bin'

wine "$installer" /S
wineserver -w
check "programs installed" '[ -f "$installed/bin/trevona-tweaker.exe" ] && [ -f "$installed/bin/trevona-settings.exe" ] && [ -f "$installed/bin/platforms/qwindows.dll" ]'
check "Start-menu entry, without an Uninstall shortcut" '[ -f "$shortcut" ] && [ ! -e "$(dirname "$shortcut")/Uninstall.lnk" ]'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Trevona Settings Tweaker'
entry=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
check "uninstall entry with size, publisher, version and place" '(for v in EstimatedSize Publisher DisplayVersion InstallLocation; do echo "$entry" | grep -q "^ *$v " || exit 1; done)'
for program in trevona-tweaker trevona-settings trevona-path; do
  exe="$installed/bin/$program.exe"
  check "$program.exe has a version and a manifest" 'strings -el "$exe" | grep -qx "ProductVersion" && grep -q "longPathAware" "$exe" && grep -q "asInvoker" "$exe"'
done
check "the installer has a version" 'strings -el "$installer" | grep -qx "ProductVersion"'
check "the licences of everything shipped" '(for f in README LICENSE LGPL-3 GPL-3 gcc-mingw-w64-copyright mingw-w64-copyright; do [ -s "$installed/licenses/$f.txt" ] || exit 1; done) && grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$installed/licenses/gcc-mingw-w64-copyright.txt"'
check "the runtime DLLs are stripped" '[ "$(stat -c %s "$installed/bin/libstdc++-6.dll")" -lt 8000000 ]'
# An upgrade over an install whose uninstaller fails ends with an error and leaves the install as
# it was; installed silently, it shows no box that would wait for an answer nobody gives. A box
# shows only where there is a display: the upgrade runs on Xvfb's, with a Wine server of its own.
cp "$installed/Uninstall.exe" "$WINEPREFIX/Uninstall.exe.kept"
echo "not a program" >"$installed/Uninstall.exe"
wineserver -k >/dev/null 2>&1 || true
display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
upgrade=0
DISPLAY=:$(cat "$display_file") timeout 300 wine "$installer" /S || upgrade=$?
# Whatever still runs on that display, a box among them, goes with its server.
wineserver -k >/dev/null 2>&1 || true
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" || true
rm -f "$display_file"
check "an upgrade whose old uninstaller fails ends, silently, with an error (status $upgrade)" '[ "$upgrade" -ne 0 ] && [ "$upgrade" -ne 124 ] && [ -f "$installed/bin/trevona-settings.exe" ]'
mv "$WINEPREFIX/Uninstall.exe.kept" "$installed/Uninstall.exe"
mkdir -p "$settings"
cp examples/Zemplar5.xml "$settings/"
families=$(wine cmd /c "trevona-settings families" 2>/dev/null | tr -d '\r')
# The sample's families, as the build's own program reads them from the sample itself.
expected=$(wine build-win/command/trevona-settings.exe --file "$(winepath -w examples/Zemplar5.xml)" families 2>/dev/null | tr -d '\r')
check "trevona-settings on the PATH reads C:\\ProgramData\\Zemplar5\\Zemplar5.xml" '[ -n "$expected" ] && [ "$families" = "$expected" ]'
uninstall
check "uninstalled" '[ ! -d "$installed" ] && [ ! -f "$shortcut" ]'
check "off the PATH, which is exactly as before" '[ "$(machine_path)" = "$old_path" ]'
check "no registry key left" '! wine reg query "HKLM\\Software\\Trevona" >/dev/null 2>&1 && ! wine reg query "$uninstall_key" >/dev/null 2>&1'
rm -rf "$settings"

# A machine PATH longer than NSIS's strings (Wine's cmd finds programs only in its first 1,024
# characters, so this is read from the registry): every entry survives install, reinstall and
# uninstall, and the uninstall leaves exactly the old value.
long_path="$old_path"
for i in $(seq 70); do long_path="$long_path;C:\\Tools\\long-entry-number-$i"; done
set_machine_path "$long_path"
long_path=$(machine_path)
wine "$installer" /S
wineserver -w
check "a PATH of ${#long_path} characters keeps every entry, and ours is added" '[ "$(machine_path)" = "$long_path;$ours" ]'
wine "$installer" /S
wineserver -w
check "installing again leaves PATH as it was" '[ "$(machine_path)" = "$long_path;$ours" ]'
uninstall
check "uninstalled from the long PATH, which is exactly as before" '[ "$(machine_path)" = "$long_path" ]'

exit $status
