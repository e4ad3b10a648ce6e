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
	@if [ -x bench/run_benchmarks.sh ]; then bench/run_benchmarks.sh build-bench; \
	 else for b in build-bench/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; fi

fuzz:
	@if [ -x fuzz/run_fuzzers.sh ]; then fuzz/run_fuzzers.sh; else echo "no fuzz targets yet"; fi

install: all
	DESTDIR=$(DESTDIR) $(CMAKE) --install $(BUILD)

package: all
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-bench build-asan build-clang build-fuzz
