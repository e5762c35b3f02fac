#!/usr/bin/env bash
# Runs a fuzz target over its seeds and regression cases, then for a bounded
# time on new inputs. Fails on any crash, leak, broken property or input that
# takes too long; the input that did it is kept in the working folder.
#   run_fuzz.sh TARGET SECONDS SEEDS REGRESSIONS [libFuzzer options...]
set -euo pipefail
target=$1 seconds=$2 seeds=$3 regressions=$4
shift 4
work=$(mktemp -d "${TMPDIR:-/tmp}/velinde-fuzz-$(basename "$target").XXXXXX")
mkdir -p "$work/corpus"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1:allocator_may_return_null=1"
# Leaks inside the libraries we call, not ours; see the file for each.
export LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$(dirname "$0")/lsan.supp"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:print_stacktrace=1:halt_on_error=1"
# A target with no regression case yet has no folder of them (git keeps no
# empty folders).
corpora=("$work/corpus" "$seeds")
[ -d "$regressions" ] && corpora+=("$regressions")
status=0
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$@" "${corpora[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz target failed ($status); the input is kept in $work" >&2
  exit "$status"
fi
rm -rf "$work"
