#!/usr/bin/env bash
# The configure-time layer check of cmake/layers.cmake, on a tree of two small
# libraries: a lower one that links or includes the upper one, or includes a
# header that no library lists, fails the configuration and names the place;
# the tree as it should be configures.
# Usage: layers_test.sh CMAKE LAYERS_CMAKE
set -euo pipefail
cmake=$1
layers=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
check() { # name, low.cpp's include line, low's extra link, expected text ("" to pass)
  local name=$1 include=$2 link=$3 expected=$4
  rm -rf "$tmp/src" "$tmp/build"
  mkdir -p "$tmp/src/codes/low" "$tmp/src/codes/high"
  printf '%s\nint low() { return 1; }\n' "$include" >"$tmp/src/codes/low/low.cpp"
  printf 'int low();\n' >"$tmp/src/codes/low/low.h"
  printf '#include "codes/low/low.h"\nint high() { return low(); }\n' >"$tmp/src/codes/high/high.cpp"
  printf 'int high();\n' >"$tmp/src/codes/high/high.h"
  cat >"$tmp/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.24)
project(layers_fixture CXX)
include($layers)
velinde_library(low LAYER 1 codes/low/low.cpp codes/low/low.h)
velinde_library(high LAYER 2 codes/high/high.cpp codes/high/high.h)
target_link_libraries(high PUBLIC low)
$link
CMAKE
  local output status=0
  output=$("$cmake" -S "$tmp/src" -B "$tmp/build" 2>&1) || status=$?
  if [ -z "$expected" ]; then
    if [ $status -ne 0 ]; then
      echo "FAIL $name: the configuration failed"; echo "$output"; failures=$((failures + 1)); return
    fi
  elif [ $status -eq 0 ] || ! grep -qF -- "$expected" <<<"$output"; then
    echo "FAIL $name: expected a failure saying: $expected"; echo "$output"; failures=$((failures + 1)); return
  fi
  echo "ok   $name"
}

check "the layers as they should be" '#include "codes/low/low.h"' '' ''
check "an upward include" '#include "codes/high/high.h"' '' \
  'codes/low/low.cpp (low, layer 1) includes codes/high/high.h (high, layer 2)'
check "an upward link" '' 'target_link_libraries(low PRIVATE high)' 'low (layer 1) links high (layer 2)'
check "a header no library lists" '#include "codes/low/other.h"' '' \
  'codes/low/low.cpp includes codes/low/other.h, which no library lists'
check "a link within the layer" '' 'velinde_library(peer LAYER 1 codes/low/low.cpp)
target_link_libraries(low PRIVATE peer)' 'low (layer 1) links peer (layer 1)'

passed=$((5 - failures))
echo "$passed passed, $failures failed"
[ $failures -eq 0 ]
