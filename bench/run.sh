#!/usr/bin/env bash
# Our workbook layer and openpyxl side by side, in one run, on the same
# generated workbook (10,000 customers x 30 columns).
# Then the local recognition engine on rendered chat headers, and the name
# found in rendered header strips.
# Then team mode: 200 agents' panels on a throw-away PostgreSQL cluster,
# alone, beside a flood of notifications and beside a transaction held open,
# side by side (bench_team, built with the tests; about seven minutes).
# With BEFORE, the build folder of an older tree, the benchmarks of the panel
# itself (a customer switch, a watcher pass, sending a phrase) also run for
# that build, turn about with this one's, and are shown side by side.
# Usage: bench/run.sh [ROWS] [BEFORE]   (after scripts/setup.sh has built build/)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-10000}
before=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 bench/make_workbook.py "$tmp/bench.xlsx" "$rows"
echo "workbook: $rows customers x 30 columns, $(stat -c %s "$tmp/bench.xlsx") bytes"
# Times are the best of several runs; peak memory comes from a run of its own
# with one open and two saves, since a process that opens the workbook again
# keeps heap from the runs before.
build/bench/bench_workbook "$tmp/bench.xlsx" 5 | grep -v peak_kb >"$tmp/ours"
build/bench/bench_workbook "$tmp/bench.xlsx" 1 | grep peak_kb >>"$tmp/ours"
/usr/bin/python3 bench/openpyxl_workbook.py "$tmp/bench.xlsx" 2 | grep -v peak_kb >"$tmp/openpyxl"
/usr/bin/python3 bench/openpyxl_workbook.py "$tmp/bench.xlsx" 1 | grep peak_kb >>"$tmp/openpyxl"
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
printf '%-22s %12s %12s %10s\n' measure velinde openpyxl ratio
for k in open_ms save_ms first_save_ms resave_ms peak_kb; do
  a=$(value $k "$tmp/ours"); b=$(value $k "$tmp/openpyxl")
  awk -v k="$k" -v a="$a" -v b="$b" 'BEGIN { printf "%-22s %12s %12s %9.1fx\n", k, a, b, b / a }'
done

echo
echo "customer switch (findCustomer to table filled and row written back):"
build/bench/bench_panel "$tmp/bench.xlsx" 5 >"$tmp/panel" 2>/dev/null
/usr/bin/python3 bench/openpyxl_switch.py "$tmp/bench.xlsx" 2 >"$tmp/openpyxl_switch"
printf '%-22s %12s\n' measure ms
for k in first_switch_ms switch_ms reshow_ms; do printf '%-22s %12s\n' "velinde $k" "$(value $k "$tmp/panel")"; done
for k in switch_ms switch_open_ms; do printf '%-22s %12s\n' "openpyxl $k" "$(value $k "$tmp/openpyxl_switch")"; done

echo
echo "watcher pass, X11 backend, chat window in front, nothing changing (Xvfb + openbox):"
bash tests/runners/run_with_xvfb.sh --wm build/bench/bench_watch 3000 2>/dev/null >"$tmp/watch"
cpu=$(value pass_cpu_ms "$tmp/watch")
printf '%-22s %12s\n' "pass CPU ms" "$cpu"
printf '%-22s %12s\n' "pass wall ms" "$(value pass_wall_ms "$tmp/watch")"
awk -v c="$cpu" 'BEGIN { printf "%-22s %11.3f%%\n", "share of one core", c / 300 * 100 }'

echo
echo "chat partner recognition (Xvfb + openbox, stand-in chats, no network):"
bash tests/runners/run_with_xvfb.sh --wm build/bench/bench_recognition "$PWD/build/tests/harness/standin_chat" 100 2>/dev/null >"$tmp/recognition"
printf '%-34s %10s\n' "recognition pass CPU ms" "$(value pass_cpu_ms "$tmp/recognition")"
for k in switch_woken_p50_ms switch_woken_p95_ms switch_polled_p50_ms switch_polled_p95_ms day_requests_with_memory day_requests_without_memory; do
  printf '%-34s %10s\n' "$k" "$(value $k "$tmp/recognition")"
done
echo "sending a phrase, X11 backend, into a stand-in chat window (Xvfb + openbox), median (worst) of 30:"
if [ -x build/tests/harness/standin_chat ]; then
  bash tests/runners/run_with_xvfb.sh --wm build/bench/bench_send build/tests/harness/standin_chat 30 2>/dev/null
else
  echo "(needs the tests built: build/tests/harness/standin_chat)"
fi

echo
echo "local recognition engine (rendered chat headers, offscreen):"
build/bench/bench_localocr 2>/dev/null

echo
echo "finding the name in chat header strips and reading it, beside a fixed area and the text detection model (offscreen):"
build/bench/bench_headername 2>/dev/null

echo
echo "which customer the panel shows for each header, with a full workbook and an empty one (offscreen):"
build/bench/bench_customershown 2>/dev/null

echo
echo "several writers on the same workbook (10,000 x 30):"
build/bench/bench_writers cost "$tmp/bench.xlsx" 5 2>/dev/null
/usr/bin/python3 bench/make_workbook.py "$tmp/writers.xlsx" "$rows"
build/bench/bench_writers writers "$tmp/writers.xlsx" 30 4 2>/dev/null

echo
echo "team mode, 200 agents editing 20 times a second through a server restart, alone (quiet), beside a notification flood (flood) and beside a transaction held open (held):"
if [ -x build/bench/bench_team ]; then
  status=0
  nice build/bench/bench_team --variants quiet,flood,held 2>/dev/null >"$tmp/team" || status=$?
  sed -n '/side by side/,$p' "$tmp/team"
  [ "$status" -eq 0 ] || echo "(bench_team exited with $status: an edit lost or a panel left behind, or a failure)"
else
  echo "(needs the tests built: build/bench/bench_team)"
fi

if [ -n "$before" ]; then
  echo
  echo "the panel before ($before) and now (build/), turn about, three rounds each:"
  for round in 1 2 3; do
    for side in before now; do
      dir=build
      [ "$side" = before ] && dir=$before
      out="$tmp/compare_$side"
      "$dir"/bench/bench_panel "$tmp/bench.xlsx" 5 2>/dev/null >>"$out.panel"
      bash tests/runners/run_with_xvfb.sh --wm "$dir"/bench/bench_watch 3000 2>/dev/null >>"$out.watch"
      bash tests/runners/run_with_xvfb.sh --wm "$dir"/bench/bench_send "$dir"/tests/harness/standin_chat 30 2>/dev/null >>"$out.send"
    done
  done
  # The median of the three rounds.
  median() { awk -v k="$1" '$1 == k { print $2 }' "$2" | sort -n | sed -n 2p; }
  printf '%-30s %12s %12s\n' measure before now
  for k in first_switch_ms switch_ms reshow_ms; do
    printf '%-30s %12s %12s\n' "$k" "$(median $k "$tmp/compare_before.panel")" "$(median $k "$tmp/compare_now.panel")"
  done
  for k in pass_cpu_ms pass_wall_ms; do
    printf '%-30s %12s %12s\n' "watcher $k" "$(median $k "$tmp/compare_before.watch")" "$(median $k "$tmp/compare_now.watch")"
  done
  for k in enter_enter_press_ms enter_last_key_ms enter_press_handler_ms ctrl_enter_last_key_ms ctrl_enter_stall_ms; do
    printf '%-30s %12s %12s\n' "send $k" "$(median $k "$tmp/compare_before.send")" "$(median $k "$tmp/compare_now.send")"
  done
fi
