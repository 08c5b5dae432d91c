# The commands of the README:
#   make demo      install what is missing, build, run the whole job on the
#                  built-in simulated modem and weather service
#   make check     build and run every test, the sanitizer build included
#   make package   build the Debian package (build/package/nimbrel_*.deb)
# A build folder per configuration, so that no target rebuilds what another
# built with other flags: the release build (build, demo, package, bench),
# the check's warnings-as-errors build (test, tidy), the sanitizers'.
BUILD     ?= build
CHECK_BUILD ?= build-check
SAN_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
PORTABLE_BUILD ?= build-portable
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR  ?= $(BUILD)/demo
CMAKE_FLAGS ?=

MAKEFLAGS += --no-print-directory

.PHONY: all build deps demo check test sanitize threads portable bench clean format layers package tidy fuzz

all: build

deps:
	@scripts/ensure-deps.sh

CONFIGURE_RELEASE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
CONFIGURE_CHECK = cmake -S . -B $(CHECK_BUILD) -DCMAKE_BUILD_TYPE=Release -DNIMBREL_WERROR=ON $(CMAKE_FLAGS) >/dev/null
PROGRAMS = nimbrel nimbrel-view nimbrel-sim

build: deps
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD) -j $(JOBS)

# The three programs only, not the tests and benchmarks.
demo: deps
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	@scripts/demo.sh $(BUILD) $(DEMO_DIR)

# Warnings are errors here, as in CI.
test: deps
	$(CONFIGURE_CHECK)
	cmake --build $(CHECK_BUILD) -j $(JOBS)
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DNIMBREL_WERROR=ON -DNIMBREL_SANITIZE=ON -DNIMBREL_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The thread sanitizer on the tests that run the web API source's worker
# thread beside the program's own (the simulator's and the web source's).
threads: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DNIMBREL_WERROR=ON -DNIMBREL_TSAN=ON -DNIMBREL_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target sim_tests program_tests nimbrel nimbrel-sim
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j $(JOBS) -R '^(Nws|Sim|ForecastStream)'

# Every test again on the plain loops alone: console/scan.h without SSE2.
portable: deps
	cmake -S . -B $(PORTABLE_BUILD) -DCMAKE_BUILD_TYPE=Release -DNIMBREL_WERROR=ON -DNIMBREL_PORTABLE=ON -DNIMBREL_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)
	cd $(PORTABLE_BUILD) && ctest --output-on-failure -j $(JOBS)

# The sources keep the layout .clang-format describes.
format: deps
	@scripts/check-format.sh

# Includes run one way: console <- connection <- bulletin <- control.
layers:
	@scripts/check-layers.sh

# clang-tidy's chosen checks (.clang-tidy) on the check build's compile database.
tidy: deps
	$(CONFIGURE_CHECK)
	@scripts/run-clang-tidy.sh $(CHECK_BUILD) $(JOBS)

check: format layers test tidy sanitize threads portable

package: build
	cd $(BUILD) && cpack -G DEB >/dev/null
	@echo "Debian package: $$(ls $(BUILD)/package/*.deb)"
	@echo "Install it with: sudo apt install ./$$(ls $(BUILD)/package/*.deb)"

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

# A fuzzing campaign (clang): every harness of fuzz/ for FUZZ_SECONDS seconds.
# Not part of make check, which replays the seed corpora only.
FUZZ_SECONDS ?= 60
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz.sh build-fuzz

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(PORTABLE_BUILD) build-fuzz
