#!/usr/bin/env bash
# The installed Vistrelo, from a scratch prefix or from the Debian package.
# Usage: install-test.sh layout|units|package|scripts BUILD_DIR
# Each mode installs on its own into a fresh temporary folder and removes it.
set -euo pipefail
mode=$1
build=$2
limit=60  # seconds for anything to happen
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The virtual camera's shared memory lives outside the scratch folder.
  if [[ -x "${prefix:-}/bin/vistrelo-vcam" ]]; then "$prefix/bin/vistrelo-vcam" remove >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
not() { ! "$@"; }

# Private user folders, as for every test.
export XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime HOME=$scratch/home
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset VISTRELO_SIMULATION

# wait_for FILE TEXT: until FILE holds TEXT, at most $limit seconds.
wait_for() {
  local deadline=$((SECONDS + limit))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    (( SECONDS < deadline )) || return 1
    sleep 0.1
  done
}

# The command of a unit's ExecStart line.
unit_command() { sed -n 's/^ExecStart=//p' "$1"; }

programs=(vistrelo swivelrig-service vistrelo-reg vistrelo-vcam faultpost)

install_prefix() {
  prefix=$scratch/prefix
  cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }
}

# Every line of a program's --help text appears in its manual page, as words
# (the page wraps and indents; the usage lines become the synopsis).
help_in_manual() {
  local program=$1 page=$2
  local rendered help line missing=0
  rendered=$(zcat "$page" | groff -man -Tutf8 -rLL=1000n -rHY=0 -P-cbou 2>/dev/null | tr -s '[:space:]' ' ')
  help=$("$prefix/bin/$program" --help 2>&1)
  while IFS= read -r line; do
    line=$(printf '%s' "$line" | sed 's/^usage: *//' | tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//')
    [[ -z "$line" ]] && continue
    if [[ "$rendered" != *"$line"* ]]; then
      echo "     not in the page of $program: $line"
      missing=1
    fi
  done <<<"$help"
  return $missing
}

# Each form of the command in a program's usage lines starts a line of its
# own in the manual page (the synopsis), not one paragraph of them all.
usage_forms_in_manual() {
  local program=$1 page=$2 lines form missing=0
  lines=$(zcat "$page" | groff -man -Tutf8 -rLL=1000n -rHY=0 -P-cbou 2>/dev/null | sed 's/^ *//' | tr -s ' ')
  while IFS= read -r form; do
    form=$(printf '%s' "$form" | sed 's/^usage: *//; s/^ *//' | tr -s ' ')
    if ! awk -v f="$form" 'index($0, f) == 1 { found = 1 } END { exit !found }' <<<"$lines"; then
      echo "     not a line of its own in the page of $program: $form"
      missing=1
    fi
  done < <("$prefix/bin/$program" --help 2>&1 | awk -v name="$program" '
    NR == 1 { if (!/^usage:/) exit; print; next }
    !/^[ \t]/ || /^[ \t]*$/ { exit }
    { text = $0; sub(/^[ \t]+/, "", text); if (index(text, name) == 1) print text }')
  return $missing
}

layout() {
  install_prefix
  for program in "${programs[@]}"; do
    check "bin/$program is installed" test -x "$prefix/bin/$program"
    check "$program --help exits 0 with a usage" \
      bash -c "'$prefix/bin/$program' --help 2>&1 | grep -qi '^usage:'"
    check "the manual page of $program holds its --help" help_in_manual "$program" "$prefix/share/man/man1/$program.1.gz"
    check "the manual page of $program has each usage form on a line" \
      usage_forms_in_manual "$program" "$prefix/share/man/man1/$program.1.gz"
  done
  local version
  version=$("$prefix/bin/vistrelo" --version)
  check "vistrelo --version: $version" test "$version" = "vistrelo $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
  check "help.html is in the program's folder" cmp -s "$prefix/share/vistrelo/help.html" "$SOURCE_DIR/res/help.html"
  check "the desktop entry" test -f "$prefix/share/applications/vistrelo.desktop"
  check "the autostart entry" test -f "$prefix/share/vistrelo/autostart/vistrelo.desktop"
  for size in 16 22 24 32 48 64 128 256; do
    local icon=$prefix/share/icons/hicolor/${size}x${size}/apps/vistrelo.png
    # PNG: width and height are the big-endian words at bytes 16 and 20.
    check "the ${size}x${size} icon" test "$(od --endian=big -An -tu4 -j16 -N8 "$icon" 2>/dev/null | tr -s ' ')" \
      = " $size $size"
  done
  check "the demo's cameras are in the program's folder" \
    cmp -s "$prefix/share/vistrelo/demo-simulation.json" "$SOURCE_DIR/res/demo-simulation.json"
  # The package's maintainer scripts enable units; a plain install leaves it to the user.
  check "no unit is enabled by the install itself" test ! -e "$prefix/lib/systemd/user/default.target.wants"

  # A headless start as the units do it: the mount service, the virtual
  # camera, then the program, each by its unit's command.
  local units=$prefix/lib/systemd/user port
  read -r -a service <<<"$(unit_command "$units/swivelrig-service.service")"
  read -r -a vcam <<<"$(unit_command "$units/vistrelo-vcam.service")"
  read -r -a headless <<<"$(unit_command "$units/vistrelo-headless.service")"
  check "the units run the installed programs" test "${service[0]}" = "$prefix/bin/swivelrig-service" -a \
    "${headless[0]}" = "$prefix/bin/vistrelo"
  "${service[@]}" >"$scratch/service.out" 2>&1 &
  pids+=($!)
  check "the virtual camera unit's command" "${vcam[@]}"
  check "and again (every login runs it)" "${vcam[@]}"
  # The web server on a port of its own: one nobody listens on, below the
  # ephemeral range, whose ports any process's next outgoing connection may
  # take before the program binds (it did on a busy machine).
  local ephemeral_low
  read -r ephemeral_low _ </proc/sys/net/ipv4/ip_local_port_range
  (( ephemeral_low > 21000 )) || ephemeral_low=60000
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % (ephemeral_low - 20000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  "$prefix/bin/vistrelo-reg" set 'Software\Quorvanta\Vistrelo\Remote' port REG_DWORD "$port" >/dev/null
  "${headless[@]}" >"$scratch/vistrelo.out" 2>"$scratch/vistrelo.err" &
  local program=$!
  pids+=($program)
  if wait_for "$scratch/vistrelo.err" "vistrelo: running"; then
    ok "vistrelo --headless runs against the installed service"
    # Served from the program's folder: the installed layout's rule found it.
    local reply
    reply=$(exec 3<>"/dev/tcp/127.0.0.1/$port"; printf 'GET /help.html HTTP/1.0\r\n\r\n' >&3; timeout "$limit" cat <&3 | tr -d '\0')
    check "the web server serves help.html from share/vistrelo" \
      bash -c '[[ "$1" == "HTTP/1.1 200 OK"* && "$1" == *"$(head -c 200 "$2" | tail -c 100)"* ]]' _ "$reply" \
      "$prefix/share/vistrelo/help.html"
    kill -TERM "$program"
    local code=0
    wait "$program" || code=$?
    check "SIGTERM ends it normally (exit $code)" test "$code" = 0
  else
    fail "vistrelo --headless did not say it runs:"
    cat "$scratch/vistrelo.err" "$scratch/service.out"
  fi

  # The camera remembered across starts, by the installed program alone.
  local camera_key='Software\Quorvanta\Vistrelo\Camera' remote_key='Software\Quorvanta\Vistrelo\Remote'
  local reg=$prefix/bin/vistrelo-reg demo_file=$prefix/share/vistrelo/demo-simulation.json
  "$reg" set "$camera_key" devname REG_SZ "Demo Webcam" >/dev/null
  "$reg" set "$camera_key" devpath REG_SZ "sim:demo-webcam" >/dev/null
  if start_program absent; then
    check "a start without the remembered camera says it is missing" grep -q "is not plugged in" "$scratch/absent.err"
    stop_program
    check "and keeps it remembered" remembered "Demo Webcam"
  fi
  # The documented way to the demo's cameras without --demo.
  if VISTRELO_SIMULATION=$demo_file start_program present; then
    check "with the camera present (VISTRELO_SIMULATION=$demo_file) the remembered one loads" reads_frames
    # The program writes its settings back when it ends.
    local code=0
    "$reg" set "$remote_key" port REG_DWORD 1 2>"$scratch/reg.err" || code=$?
    check "vistrelo-reg set while it runs refuses (exit $code)" test "$code" = 3 -a -s "$scratch/reg.err"
    check "and leaves the value alone" stored_port "$port"
    code=0
    "$reg" set --force "$remote_key" port REG_DWORD 1 2>"$scratch/reg.err" || code=$?
    check "vistrelo-reg set --force writes and warns (exit $code)" test "$code" = 0 -a -s "$scratch/reg.err"
    check "the forced value is stored" stored_port 1
    stop_program
    check "and the program's save at exit wins" stored_port "$port"
  fi

  # The demo from the installed files alone: its webcam's picture reaches the
  # virtual camera, and the camera the user chose stays remembered.
  "$reg" set "$camera_key" devname REG_SZ "My Webcam" >/dev/null
  "$reg" set "$camera_key" devpath REG_SZ "/dev/v4l/by-id/my-webcam" >/dev/null
  if start_program demo --demo; then
    check "vistrelo --demo: the demo webcam's picture reaches the virtual camera" reads_frames
    stop_program
    check "the camera remembered before the demo stays remembered" remembered "My Webcam"
  fi
}

# start_program NAME ARGS...: the headless unit's command (of layout) with
# ARGS, its messages in $scratch/NAME.err; true once it says it runs, with
# its pid in $program.
start_program() {
  local name=$1; shift
  "${headless[@]}" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" &
  program=$!
  pids+=($program)
  if wait_for "$scratch/$name.err" "vistrelo: running"; then return 0; fi
  fail "vistrelo ${*:---headless} did not say it runs:"
  cat "$scratch/$name.err"
  return 1
}
stored_port() { [[ "$("$reg" query "$remote_key" port)" == *"$(printf '0x%x' "$1")" ]]; }
stop_program() { kill -TERM "$program"; wait "$program" || true; }
remembered() { "$reg" query "$camera_key" devname | grep -qF -- "$1"; }
reads_frames() {
  rm -rf "$scratch/frames"
  mkdir -p "$scratch/frames"
  "$prefix/bin/vistrelo-vcam" read --frames 2 --out "$scratch/frames" --timeout $((limit * 1000))
}

units() {
  install_prefix
  check "desktop-file-validate: the menu entry" desktop-file-validate "$prefix/share/applications/vistrelo.desktop"
  check "desktop-file-validate: the autostart entry" \
    desktop-file-validate "$prefix/share/vistrelo/autostart/vistrelo.desktop"
  # Together, so that the headless unit finds the two it wants; --man=no:
  # the pages are in the prefix, not where man looks.
  local units=$prefix/lib/systemd/user
  check "systemd-analyze verify: the three user units" systemd-analyze verify --user --man=no \
    "$units/swivelrig-service.service" "$units/vistrelo-vcam.service" "$units/vistrelo-headless.service"
}

# make_package: the Debian package of the build in $deb.
make_package() {
  (cd "$build" && cpack -B "$scratch/package" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
  deb=$(ls "$scratch"/package/vistrelo_*.deb)
  check "cpack made $(basename "$deb")" test -f "$deb"
}

package() {
  local deb
  make_package
  check "no Recommends: nothing beyond what it needs comes by default" test -z "$(dpkg-deb -f "$deb" Recommends)"
  check "Suggests v4l2loopback-dkms" bash -c '[[ "$(dpkg-deb -f "$1" Suggests)" == *v4l2loopback-dkms* ]]' _ "$deb"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "     Depends: $depends"
  # Whatever package holds a library the program links, and the run-time list.
  local needed library path owner linked=()
  for library in $(readelf -d "$build/src/app/vistrelo" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$build/src/app/vistrelo" | awk -v lib="$library" '$1 == lib { print $3 }')
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true)
    linked+=("${owner%%:*}")
  done
  for needed in "${linked[@]}" $(grep -v '^#' "$SOURCE_DIR/scripts/packages-runtime.txt"); do
    check "Depends names $needed" bash -c '[[ -n "$2" && ( ", $1," == *", $2 "* || ", $1," == *", $2,"* ) ]]' _ "$depends" "$needed"
  done
  # Every dependency resolves against this machine's package lists.
  # (Skipped on a machine that has no package lists.)
  if [[ "$(apt-cache policy libc6 2>/dev/null)" == *"Candidate: "[0-9]* ]]; then
    check "apt would install it" bash -c "apt-get install --simulate -qq -o APT::Install-Recommends=false \
      '$deb' >'$scratch/apt.log' 2>&1 || { cat '$scratch/apt.log'; false; }"
  fi
  local root=$scratch/root
  dpkg -x "$deb" "$root"
  check "lintian finds nothing, down to the pedantic and informational tags" lintian_clean "$deb" "$root"
  local listing
  listing=$(dpkg-deb -c "$deb")
  for path in usr/bin/vistrelo usr/bin/swivelrig-service usr/bin/faultpost usr/share/vistrelo/help.html \
      usr/share/applications/vistrelo.desktop usr/lib/systemd/user/vistrelo-headless.service \
      usr/share/man/man1/vistrelo.1 usr/share/icons/hicolor/48x48/apps/vistrelo.png; do
    check "the package holds /$path" bash -c '[[ "$1" == *"./$2"* ]]' _ "$listing" "$path"
  done
  check "its units run /usr/bin" grep -qx 'ExecStart=/usr/bin/vistrelo --headless' \
    "$root/usr/lib/systemd/user/vistrelo-headless.service"
  check "its programs are stripped" bash -c "! readelf -S '$root/usr/bin/vistrelo' | grep -q '\.debug_info'"
  local version
  version=$("$root/usr/bin/vistrelo" --version)
  check "the packaged vistrelo --version: $version" test "$version" = "vistrelo $(dpkg-deb -f "$deb" Version)"
  zcat "$root/usr/share/doc/vistrelo/changelog.gz" >"$scratch/changelog"
  check "the changelog's latest entry is the package's version" test \
    "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$(dpkg-deb -f "$deb" Version)"
}

# lintian_clean DEB ROOT: lintian gives the package no tag of any level,
# beyond what its overrides file explains. A misspelling that lintian reads
# in machine code (a string the compiler builds from immediates, "lengH" of
# "length") is no text of ours: it counts only when the word is among the
# program's read-only data. ROOT holds the package's files.
lintian_clean() {
  local deb=$1 root=$2 line findings=0
  lintian --display-info --pedantic "$deb" >"$scratch/lintian.log" 2>&1 || true
  while IFS= read -r line; do
    if [[ "$line" =~ spelling-error-in-binary\ ([^ ]+)\ .*\[([^]]+)\] ]]; then
      objcopy -O binary --only-section=.rodata "$root/${BASH_REMATCH[2]}" "$scratch/rodata"
      grep -qaF -- "${BASH_REMATCH[1]}" "$scratch/rodata" || { echo "     (in machine code) $line"; continue; }
    fi
    echo "     $line"
    findings=$((findings + 1))
  done < <(grep -E '^[EWIPXO]: ' "$scratch/lintian.log")
  (( findings == 0 ))
}

# The package installed by dpkg with its maintainer scripts into a scratch
# root (DPKG_ROOT), switched off as an administrator would, upgraded,
# removed and purged.
scripts() {
  local deb root=$scratch/root
  make_package
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : >"$root/var/lib/dpkg/status"
  in_root() {  # dpkg ARGS... in the scratch root; its dependencies are the host's business
    dpkg --root="$root" --force-not-root --force-script-chrootless --force-depends --log=/dev/null "$@" \
      >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; return 1; }
  }
  local wants=$root/etc/systemd/user/default.target.wants
  enabled() { systemctl --root="$root" --global --quiet is-enabled "$1"; }
  check "dpkg installs it" in_root -i "$deb"
  check "the mount service is enabled for every login" enabled swivelrig-service.service
  check "the virtual camera is enabled for every login" enabled vistrelo-vcam.service
  check "the headless program is left to the user" not enabled vistrelo-headless.service
  check "the links are below /etc, where disable reaches them" test -L "$wants/swivelrig-service.service" \
    -a -L "$wants/vistrelo-vcam.service"

  check "systemctl --global disable switches the virtual camera off" \
    systemctl --root="$root" --global --quiet disable vistrelo-vcam.service
  check "and the virtual camera is off" not enabled vistrelo-vcam.service
  check "the package installed again (an upgrade)" in_root -i "$deb"
  check "the upgrade keeps the virtual camera off" not enabled vistrelo-vcam.service
  check "and the mount service on" enabled swivelrig-service.service

  # A user's copy of the autostart entry, as the guide says to make it, read
  # by systemd's autostart generator with only the package's programs on PATH
  # (not the machine's, which may have a Vistrelo of its own).
  mkdir -p "$scratch/xdg/autostart"
  cp "$root/usr/share/vistrelo/autostart/vistrelo.desktop" "$scratch/xdg/autostart/"
  autostarts() {  # true when the generator makes a unit of the user's entry
    rm -rf "$scratch/generated"
    mkdir -p "$scratch/generated"
    PATH="$root/usr/bin" XDG_CONFIG_HOME="$scratch/xdg" XDG_CONFIG_DIRS="$scratch/none" \
      XDG_CURRENT_DESKTOP=GNOME /usr/lib/systemd/user-generators/systemd-xdg-autostart-generator "$scratch/generated"
    compgen -G "$scratch/generated/*vistrelo*.service" >/dev/null
  }
  check "the autostart entry starts the program while it is installed" autostarts

  check "dpkg removes it" in_root -r vistrelo
  check "the program is gone" test ! -e "$root/usr/bin/vistrelo"
  check "the user's autostart entry starts nothing once the program is gone" not autostarts
  check "removal keeps the administrator's choice until purge" test -L "$wants/swivelrig-service.service"
  check "dpkg purges it" in_root -P vistrelo
  check "purge leaves no unit link below /etc" test -z "$(find "$root/etc" -type l 2>/dev/null)"
  check "nor the helper's record of them" \
    test -z "$(find "$root/var/lib/systemd" -type f 2>/dev/null)"
}

"$mode"
if (( failures > 0 )); then
  echo "$failures checks failed"
  exit 1
fi
echo passed
