# The two commands of the README: `make test` and `make run`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test test-sanitize run bench samples clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined

test-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPDGCONV_BUILD_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

# The window program, started in samples/ so that Add opens on the sample
# pages; without a display, the sample pages converted into ./out instead.
run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  cd samples && ../$(BUILD_DIR)/ui/pdgconv; \
	else \
	  echo "No display: converting samples/ into ./out with pdgconv-cli"; \
	  $(BUILD_DIR)/cli/pdgconv-cli --dest out samples && ls -l out; \
	fi

BENCH_FLAGS = --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

bench: build
	@$(BUILD_DIR)/bench/image_bench $(BENCH_FLAGS)
	@$(BUILD_DIR)/bench/capture_bench $(BENCH_FLAGS)

samples: build
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tests/make_samples samples

clean:
	rm -rf $(BUILD_DIR)
