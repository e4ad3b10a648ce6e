# The newcomer's commands. `make run` builds and starts the program on the sample log in
# examples/; `make test` builds and runs every test. CMake does the real work in build/.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE   ?= cmake
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all configure run test bench fuzz install package clean

all: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS)

configure:
	@$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)

run: all
	cd examples && ../$(BUILD)/veldorax

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELDORAX_BENCH=ON -DVELDORAX_TESTS=OFF
	$(CMAKE) --build build-bench -j $(JOBS)
	bench/run_benchmarks.sh build-bench

fuzz:
	fuzz/run_fuzzers.sh

install: all
	DESTDIR=$(DESTDIR) $(CMAKE) --install $(BUILD)

package: all
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-bench build-asan build-tsan build-clang build-fuzz build-nosse
