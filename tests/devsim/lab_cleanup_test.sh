#!/bin/sh
# A lab test that fails, leaving a process in the LAN namespace, still
# leaves no namespace behind.
set -u
lab=$1
idfile=$(mktemp)
trap 'rm -f "$idfile"' EXIT
"$lab/run-test" --devices 3 -- sh -c '
  echo "$VELO_LAB_ID" > '"$idfile"'
  ip netns exec "$VELO_LAB_LAN_NS" sleep 600 &
  exit 3'
status=$?
[ $status = 77 ] && exit 77
id=$(cat "$idfile")
[ -n "$id" ] || { echo "the test binary did not run"; exit 1; }
[ $status = 3 ] || { echo "run-test exited $status, not the test's 3"; exit 1; }
if ip netns list | grep -q "^velo-$id-"; then echo "namespaces of lab $id are left"; exit 1; fi
echo "lab $id removed"
