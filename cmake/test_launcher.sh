#!/bin/sh
# ctest's launcher of the test programs that start no window program:
#   test_launcher.sh <priority command>... -- <test program> <arguments>...
# The cases run under the priority command (chrt --idle or nice). Listing the
# cases, which ctest does for every program before the first case starts, runs
# at the normal priority: below a busy machine a listing at idle priority can
# wait for minutes and ctest would then lose the whole program.
priority=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  priority="$priority $1"
  shift
done
[ "$#" -gt 0 ] && shift
for argument in "$@"; do
  [ "$argument" = "--gtest_list_tests" ] && exec "$@"
done
# shellcheck disable=SC2086 # the priority command is a list of words
exec $priority "$@"
