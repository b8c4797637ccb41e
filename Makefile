# eqplayer: `make run` and `make test` are all a fresh Debian 12 machine needs.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps build run test bench asan tsan fuzz fuzz-ci clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-player.sh $(BUILD)

test: build
	bash scripts/with-sound-server.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	bash scripts/run-benchmarks.sh $(BUILD)

asan: deps
	$(MAKE) BUILD=build-asan CMAKE_ARGS="-DEQ_SANITIZE=address,undefined" test

tsan: deps
	$(MAKE) BUILD=build-tsan CMAKE_ARGS="-DEQ_SANITIZE=thread" test

# libFuzzer targets built with clang in build-fuzz, each run FUZZ_SECONDS.
FUZZ_SECONDS ?= 120
fuzz:
	JOBS=$(JOBS) bash fuzz/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

fuzz-ci:
	$(MAKE) fuzz FUZZ_SECONDS=30

clean:
	rm -rf build build-asan build-tsan build-fuzz
