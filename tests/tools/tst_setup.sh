#!/usr/bin/env bash
# What tools/setup.sh builds and with how many jobs, run against stand-ins for cmake, dpkg-query
# and the program, so that nothing is installed, built or started.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo 'install ok installed'
STUB
# Records every call; in test mode the build "fails", so that the script stops before the servers.
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "$*" >>"$CALLS"
case " $* " in *" --build "*) [ "$MODE" = run ] || exit 3 ;; esac
exit 0
STUB
cat >"$work/build/corvanthe" <<'STUB'
#!/bin/sh
echo started >>"$CALLS"
STUB
chmod +x "$work/bin/"* "$work/build/corvanthe"

failures=0
check() { # description, command line found, pattern it must match
  if grep -Eq -- "$3" <<<"$2"; then echo "PASS: $1"; else echo "FAIL: $1: \"$2\" does not match $3"; failures=$((failures + 1)); fi
}
run() { # mode, then environment assignments
  local mode=$1; shift
  : >"$work/calls"
  env -u CMAKE_BUILD_PARALLEL_LEVEL "$@" PATH="$work/bin:$PATH" CALLS="$work/calls" MODE="$mode" \
    CORVANTHE_BUILD_DIR="$work/build" bash "$top/tools/setup.sh" "$mode" >/dev/null 2>&1 || true
  grep -- '--build' "$work/calls" || true
}

cores=$(nproc)
line=$(run run)
check "run builds the program and its data only" "$line" "--target corvanthe corvanthe_data( |$)"
check "run uses every core by default" "$line" "-j$cores( |$)"
check "run starts the program" "$(cat "$work/calls")" "^started$"
line=$(run run CMAKE_BUILD_PARALLEL_LEVEL=3)
check "run takes the job limit from the environment" "$line" "-j3( |$)"
line=$(run test CMAKE_BUILD_PARALLEL_LEVEL=2)
check "test builds every target" "$line" "^--build [^ ]+ -j2$"
[ "$failures" -eq 0 ]
