# The two commands of the README, and a few helpers.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI builds with warnings as errors.
WERROR ?= $(if $(CI),ON,OFF)
# ccache keeps compiled objects between builds and between clones: paths below this folder are
# hashed relative to it, so a fresh clone reuses what an earlier one compiled.
export CCACHE_BASEDIR := $(CURDIR)
LAUNCHER = $(shell command -v ccache 2>/dev/null)

.PHONY: run test build bench fuzz deps demo clean package

run: build
	scripts/run-app $(BUILD)/quillmate

test: build
	scripts/run-tests $(BUILD)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUILLMATE_WERROR=$(WERROR) -DCMAKE_CXX_COMPILER_LAUNCHER=$(LAUNCHER)
	cmake --build $(BUILD) -j $(JOBS)

# The benchmarks, in their own optimised build; not part of `make test`.
BENCH_BUILD ?= build-bench
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMATE_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quillmate_bench
	$(BENCH_BUILD)/bench/quillmate_bench $(BENCH_ARGS)

# The reply parsers under libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, in their
# own clang build; a million inputs each. `make test` runs a short round of the same.
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS ?= 1000000
fuzz: deps
	fuzz/run $(FUZZ_BUILD) $(FUZZ_RUNS)

deps:
	scripts/install-deps

clean:
	rm -rf $(BUILD)

# Optional: Quillmate against a throwaway local WordPress, with a private profile.
demo: build
	scripts/demo $(BUILD)/quillmate

# A Debian package of the program in $(BUILD): install it with `apt install ./$(BUILD)/quillmate_*.deb`.
package: build
	cd $(BUILD) && cpack
