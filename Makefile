# make run   builds and starts the application (installs what is missing)
# make test  builds and runs the whole test suite in a private X11/PulseAudio/D-Bus world
# make build configures and builds only
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all build deps configure run test bench soak clean

all: build

deps:
	@bash scripts/setup-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)/bin/vellaro

test: build
	tests/env/with-x11.sh scripts/run-tests.sh $(BUILD_DIR) $(JOBS) $(CTEST_ARGS)

# Verbose: the benchmarks' figures are their output.
bench: build
	tests/env/with-x11.sh ctest --test-dir $(BUILD_DIR) -L bench -LE soak --verbose $(CTEST_ARGS)

# Benchmarks that take many minutes (the ten-minute drift run).
soak: build
	tests/env/with-x11.sh ctest --test-dir $(BUILD_DIR) -L soak --verbose $(CTEST_ARGS)

clean:
	rm -rf $(BUILD_DIR)
