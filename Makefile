# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README: `make test` and `make run`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build build-bench test test-sanitize fuzz run bench soak samples install package test-package test-slurm clean

# Our own warnings are errors here and in CI; a plain cmake build leaves them warnings.
CONFIGURE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDGCONV_WERROR=ON

deps:
	@scripts/install-deps

configure: deps
	@$(CONFIGURE)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The benchmarks too, which the bench scripts need.
build-bench: deps
	@$(CONFIGURE) -DPDGCONV_BUILD_BENCH=ON
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined

SANITIZE_CONFIGURE = cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDGCONV_WERROR=ON \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"

test-sanitize: deps
	@$(SANITIZE_CONFIGURE) -DPDGCONV_BUILD_BENCH=OFF
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets, built with clang and both sanitizers, each run for
# FUZZ_SECONDS on its corpus (seeded with small pages of every format, the
# sample pages and the pages of tests/fixtures/wild). Inputs that break a
# check land in $(FUZZ_DIR)/crashes: add them to tests/fuzz/regressions/
# once fixed.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_TARGETS ?= decode_page write_page
FUZZ_FLAGS = -rss_limit_mb=2048 -timeout=10 -max_len=65536

fuzz:
	@scripts/install-deps fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDGCONV_BUILD_BENCH=OFF \
	  -DPDGCONV_BUILD_FUZZERS=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target make_fuzz_seeds $(FUZZ_TARGETS:%=%_fuzzer)
	@mkdir -p $(FUZZ_DIR)/seeds/decode_page $(FUZZ_DIR)/seeds/write_page
	@cp samples/*.pdg $(FUZZ_DIR)/seeds/decode_page/
	@for f in tests/fixtures/wild/*; do case $$f in *.rgb|*.tsv|*/make) ;; *) cp $$f $(FUZZ_DIR)/seeds/decode_page/ ;; esac; done
	@QT_QPA_PLATFORM=offscreen $(FUZZ_DIR)/tests/fuzz/make_fuzz_seeds $(FUZZ_DIR)/seeds/decode_page $(FUZZ_DIR)/seeds/write_page
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/crashes/$$t; \
	  echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  QT_QPA_PLATFORM=offscreen $(FUZZ_DIR)/tests/fuzz/$${t}_fuzzer $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	    -artifact_prefix=$(FUZZ_DIR)/crashes/$$t/ $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/seeds/$$t \
	    $$(ls -d tests/fuzz/regressions/$$t 2>/dev/null) || exit 1; \
	done

# The window program, started in samples/ so that Add opens on the sample
# pages; without a display, the sample pages converted into ./out instead.
run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  cd samples && ../$(BUILD_DIR)/ui/pdgconv; \
	else \
	  echo "No display: converting samples/ into ./out with pdgconv-cli, as PNG pages each as it is"; \
	  $(BUILD_DIR)/cli/pdgconv-cli --format png --dest out samples && ls -l out; \
	fi

BENCH_FLAGS = --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

# bench/soak: SOAK_PAGES pages through pdgconv-cli with the memory sampled,
# then the failing-write loop under the leak checker.
SOAK_PAGES ?= 2000

soak: build-bench
	@$(SANITIZE_CONFIGURE) -DPDGCONV_BUILD_BENCH=ON
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) --target jpeg_failure_loop >/dev/null
	@SANITIZE_DIR=$(SANITIZE_DIR) bench/soak $(SOAK_PAGES)

bench: build-bench
	@$(BUILD_DIR)/bench/image_bench $(BENCH_FLAGS)
	@$(BUILD_DIR)/bench/capture_bench $(BENCH_FLAGS)

# make install [PREFIX=/usr/local] [DESTDIR=...]: the programs, the desktop
# entry, the MIME type, the icons, the AppStream record, the manual pages and
# the completion, as `cmake --install` puts them.
PREFIX ?= /usr/local
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian package, built by CPack from a release build of the programs
# alone: $(PACKAGE_DIR)/pdgconv_<version>_<arch>.deb.
PACKAGE_DIR ?= build-package
# It is built with the distribution's hardening flags, as dpkg-buildflags
# gives them (fortify, stack protector, relro, bind-now; PIE is gcc's own).
package: deps
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
	@cmake --build $(PACKAGE_DIR) -j $(JOBS)
	@cd $(PACKAGE_DIR) && cpack -G DEB
	@ls $(PACKAGE_DIR)/pdgconv_*.deb

# The package checked with lintian, then installed on a fresh Debian 12 root
# made with debootstrap, where the installed program converts the samples.
# Needs root and the Debian mirror; takes a few minutes, so not in make test.
test-package: package
	@scripts/install-deps package
	@lintian --fail-on error,warning $(PACKAGE_DIR)/pdgconv_*.deb
	@tests/package/fresh_root $$(ls $(PACKAGE_DIR)/pdgconv_*.deb | tail -1) samples

# The example job array on a one-node Slurm cluster started on this machine
# (munged, slurmctld, slurmd on localhost), its outputs checked against one
# run; needs root. CI runs it: it takes seconds once the packages are in.
test-slurm: build
	@scripts/install-deps slurm
	@tests/slurm/on_one_node_cluster $(BUILD_DIR)/cli/pdgconv-cli examples samples

samples: build
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tests/make_samples samples

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(PACKAGE_DIR)
