# The two commands of the README: `make run` and `make test`. Both set up
# whatever is missing first (scripts/bootstrap is idempotent).
.PHONY: all bootstrap build win fuzz-build fuzz run test bench package clean

# Where Debian's node is too old, scripts/bootstrap unpacks Node.js 20 here.
export PATH := $(CURDIR)/.cache/node/bin:$(PATH)

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux

win: bootstrap
	@cmake --preset win64 >/dev/null
	@cmake --build --preset win64
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32

# The libFuzzer target (build/fuzz, clang with sanitizers). `make fuzz`
# runs it for FUZZ_SECONDS over the committed corpus; what it finds goes to
# build/fuzz/artifacts, new corpus inputs to build/fuzz/work.
FUZZ_SECONDS ?= 300
fuzz-build: bootstrap
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

fuzz: fuzz-build
	@mkdir -p build/fuzz/work build/fuzz/artifacts
	@build/fuzz/tests/fuzz/host_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -print_final_stats=1 \
		-artifact_prefix=build/fuzz/artifacts/ build/fuzz/work tests/fuzz/corpus tests/fuzz/regressions

run: build
	@scripts/run

test: build win fuzz-build
	@ctest --preset linux

# The Debian package: build/linux/zenvar-pdf_<version>_amd64.deb
package: build
	@cd build/linux && cpack -G DEB

bench: build
	@scripts/bootstrap --bench
	@bench/run

clean:
	rm -rf build
