# eqplayer: `make run` and `make test` are all a fresh Debian 12 machine needs.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
DESTDIR    ?=

# What the player needs built: the two programs, what they link, and the
# files installed with them (icons, manual pages).
PROGRAMS := eqplayer eqrender
INSTALLED := $(PROGRAMS) eqplayer_dist

.PHONY: all deps deps-test player build run test bench asan tsan fuzz fuzz-ci format install uninstall deb clean

all: player

deps:
	@bash scripts/install-deps.sh run

deps-test:
	@bash scripts/install-deps.sh test

# $(call configure,ON|OFF): configures $(BUILD) when it is not yet (or was
# before the option existed), with the tests and benchmarks as asked; a folder
# that has them keeps them.
define configure
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || ! grep -q '^EQ_BUILD_TESTS:' $(BUILD)/CMakeCache.txt || \
	    { [ $(1) = ON ] && ! grep -q '^EQ_BUILD_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt; }; then \
	  echo "cmake -S . -B $(BUILD) -DEQ_BUILD_TESTS=$(1) $(CMAKE_ARGS)"; \
	  cmake -S . -B $(BUILD) -DEQ_BUILD_TESTS=$(1) $(CMAKE_ARGS) >/dev/null; \
	fi
endef

# The programs alone: no tests, no benchmarks, no test packages.
player: deps
	$(call configure,OFF)
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED)

# Everything, tests and benchmarks included.
build: deps-test
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS)

# Says so at once when there is no display, before installing or building.
run:
	@bash scripts/run-player.sh --check-display
	@bash scripts/install-deps.sh run
	$(call configure,OFF)
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	@bash scripts/run-player.sh $(BUILD)

test: build
	bash scripts/with-sound-server.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/install-deps.sh bench
	bash scripts/run-benchmarks.sh $(BUILD)

asan: deps-test
	$(MAKE) BUILD=build-asan CMAKE_ARGS="-DEQ_SANITIZE=address,undefined" test

tsan: deps-test
	$(MAKE) BUILD=build-tsan CMAKE_ARGS="-DEQ_SANITIZE=thread" test

# Installs under PREFIX (below DESTDIR if given), stripped; the list of what
# was installed is kept for `make uninstall`.
install: player
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	sed "s|^|$(DESTDIR)|" $(BUILD)/install_manifest.txt > $(BUILD)/installed-files.txt

uninstall:
	bash scripts/uninstall.sh $(BUILD)/installed-files.txt

# The Debian package from the same install rules, checked with lintian.
deb: deps-test player
	bash scripts/make-deb.sh $(BUILD)

# libFuzzer targets built with clang in build-fuzz, each run FUZZ_SECONDS.
FUZZ_SECONDS ?= 120
fuzz: deps-test
	JOBS=$(JOBS) bash fuzz/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

fuzz-ci:
	$(MAKE) fuzz FUZZ_SECONDS=30

# Puts the lines changed since FORMAT_BASE (default: the last commit) in the
# style of .clang-format; the rest of each file stays as it is.
FORMAT_BASE ?= HEAD
format: deps-test
	git clang-format --force --style=file $(FORMAT_BASE)

clean:
	rm -rf build build-asan build-tsan build-fuzz
