# Two commands for a fresh machine:
#   make run    install what the build needs (as root; otherwise print the
#               apt-get line), build the program and run it on the bundled
#               sample in a scratch folder
#   make test   install what the tests need (as root; otherwise print the
#               apt-get line), build everything and run every test
BUILD ?= build
ASAN_BUILD ?= build-asan
PACKAGE_BUILD ?= build-package
WIN_BUILD ?= build-win
JOBS ?= $(shell nproc)

# Each build is a preset of CMakePresets.json (cmake --list-presets shows
# them; cmake --preset NAME && cmake --build --preset NAME does without
# make).  Here: $(call configure,PRESET,DIR) sets DIR up as the preset
# does, in DIR instead of the preset's own directory when DIR is changed
# (make BUILD=elsewhere ...).
configure = cmake --preset $(1) -B $(2)

.PHONY: build build-tests run test needs test-fast windows test-windows test-asan test-fuzz bench package clean

# The program only; the tests are built by the test targets.
build:
	@bash packaging/install_needs.sh build
	$(call configure,release,$(BUILD))
	cmake --build $(BUILD) -j$(JOBS) --target zembar

# The suite's Windows tests look for the cross builds where make puts them.
build-tests:
	$(call configure,tests,$(BUILD)) -DZB_WIN_BUILD=$(abspath $(WIN_BUILD)) \
	  -DZB_WIN_TEST_BUILD=$(abspath $(WIN_TEST_BUILD))
	cmake --build $(BUILD) -j$(JOBS)

run: build
	@scratch=$$(mktemp -d /tmp/zembar-run.XXXXXX); \
	cp examples/tweets.txt examples/stopword.txt $$scratch/; \
	cd $$scratch && $(abspath $(BUILD))/zembar tweets.txt; status=$$?; \
	echo; echo "exit status $$status; results in $$scratch:"; ls $$scratch; \
	echo "--- first lines of lotisk.txt"; head -n 5 $$scratch/lotisk.txt; echo; \
	exit $$status

needs:
	bash tests/install_needs.sh

test-fast: build-tests
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-asan:
	$(call configure,asan,$(ASAN_BUILD))
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS) -L engine

# Every fuzz target for FUZZ_TIME seconds (clang, libFuzzer), JOBS of them
# side by side; fails on a crash.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 25
test-fuzz:
	$(call configure,fuzz,$(FUZZ_BUILD))
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_all
	FUZZ_JOBS=$(JOBS) bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME)

test:
	bash tests/install_needs.sh
	$(MAKE) test-windows test-fast test-asan test-fuzz

bench:
	$(call configure,bench,$(BUILD))
	cmake --build $(BUILD) -j$(JOBS)

# The Debian package, in $(PACKAGE_BUILD)/zembar_VERSION_ARCH.deb.
package:
	$(call configure,package,$(PACKAGE_BUILD))
	cmake --build $(PACKAGE_BUILD) -j$(JOBS) --target package

# The Windows program, cross-built: $(WIN_BUILD)/zembar.exe (64-bit, static,
# no DLL beside it) and $(WIN_BUILD)/zembar-windows.zip.  Needs Debian's
# g++-mingw-w64-x86-64-posix, groff-base and python3.
windows:
	$(call configure,windows-cross,$(WIN_BUILD))
	cmake --build $(WIN_BUILD) -j$(JOBS) --target zembar
	bash packaging/windows_zip.sh $(WIN_BUILD)

# The Windows program and the engine's tests built for Windows; the test
# suite then runs them under wine (ctest -L windows).
WIN_TEST_BUILD ?= build-win-tests
test-windows: windows
	$(call configure,windows-cross-tests,$(WIN_TEST_BUILD))
	cmake --build $(WIN_TEST_BUILD) -j$(JOBS) --target windows_tests

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD) $(WIN_BUILD) $(WIN_TEST_BUILD)
