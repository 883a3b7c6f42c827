#!/usr/bin/env bash
# Fuzzes the receiving side of the game core (fuzz/fuzz_receive.cpp) with
# libFuzzer, ASan and UBSan for the given number of seconds (default 60).
# Builds into build-fuzz/ with clang++-14, starts from the seeds in
# fuzz/corpus/ plus whatever earlier runs found (build-fuzz/corpus/, which
# grows; fuzz/corpus/ is never written), and exits non-zero when an input
# breaks a check or crashes; that input is left in build-fuzz/artifacts/.
#
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds]" >&2
    exit 2
fi

scripts/install-deps.sh fuzz

build=build-fuzz
mkdir -p "$build/corpus" "$build/artifacts"

echo "== building $build/fuzz_receive"
# _GLIBCXX_ASSERTIONS bounds-checks std::array and std::string_view indexing,
# which ASan cannot see inside the 10 x 10 Map. Coverage of the standard
# library's inline code teaches libFuzzer nothing about ours and costs it a
# third of its speed, so it is left out.
printf 'src:/usr/include/*\n' >"$build/coverage-ignore.txt"
clang++-14 -std=c++20 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -fsanitize-coverage-ignorelist="$build/coverage-ignore.txt" \
    -D_GLIBCXX_ASSERTIONS \
    -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wconversion -Wsign-conversion -Werror \
    -I. \
    core/game.cpp core/wire.cpp core/framer.cpp fuzz/fuzz_receive.cpp \
    -o "$build/fuzz_receive"

cp fuzz/corpus/* "$build/corpus/"

log="$build/fuzz.log"
echo "== fuzzing for ${seconds} s (log: $log)"
status=0
"$build/fuzz_receive" "$build/corpus" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
    >"$log" 2>&1 || status=$?

# The last status line holds the coverage and corpus figures, e.g.
# "#123456  DONE   cov: 210 ft: 700 corp: 90/4521b lim: 4096 exec/s: 20000 rss: 60Mb".
last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
field() { sed -nE "s/.* $1: ([^ ]+).*/\1/p" <<<"$last"; }
runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -n 1)
runs=${runs:-$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")}
rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$log" | tail -n 1)

if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz: FAILED (exit $status) after ${runs:-?} runs; the input is in $build/artifacts/," \
        "replay it with $build/fuzz_receive <file>" >&2
    exit "$status"
fi
echo "fuzz: ${runs:-?} runs in ${seconds} s (${rate:-?} exec/s)," \
    "cov $(field cov), ft $(field ft), corpus $(field corp)"
