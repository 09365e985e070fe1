# Front door for firmware builders: every target sets up what is missing,
# configures the CMake build and builds what it needs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
KERNEL ?=
OUT ?= velmora.elf

.PHONY: all setup configure build test demo image bench fuzz clean

all: build

setup:
	@scripts/install-deps

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
