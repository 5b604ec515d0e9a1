# The user's commands. `make run` and `make test` are all a newcomer needs.
BUILD_DIR ?= build
# The instrumented builds live beside the plain one and are kept between runs.
SANITIZE_DIR ?= $(BUILD_DIR)-asan
FUZZ_DIR ?= $(BUILD_DIR)-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# 1: `make lint` also fails on C++ that `make format` would change (for a tree
# already in that layout).
CHECK_FORMAT ?= 1

.PHONY: all bootstrap configure build run test lint format bench fuzz sanitize test-sanitize test-fuzz install package clean

all: build

bootstrap:
	@./scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/ziwei

# The build `make test` (and so CI) does fails on any compiler warning.
test: CMAKE_FLAGS += -DZIWEI_WERROR=ON
test: build lint
	@$(MAKE) --no-print-directory test-sanitize test-fuzz
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# clang-tidy over src/ and ESLint over the page and the browser tests.
lint: build
	@JOBS=$(JOBS) CHECK_FORMAT=$(CHECK_FORMAT) ./scripts/lint $(BUILD_DIR)

# Lays the C++ out as .clang-format says.
format: bootstrap
	@./scripts/format

# The unit and integration tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang: GCC's null checks break constant
# evaluation). The browser, package and layer tests check nothing the
# sanitizers could see more of; the plain run has them.
sanitize: bootstrap
	@CXX=clang++ cmake -S . -B $(SANITIZE_DIR) -DZIWEI_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)

# Reports go to files, so that one from a program a test started (whose
# output the test may not show) fails the run as well.
test-sanitize: sanitize
	@cd $(SANITIZE_DIR) && rm -rf reports && mkdir reports && \
	  ASAN_OPTIONS=log_path=$$PWD/reports/asan UBSAN_OPTIONS=print_stacktrace=1:log_path=$$PWD/reports/ubsan \
	  ctest --output-on-failure -j $(JOBS) -E '^(e2e|package|layers)\.'; status=$$?; \
	  if [ -n "$$(ls reports)" ]; then cat reports/*; echo "sanitizer reports in $(SANITIZE_DIR)/reports"; exit 1; fi; \
	  exit $$status

# Every fuzz target over its seeds, then a few seconds of search each.
test-fuzz: fuzz
	cd $(FUZZ_DIR) && ctest --output-on-failure -j $(JOBS) -L fuzz

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  echo "== $$b"; "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; \
	done
	@./bench/batch_bench.sh $(BUILD_DIR)
	@if [ -x bench/load.sh ]; then ./bench/load.sh $(BUILD_DIR); fi
	@python3 bench/abandoned_memory.py $(BUILD_DIR)
	@if command -v node >/dev/null; then node bench/page_lang.mjs $(BUILD_DIR); else echo "page_lang: skipped (no node)"; fi
	@if command -v node >/dev/null; then node bench/history_page.mjs $(BUILD_DIR); else echo "history_page: skipped (no node)"; fi

fuzz: bootstrap
	@CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DZIWEI_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(FUZZ_DIR) --target fuzzers -j $(JOBS)
	@echo "fuzzers in $(FUZZ_DIR)/fuzz/ (run one with -dict=fuzz/dict/NAME.dict and -runs=N or -max_total_time=S)"

install: build
	cmake --install $(BUILD_DIR) --prefix $(or $(PREFIX),/usr/local)

package: build
	@cmake --build $(BUILD_DIR) --target package

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR)
