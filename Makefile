# Everything a fresh Debian machine needs: `make demo` and `make test`.
BUILD ?= build
MAKEFLAGS += --no-print-directory
OCTAVE = octave-cli --no-gui --norc --quiet --no-window-system

.PHONY: setup build demo test clean

setup:
	sh scripts/setup-debian.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j2

demo: build
	cd $(BUILD) && $(OCTAVE) --eval "addpath('$(CURDIR)/$(BUILD)/mex'); run('$(CURDIR)/examples/demo.m')"

test: build
	cd $(BUILD) && ctest --output-on-failure

clean:
	rm -rf $(BUILD)
