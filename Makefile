# Everything a fresh Debian machine needs. `make`, `make build` and
# `make demo` install only what builds and runs the modules; `make test`,
# `make fuzz` and `make bench` add what the tests use.
BUILD ?= build
MAKEFLAGS += --no-print-directory
OCTAVE = octave-cli --no-gui --norc --quiet --no-window-system

.PHONY: setup setup-test build build-sanitize demo test check fuzz dist bench clean
.DEFAULT_GOAL := build
# Targets run one after another, in the order given: the test packages are
# installed before anything is configured.
.NOTPARALLEL:
FUZZ_SECONDS ?= 60

setup:
	sh scripts/setup-debian.sh build

setup-test:
	sh scripts/setup-debian.sh test

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j2

# The demo runs the native modules; the MEX modules are in $(BUILD)/mex.
demo: build
	cd $(BUILD) && $(OCTAVE) --eval "addpath('$(CURDIR)/$(BUILD)/oct'); run('$(CURDIR)/examples/demo.m')"

# The host tests run twice: against the normal modules, and against modules
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
build-sanitize: setup
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTEMBRA_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j2

# Every suite, the independent ones at once: see scripts/run-tests.sh.
test: setup-test
	sh scripts/run-tests.sh $(BUILD)

# The edit loop, on a built tree: the normal build's unit tests and host
# suites, no sanitizer and no build or package checks. SUITE=pixload (or
# test_pixload) runs that host suite alone against both builds.
SUITE ?=
check:
	cmake --build $(BUILD) -j$$(nproc)
ifeq ($(SUITE),)
	cd $(BUILD) && ctest -j $$(nproc) --output-on-failure \
	    -E '^(matlab_build|lp32_build|octave_package|tembra_build|configure_without_gtest|host_tests_sanitized.*)$$'
else
	$(OCTAVE) --eval "addpath('$(CURDIR)/tests/host'); run_host_tests('$(CURDIR)/$(BUILD)/oct', '$(SUITE)')"
	$(OCTAVE) --eval "addpath('$(CURDIR)/tests/host'); run_host_tests('$(CURDIR)/$(BUILD)/mex', '$(SUITE)')"
endif

# Each fuzzer runs FUZZ_SECONDS, seeded from the test fixtures; a crash stops
# it and leaves the input as crash-* in $(BUILD)-fuzz.
fuzz: setup-test
	CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DTEMBRA_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)-fuzz -j$$(nproc) --target fuzz_cards fuzz_file fuzz_image fuzz_table
	sh fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# Speed and memory against the host's and CFITSIO's floors and the peers;
# see bench/README.md. BENCH_REPS runs per case after a warm-up.
BENCH_REPS ?= 5
bench: setup-test build
	sh bench/run.sh $(BENCH_REPS)

# The Octave package archive, for pkg install.
dist:
	sh packaging/make_dist.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz
