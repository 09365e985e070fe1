# Front door for firmware builders: every target sets up what is missing,
# configures the CMake build and builds what it needs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
KERNEL ?=
OUT ?= velmora.elf
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 1800
FUZZ_WORKERS ?= $(JOBS)

.PHONY: all setup configure build test demo image install bench bench-image fuzz clean

all: build

setup:
	@scripts/install-deps

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The demo: the demo kernel's image booted on the emulated board, on into
# the kernel, with the whole serial console on the terminal.
demo: configure
	@echo "Building the loader, the demo kernel and its image (log: $(BUILD_DIR)/demo-build.log)"
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velmora-board demo_image >$(BUILD_DIR)/demo-build.log 2>&1 \
		|| { cat $(BUILD_DIR)/demo-build.log; exit 1; }
	@echo "Booting $(BUILD_DIR)/demo/velmora-demo.elf on the emulated board:"
	@$(BUILD_DIR)/sim/velmora-board --run-kernel $(BUILD_DIR)/demo/velmora-demo.elf

# The loader's performance figures as one table; never fails on a figure.
bench: build
	@$(BUILD_DIR)/bench/velmora-bench

# The image file from a kernel image: make image KERNEL=path [OUT=path].
ifneq ($(filter image,$(MAKECMDGOALS)),)
ifeq ($(strip $(KERNEL)),)
$(error make image needs the kernel image: make image KERNEL=path [OUT=path], OUT defaults to velmora.elf)
endif
endif
# The paths reach the tool through the environment, so no character in them
# is ever read by the shell.
image: export VELMORA_KERNEL := $(value KERNEL)
image: export VELMORA_OUT := $(value OUT)
# The build's own output goes to a log, shown only when the build fails.
image: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velmora-image >$(BUILD_DIR)/image-build.log 2>&1 \
		|| { cat $(BUILD_DIR)/image-build.log; exit 1; }
	@$(BUILD_DIR)/image/velmora-image "$$VELMORA_KERNEL" -o "$$VELMORA_OUT"

# velmora-image with the loader object and linker script it needs, and
# velmora-board, into PREFIX/bin and PREFIX/share/velmora.
install: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velmora-image velmora-board
	@cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The image build's time on a 16 MB kernel-like input against xz alone; never fails on a figure.
bench-image: build
	@$(BUILD_DIR)/bench/velmora-image-bench

# Long fuzzing runs (the test suite runs short ones): the header step and the
# decoder over any payload, then the decoder against the SDK's and liblzma's.
fuzz: build
	@tests/fuzz/run-fuzzer $(BUILD_DIR)/fuzz/payload_fuzzer $(BUILD_DIR)/tests/make_fuzz_seeds $(FUZZ_SECONDS) \
		$(BUILD_DIR)/fuzz-failures $(FUZZ_WORKERS)
	@tests/fuzz/run-fuzzer $(BUILD_DIR)/fuzz/decoder_differential_fuzzer $(BUILD_DIR)/tests/make_fuzz_seeds \
		$(FUZZ_SECONDS) $(BUILD_DIR)/fuzz-failures $(FUZZ_WORKERS)

clean:
	rm -rf $(BUILD_DIR)
