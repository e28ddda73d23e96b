#!/bin/sh
# ctest's launcher of the test programs that start no window program:
#   test_launcher.sh [--cpu-seconds N] <priority command>... -- <test program> <arguments>...
# The cases run under the priority command (chrt --idle or nice), below the
# window runs, and so on a busy machine they may wait long for a processor:
# their limit is N seconds of processor time (each process its own, as
# ulimit -t counts), not of the clock. Listing the cases, which ctest does for
# every program before the first case starts, runs at the normal priority:
# below a busy machine a listing at idle priority can wait for minutes and
# ctest would then lose the whole program.
cpu=""
if [ "${1:-}" = "--cpu-seconds" ]; then
  cpu=$2
  shift 2
fi
priority=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  priority="$priority $1"
  shift
done
[ "$#" -gt 0 ] && shift
for argument in "$@"; do
  [ "$argument" = "--gtest_list_tests" ] && exec "$@"
done
[ -n "$cpu" ] && ulimit -t "$cpu"
# shellcheck disable=SC2086 # the priority command is a list of words
exec $priority "$@"
