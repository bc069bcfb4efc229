#!/usr/bin/env bash
# The layer check rejects each kind of wrong crossing in a small tree, and
# only those, and finds none in the project's own tree.
# Usage: check-layers-test.sh CHECK FIXTURE_ROOT PROJECT_ROOT
set -uo pipefail
check=$1 fixture=$2 project=$3
expected="src/platform/kernel/Clock.h:3: platform -> subsystem: video/Frame.h
src/video/Frame.h:3: core -> Qt: QtGui/QImage
src/video/Grab.cpp:3: -> program shell: app/Shell.h
src/video/Grab.cpp:4: core -> Qt: video/ui/Preview.h
src/video/ui/Preview.h:3: -> program shell: app/Shell.h"
failed=0

actual=$("$check" "$fixture" 2>/dev/null)
status=$?
if [[ $status -ne 1 ]]; then
  echo "the fixture tree passed the check (exit $status)"; failed=1
fi
if [[ "$actual" != "$expected" ]]; then
  echo "findings in the fixture differ:"; diff <(echo "$expected") <(echo "$actual"); failed=1
fi
if ! "$check" "$project"; then
  echo "the project's own tree fails the check"; failed=1
fi
exit $failed
