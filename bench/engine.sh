#!/usr/bin/env bash
# The computer's engine: the search's node-count signature, perft to depth
# 11, the endgame suite 40-59 at the strongest level's time and proven
# untimed, how often the strongest level's move loses against an exact
# solve, and its matches: level 5 against gtp-rhino -l 5 and -l 4 and
# against the frozen engine of commit 21b16ed, level 1 against the greedy,
# random and passing players, the ladder (each level against the one
# below), and the distinct games of 20 replays at every level.
#
# Matches are long (the strongest level thinks up to a second a move, and so
# may gtp-rhino): GAMES sets the games of each match (default 50, an even
# number plays each opening with both colours), SEED their openings, JOBS
# how many processes share one match (default 2), each pinned to a CPU of
# its own (CPUS, default 0 1 2 ...): one thinks at a time in each (the
# engine or its opponent), so they never compete for a CPU. PROVE=0 skips the
# untimed proofs of 50-59 (minutes each).
#
#   bench/engine.sh [BUILD_DIR]      e.g. GAMES=10 JOBS=5 bench/engine.sh build
set -euo pipefail

build=${1:-build}
games=${GAMES:-50}
seed=${SEED:-1}
jobs=${JOBS:-2}
read -r -a cpus <<<"${CPUS:-$(seq -s ' ' 0 $((jobs - 1)))}"
gtp=/usr/games/gtp-rhino
match="$build/bench/engine_match"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# match PLAYER OPPONENT: the games split into $jobs slices played side by
# side, and one summary line over them all.
match() {
    local per=$(( (games + jobs - 1) / jobs ))
    per=$(( (per + 1) / 2 * 2 ))
    local from=1 i=0
    while [ "$from" -le "$games" ]; do
        local n=$(( games - from + 1 < per ? games - from + 1 : per ))
        local pin=()
        if command -v taskset >/dev/null; then
            pin=(taskset -c "${cpus[$((i % ${#cpus[@]}))]}")
        fi
        "${pin[@]}" "$match" --player "$1" --opponent "$2" --games "$n" --from-game "$from" \
            --seed "$seed" >"$out/$i" &
        from=$((from + n))
        i=$((i + 1))
    done
    wait
    for ((j = 0; j < i; ++j)); do tail -n 1 "$out/$j"; done | awk -v p="$1" -v q="$2" '{
        for (i = 1; i <= NF; ++i) {
            split($i, kv, "=")
            if (kv[1] ~ /^longest/) { if (kv[2] > v[kv[1]]) v[kv[1]] = kv[2] } else v[kv[1]] += kv[2]
        }
        } END {
        printf "summary player=%s against=\"%s\" games=%d wins=%d draws=%d losses=%d failed=%d score_pct=%.1f mean_move_ms=%.1f longest_move_ms=%.1f longest_move_cpu_ms=%.1f\n",
            p, q, v["games"], v["wins"], v["draws"], v["losses"], v["failed"],
            v["games"] ? 100 * (v["wins"] + v["draws"] / 2) / v["games"] : 0,
            NR ? v["mean_move_ms"] / NR : 0, v["longest_move_ms"], v["longest_move_cpu_ms"] }'
    rm -f "$out"/*
}

echo "== bench_engine signature (tests/engine/tst_search holds the same number)"
"$build/bench/bench_engine" signature
echo "== bench_engine perft"
"$build/bench/bench_engine" perft 11
echo "== bench_engine suite 40-59 at the strongest level's time, 40-49 proven untimed"
"$build/bench/bench_engine" suite 40 59
"$build/bench/bench_engine" suite --prove 40 49
if [ "${PROVE:-1}" != 0 ]; then
    echo "== bench_engine suite 50-59 proven untimed"
    "$build/bench/bench_engine" suite --prove 50 59
fi
echo "== bench_engine agreement: the strongest level's move against an exact solve"
"$build/bench/bench_engine" agreement 30 23 | tail -n 1
echo "== level 5 against gtp-rhino -l 5 ($games games)"
match level:5 "gtp:$gtp -l 5"
echo "== level 5 against the frozen engine's level 5 ($games games)"
match level:5 frozen:5
echo "== level 5 against gtp-rhino -l 4 ($games games)"
match level:5 "gtp:$gtp -l 4"
for other in greedy random passer; do
    echo "== level 1 against the $other player ($games games)"
    match level:1 "$other"
done
for level in 2 3 4 5; do
    echo "== level $level against level $((level - 1)) ($games games)"
    match "level:$level" "level:$((level - 1))"
done
for level in 1 2 3 4 5; do
    echo "== level $level: distinct games of 20 replays against the greedy player"
    "$match" --replays 20 --player "level:$level" --opponent greedy | tail -n 1
done
