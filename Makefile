# The newcomer's commands. `make run` builds the program alone (CMake and a C++ compiler are
# all it needs) and starts it on the sample log in examples/; `make test` builds and runs every
# test, installing or naming the Debian packages they need first. CMake does the real work in
# build/; `make package` builds the Debian package into build-deb/.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE   ?= cmake
PREFIX  ?= /usr/local
DESTDIR ?=
DEBS    ?= build-deb

# The builds below print what they build, without make's "Entering directory" lines.
MAKEFLAGS += --no-print-directory

# The Debian packages the tests need beyond make (tools/need-packages checks them, and as root
# installs them without what they only recommend). The tests need TEST_PACKAGES; some run only
# with WANTED_PACKAGES and skip without them: the print-server tests (the client library to
# build with, a print server to start, pdftotext to read its jobs), the check that help2man
# reads --help and the test of a terminfo entry without cursor addressing (libtinfo, of
# libncurses-dev). `make package` takes its own from debian/control.
TEST_PACKAGES    = cmake g++ libgtest-dev tmux
WANTED_PACKAGES  = libcups2-dev cups-daemon cups-client cups-filters cups poppler-utils help2man \
                   libncurses-dev
NOCHECK          = $(filter nocheck,$(DEB_BUILD_OPTIONS))

# A build directory made by any command but `make test` leaves the tests out; `make test`
# turns them on, and warnings as errors.
CONFIG = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)
FIRST  = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF)

.PHONY: all configure program run test mutants bench fuzz install uninstall package clean

all: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS)

configure:
	@$(CMAKE) -S . -B $(BUILD) $(CONFIG) $(FIRST)

program: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target veldorax

# The build's output goes to $(BUILD)/make-run.log, shown only when the build fails, so that
# the program's screen is all the run shows. A program built without the print server's
# client library ends the run with one line on what it lacks.
run:
	@echo "make run: building $(BUILD)/veldorax (its output in $(BUILD)/make-run.log)"
	@mkdir -p $(BUILD)
	@{ $(CMAKE) -S . -B $(BUILD) $(CONFIG) $(FIRST) && \
	   $(CMAKE) --build $(BUILD) -j $(JOBS) --target veldorax; } >$(BUILD)/make-run.log 2>&1 || \
	  { cat $(BUILD)/make-run.log; exit 1; }
	@program=$(abspath $(BUILD))/veldorax; cd examples && $$program; status=$$?; \
	if $$program --version | grep -q 'print server.*not built in'; then \
	  if [ "$$(id -u)" -eq 0 ]; then apt=apt-get; else apt="sudo apt-get"; fi; \
	  echo "make run: printing through the print server (LPT1:) is not built in;" \
	    "$$apt install libcups2-dev adds it, then make run again"; \
	fi; exit $$status

# After ctest's own summary, the tests that were skipped and the reason each gave.
test:
	@tools/need-packages $(TEST_PACKAGES) -- $(WANTED_PACKAGES)
	@$(CMAKE) -S . -B $(BUILD) $(CONFIG) -DBUILD_TESTING=ON -DVELDORAX_WERROR=ON
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	@rm -f $(BUILD)/ctest-junit.xml; status=0; \
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) \
	  --test-output-size-passed 65536 --output-junit ctest-junit.xml || status=$$?; \
	tools/skipped-tests $(BUILD)/ctest-junit.xml; exit $$status

# Each planted fault of tools/mutants.tsv, built in a scratch copy and put to the whole of
# `make test`'s tests; fails when one of them survives. With SEED (and SAMPLE, 40 without
# one), SAMPLE faults planted mechanically at sites the seed picks instead; fails on a
# survivor that tools/mutants-survivors.tsv does not mark equivalent.
mutants:
	@tools/need-packages $(TEST_PACKAGES) $(if $(SEED),python3) -- $(WANTED_PACKAGES)
	tools/mutants $(if $(SEED),--seed $(SEED) --sample $(or $(SAMPLE),40))

bench:
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELDORAX_BENCH=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build build-bench -j $(JOBS)
	bench/run_benchmarks.sh build-bench

fuzz:
	fuzz/run_fuzzers.sh

# The program stripped, its page and the sample log; `make uninstall` removes the files the
# last install listed in its manifest.
install: program
	DESTDIR=$(DESTDIR) $(CMAKE) --install $(BUILD) --strip

uninstall:
	@test -f $(BUILD)/install_manifest.txt || \
	  { echo "make uninstall: nothing installed from $(BUILD)/" >&2; exit 1; }
	xargs -d '\n' rm -f -- < $(BUILD)/install_manifest.txt

# dpkg-buildpackage with debian/: the .deb, its -dbgsym, the .buildinfo and the .changes land
# in $(DEBS)/ instead of the parent folder. DEB_BUILD_OPTIONS=nocheck leaves the tests out.
# The build dependencies are those of debian/control.
package:
	@tools/need-packages --build-depends . $(if $(NOCHECK),nocheck)
	mkdir -p $(DEBS)
	name=$(DEBS)/veldorax_$$(dpkg-parsechangelog -S Version)_$$(dpkg-architecture -qDEB_HOST_ARCH) && \
	VELDORAX_DEBS=$(CURDIR)/$(DEBS) dpkg-buildpackage -b -us -uc $(if $(NOCHECK),-Pnocheck) \
	  --buildinfo-option=-u$(DEBS) --buildinfo-file=$$name.buildinfo \
	  --changes-option=-u$(DEBS) --changes-file=$$name.changes
	@ls $(DEBS)/*.deb

clean:
	rm -rf $(BUILD) build-bench build-asan build-tsan build-clang build-fuzz build-nosse build-nocups \
	  $(DEBS)
