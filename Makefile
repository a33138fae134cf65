# The two commands a person needs: `make demo` and `make test`. Each installs
# the Debian packages it needs first, and only those that are missing.
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all build demo test install package deps-build deps-test clean

all: build

deps-build:
	@tools/install-deps.sh build

deps-test:
	@tools/install-deps.sh build test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD)

demo: build
	cd demo && ../$(BUILD)/vimbra show.txt

test: deps-test $(BUILD)/build.ninja
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure --timeout 600

# `make && sudo make install`, or `make install PREFIX=$HOME/.local`: the
# program, its manual page, desktop entry and icon under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian package, written to $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

# `make bench`: the player, built for speed in $(BENCH_BUILD), against feh
# under Xvfb; prints the tables and writes bench/results/latest.{md,json,png}
# (times to the end line's title, memory) and latency.{md,json} (times to the
# pixels on screen and to a sound's samples at a private PulseAudio sink),
# fade.{md,json} (--fade: frames per second, hold accuracy, a key during a
# fade); then its start-up and memory on Wayland (headless sway) beside X11's,
# written to bench/results/wayland.{md,json}.
# The in-process benchmark runs only once bench/CMakeLists.txt builds it.
# `make soak`: the same build plays a 300-picture show, maximized and in the
# normal state (about twelve minutes); prints the table, writes
# bench/results/soak.{md,json} and fails when a figure misses its target.
# `make loop-soak`: the same build plays 10,000 pictures with --loop, flipped
# by the next key 20 times a second (about ten minutes); writes
# bench/results/loop_soak.{md,json} and fails when memory, descriptors or
# threads grow, a picture is missed or standard error says anything.
# None is part of `make test`.
BENCH_BUILD ?= build-bench
BENCH_PYTHON ?= /usr/bin/python3
.PHONY: bench soak loop-soak bench-build
bench-build:
	@tools/install-deps.sh build bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIMBRA_TESTS=OFF \
	    $(if $(wildcard bench/CMakeLists.txt),-DVIMBRA_BENCH=ON)
	cmake --build $(BENCH_BUILD) -j2

soak: bench-build
	$(BENCH_PYTHON) bench/soak.py --vimbra $(BENCH_BUILD)/vimbra --photos $(BENCH_BUILD)/photos

loop-soak: bench-build
	$(BENCH_PYTHON) bench/loop_soak.py --vimbra $(BENCH_BUILD)/vimbra

bench: bench-build
	@mkdir -p bench/results
	@if [ -x $(BENCH_BUILD)/bench/step_throughput ]; then \
	    QT_QPA_PLATFORM=offscreen $(BENCH_BUILD)/bench/step_throughput \
	        --benchmark_out=bench/results/step_throughput.json --benchmark_out_format=json; fi
	$(BENCH_PYTHON) bench/compare.py --vimbra $(BENCH_BUILD)/vimbra --photos $(BENCH_BUILD)/photos
	$(BENCH_PYTHON) bench/latency.py --vimbra $(BENCH_BUILD)/vimbra --photos $(BENCH_BUILD)/photos
	$(BENCH_PYTHON) bench/fade.py --vimbra $(BENCH_BUILD)/vimbra --photos $(BENCH_BUILD)/photos/fade
	$(BENCH_PYTHON) bench/wayland_startup.py --vimbra $(BENCH_BUILD)/vimbra

# `make test-asan`: the program and its unit, Qt host and fuzz-replay tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer in $(ASAN_BUILD).
# `make fuzz FUZZ_SECONDS=60`: each libFuzzer target (clang) run that long in
# $(FUZZ_BUILD) on a fresh copy of its seeds; see tests/fuzz/run.sh.
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
SANITIZER_ENV = LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1
.PHONY: test-asan fuzz deps-fuzz

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DVIMBRA_SANITIZE=ON

test-asan: deps-test $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j2
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure --timeout 600 -L 'unit|qt|fuzz'

# `make test-tsan`: the unit, Qt host and fuzz-replay tests built with
# ThreadSanitizer in $(TSAN_BUILD); tests/sanitizer/tsan.supp lists what of
# the uninstrumented Qt and SDL it passes over, each entry with its reason.
# The tests carry it themselves (tests/CMakeLists.txt): ctest or a test
# program run by hand in $(TSAN_BUILD) gives the same result.
TSAN_BUILD ?= build-tsan
.PHONY: test-tsan

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DVIMBRA_TSAN=ON

test-tsan: deps-test $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j2
	cd $(TSAN_BUILD) && ctest --output-on-failure --timeout 900 -L 'unit|qt|fuzz'

# `make tidy`: clang-tidy's checks in .clang-tidy over the program's code
# (not the tests), every finding an error, from $(TIDY_BUILD)'s compile
# commands: any build of the tree will do once built (its generated headers
# are read), so CI gives it the ThreadSanitizer build it has just made.
TIDY_BUILD ?= $(BUILD)
.PHONY: tidy
tidy: deps-build $(TIDY_BUILD)/build.ninja
	@tools/install-deps.sh tidy
	cmake --build $(TIDY_BUILD) -j2
	run-clang-tidy -p $(TIDY_BUILD) -quiet -j2 '$(CURDIR)/(engine|display|player|decoding|sound|desktop|window|app)/[^/]+\.cpp$$'

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DVIMBRA_FUZZ=ON -DVIMBRA_TESTS=OFF

deps-fuzz:
	@tools/install-deps.sh build fuzz

fuzz: deps-fuzz $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j2
	$(SANITIZER_ENV) tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# `make fresh-test`: a bare Debian 12 root (debootstrap, minbase, this
# machine's mirror) with only git and make, a clone of HEAD as committed, and
# `make test` run in it as root, as CI would. Needs root (or sudo) and about
# 2 GB of memory (the root is a tmpfs mounted on $(FRESH_DIR)/root for the
# run); the bare root alone is kept as a tarball under /var/tmp for the next
# run (FRESH_CACHE= to make it anew each time). See tools/fresh-test.sh.
FRESH_DIR ?= $(BUILD)/fresh
.PHONY: fresh-test
fresh-test:
	@tools/install-deps.sh fresh
	tools/fresh-test.sh $(FRESH_DIR)

clean:
	rm -rf $(BUILD)
