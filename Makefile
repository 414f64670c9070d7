# Thin wrapper: install what the build needs from Debian, then CMake and CTest.
# `make test` and `make run` each do the whole set-up on a fresh Debian 12 machine (as root).

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Every Debian package the build, the tests and the program need; the last
# line checks the manual pages, desktop entry, AppStream metadata and version;
# ffmpeg reads the frames the renderer streams.
PACKAGES := g++ make cmake pkg-config bash-completion \
            libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev libisal-dev libhwy-dev libmpfr-dev pngcheck \
            qt6-base-dev fonts-dejavu-core fonts-liberation2 xvfb xauth xdotool libx11-dev \
            man-db groff-base desktop-file-utils appstream dpkg-dev ffmpeg

# Only `make bench` needs these: hyperfine times whole renderer processes.
BENCH_PACKAGES := hyperfine

# `make package` and `make test-package` also need Debian's packaging tools.
PACKAGE_PACKAGES := debhelper dpkg-dev lintian appstream desktop-file-utils
PACKAGE_DIR ?= build-package

# Only `make test-cluster` needs these: a throw-away Slurm cluster.
CLUSTER_PACKAGES := slurmctld slurmd slurm-client munge

# Only `make fuzz` needs these: clang with libFuzzer.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_RUNS ?= 2000000

# `make sanitize`: AddressSanitizer and UndefinedBehaviorSanitizer; GCC's
# -fsanitize=undefined leaves out float-cast-overflow, so it is named too.
# -g1 keeps line numbers in reports without the cost of full debug info.
SANITIZE_FLAGS := -fsanitize=address,undefined,float-cast-overflow \
                  -fno-sanitize-recover=all -fno-omit-frame-pointer -g1

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test test-cluster test-package package run bench sanitize fuzz clean

all: build

# Installs every package of $(1) that is missing.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing"; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test but the package test, which needs root and a whole package build,
# and the cluster test (make test-cluster).
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE 'package|cluster'

# The README's Slurm examples under a throw-away single-node Slurm cluster
# (about a minute, as root). The packages are installed with a policy-rc.d
# that forbids starting services, so that on a systemd host apt starts no
# munged (which would hold the default socket) and no Slurm daemons.
test-cluster: build
	@missing=""; \
	for p in $(CLUSTER_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing (starting no services)"; \
	  policy=/usr/sbin/policy-rc.d; own=false; \
	  if [ ! -e $$policy ]; then \
	    printf '#!/bin/sh\nexit 101\n' | $(SUDO) tee $$policy >/dev/null && $(SUDO) chmod 755 $$policy && own=true; \
	  fi; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	  status=$$?; \
	  if $$own; then $(SUDO) rm -f $$policy; fi; \
	  [ $$status -eq 0 ] || exit $$status; \
	fi
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L cluster

# The package test: builds the package with its tests run in the package build
# (so that a missing build dependency shows), installs it with apt-get, runs
# both installed programs, purges it and checks that nothing of it is left.
test-package: build
	$(call install_missing,$(PACKAGE_PACKAGES))
	JOBS=$(JOBS) ctest --test-dir $(BUILD_DIR) --output-on-failure -L package

# zentrovia_VERSION_ARCH.deb in this folder, built in $(PACKAGE_DIR)/ from a copy
# of the tree, without running the tests.
package: deps
	$(call install_missing,$(PACKAGE_PACKAGES))
	JOBS=$(JOBS) tools/build-deb.sh . $(PACKAGE_DIR)
	cp $(PACKAGE_DIR)/zentrovia_*.deb .
	@ls zentrovia_*.deb

run: build
	$(BUILD_DIR)/src/app/zentrovia

bench: build
	$(call install_missing,$(BENCH_PACKAGES))
	$(BUILD_DIR)/bench/zentrovia-bench

sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build build-sanitize -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS) -LE 'package|cluster'

# Each fuzzer runs $(FUZZ_RUNS) inputs from the seeds on; an input that breaks
# a property is left in build-fuzz/ (add it to tests/fuzz/regressions/ for the
# text conversions, or to the target's own regressions folder: exact_text_,
# recipe_, deflate_, frame_ or parts_regressions/). Everything is built with
# coverage (fuzzer-no-link), so that the fuzzers see the code they test. The
# exact texts take inputs of 8400 bytes, so that UTF-16LE inputs also reach
# past the 4096-unit limit. The run coder and the join run one to a few
# hundred inputs a second: the default count takes them hours. The loop's
# entries: target, folder name, longest input.
fuzz: deps
	$(call install_missing,$(FUZZ_PACKAGES))
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DZENTROVIA_FUZZ=ON -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link"
	cmake --build build-fuzz -j $(JOBS) --target fuzz_real_from_text fuzz_int_from_text fuzz_exact_text \
	  fuzz_png_recipe fuzz_run_deflate fuzz_png_frame fuzz_part_join
	for t in real int; do \
	  mkdir -p build-fuzz/corpus-$$t && \
	  build-fuzz/tests/fuzz/fuzz_$${t}_from_text -runs=$(FUZZ_RUNS) -max_len=64 \
	    -artifact_prefix=build-fuzz/ build-fuzz/corpus-$$t tests/fuzz/seeds tests/fuzz/regressions \
	    || exit 1; \
	done
	for t in exact_text:exact_text:8400 png_recipe:recipe:2048 run_deflate:deflate:4096 png_frame:frame:4096 part_join:parts:8192; do \
	  set -- $$(echo $$t | tr : ' ') && \
	  mkdir -p build-fuzz/corpus-$$2 && \
	  build-fuzz/tests/fuzz/fuzz_$$1 -runs=$(FUZZ_RUNS) -max_len=$$3 \
	    -artifact_prefix=build-fuzz/ build-fuzz/corpus-$$2 tests/fuzz/$${2}_seeds tests/fuzz/$${2}_regressions \
	    || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-fuzz $(PACKAGE_DIR)
