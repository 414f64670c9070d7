# Thin wrapper: install what the build needs from Debian, then CMake and CTest.
# `make test` and `make run` each do the whole set-up on a fresh Debian 12 machine (as root).

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Every Debian package the build, the tests and the program need.
PACKAGES := g++ make cmake pkg-config \
            libgtest-dev libgmock-dev libbenchmark-dev libpng-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing"; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	@mkdir -p $(BUILD_DIR)/out
	$(BUILD_DIR)/tools/zentrovia-render mandelbrot --out $(BUILD_DIR)/out/mandelbrot.png --stats
	@echo "Preset Mandelbrot picture written to $(BUILD_DIR)/out/mandelbrot.png"

bench: build
	$(BUILD_DIR)/bench/zentrovia-bench

clean:
	rm -rf $(BUILD_DIR)
