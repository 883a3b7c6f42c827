# make run     - install what the game needs, build it (the program and its sounds) and start it
# make build   - the same set-up, then build everything but the benchmarks
# make test    - install what the tests need as well, build everything but the benchmarks, and
#                run the whole test suite (headless)
# make bench   - install what the benchmarks need, build them and run them
# make package - build the Debian package build/zentavo_*.deb
# make weights - fit the computer's evaluation (engine/weights.bin) afresh to
#                games of the engine as built now (about 20 minutes on two cores)
# Each installs what is missing first (scripts/install-deps.sh, by group) and
# configures the build folder the first time.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all build run test bench package weights clean

all: build

# $(call setup,GROUP...): the Debian packages of the groups, and a release
# build folder, configured once.
define setup
	@scripts/install-deps.sh $(1)
	@test -f $(BUILD)/CMakeCache.txt || \
	    cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null
endef

build:
	$(call setup,game)
	@cmake --build $(BUILD) -j $(JOBS)

run:
	$(call setup,game)
	@cmake --build $(BUILD) -j $(JOBS) --target zentavo zentavo_sounds
	cd $(BUILD) && ./zentavo

test:
	$(call setup,game test)
	@cmake --build $(BUILD) -j $(JOBS)
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	$(call setup,game bench)
	@cmake -S . -B $(BUILD) -DZENTAVO_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@export ZENTAVO_MODULE_DIR=$(abspath $(BUILD)); for b in bench_core bench_canvas bench_latency bench_flood bench_vanished bench_computer bench_router; do \
	    echo "== $$b"; $(BUILD)/bench/$$b || exit 1; \
	done
	@bench/engine.sh $(BUILD)

package:
	$(call setup,game package)
	@cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

weights:
	$(call setup,game)
	@cmake --build $(BUILD) -j $(JOBS) --target zentavo_train
	$(BUILD)/engine/training/zentavo_train games 40000 $(BUILD)/level3.games --level 3 --seed 3 --threads $(JOBS)
	$(BUILD)/engine/training/zentavo_train games 20000 $(BUILD)/level2.games --level 2 --seed 2 --threads $(JOBS)
	$(BUILD)/engine/training/zentavo_train fit engine/weights.bin $(BUILD)/level3.games $(BUILD)/level2.games --threads $(JOBS)

clean:
	rm -rf $(BUILD)
