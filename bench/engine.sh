#!/usr/bin/env bash
# The computer's engine: the search's node-count signature, perft to depth
# 11, the endgame suite 40-49 at the strongest level's time, the strongest level against gtp-rhino -l 4, level 1
# against gtp-rhino -l 1, and the ladder (each level against the one below).
# Matches are long (the strongest level thinks up to a second a move, and so
# may gtp-rhino): GAMES sets the games of each match (default 50, an even
# number plays each opening with both colours), SEED their openings.
#
#   bench/engine.sh [BUILD_DIR]      e.g. GAMES=10 bench/engine.sh build
set -euo pipefail

build=${1:-build}
games=${GAMES:-50}
seed=${SEED:-1}
gtp=/usr/games/gtp-rhino

echo "== bench_engine signature (tests/engine/tst_search holds the same number)"
"$build/bench/bench_engine" signature
echo "== bench_engine perft"
"$build/bench/bench_engine" perft 11
echo "== bench_engine suite"
"$build/bench/bench_engine" suite
# The long match in two halves side by side, one on each CPU: each process
# thinks on one CPU at a time (the engine or gtp-rhino, never both).
echo "== engine_match: level 5 against gtp-rhino -l 4 ($games games, two halves side by side)"
first=$(( (games / 2 + 1) / 2 * 2 ))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/bench/engine_match" --level 5 --gtp "$gtp -l 4" --games "$first" --seed "$seed" >"$out/a" &
"$build/bench/engine_match" --level 5 --gtp "$gtp -l 4" --games $((games - first)) \
    --from-game $((first + 1)) --seed "$seed" >"$out/b" &
wait
tail -q -n 1 "$out/a" "$out/b"
tail -q -n 1 "$out/a" "$out/b" | awk '{
    for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] += kv[2] }
    } END {
    printf "summary level=5 games=%d wins=%d draws=%d losses=%d failed=%d score_pct=%.1f\n",
        v["games"], v["wins"], v["draws"], v["losses"], v["failed"],
        v["games"] ? 100 * (v["wins"] + v["draws"] / 2) / v["games"] : 0 }'
echo "== engine_match: level 1 against gtp-rhino -l 1 ($games games)"
"$build/bench/engine_match" --level 1 --gtp "$gtp -l 1" --games "$games" --seed "$seed" | tail -n 1
for level in 2 3 4 5; do
    echo "== engine_match: level $level against level $((level - 1)) ($games games)"
    "$build/bench/engine_match" --ladder "$level" --games "$games" --seed "$seed" | tail -n 1
done
