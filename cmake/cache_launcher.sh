#!/bin/sh
# Compiler launcher of the targets whose precompiled header holds headers of the
# project: every compile goes through the compiler cache but the making of that
# header. A cached .gch keeps the headers as they were when it was made, and the
# cache can hand one over after a merge or in another checkout where those
# headers differ; the compile then meets a header twice ("redefinition of ...").
# Objects built with the header are still cached: the cache hashes the .gch.
ccache=$1
shift
for arg in "$@"; do
  case $arg in
    *.gch) exec "$@" ;;
  esac
done
exec "$ccache" "$@"
