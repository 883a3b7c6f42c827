#!/usr/bin/env bash
# The computer's engine: perft to depth 11, the endgame suite 40-49 at the
# strongest level's time, the strongest level against gtp-rhino -l 4, level 1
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

echo "== bench_engine perft"
"$build/bench/bench_engine" perft 11
echo "== bench_engine suite"
"$build/bench/bench_engine" suite
echo "== engine_match: level 5 against gtp-rhino -l 4 ($games games)"
"$build/bench/engine_match" --level 5 --gtp "$gtp -l 4" --games "$games" --seed "$seed" | tail -n 1
echo "== engine_match: level 1 against gtp-rhino -l 1 ($games games)"
"$build/bench/engine_match" --level 1 --gtp "$gtp -l 1" --games "$games" --seed "$seed" | tail -n 1
for level in 2 3 4 5; do
    echo "== engine_match: level $level against level $((level - 1)) ($games games)"
    "$build/bench/engine_match" --ladder "$level" --games "$games" --seed "$seed" | tail -n 1
done
