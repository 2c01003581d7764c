# The two commands of the README: `make run` and `make test`. Both set up
# whatever is missing first (scripts/bootstrap is idempotent).
.PHONY: all bootstrap build win run test bench package clean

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

run: build
	@scripts/run

test: build win
	@ctest --preset linux

# The Debian package: build/linux/zenvar-pdf_<version>_amd64.deb
package: build
	@cd build/linux && cpack -G DEB

bench: build
	@scripts/bootstrap --bench
	@bench/run

clean:
	rm -rf build
