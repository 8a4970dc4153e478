# Two commands for a fresh machine:
#   make run    build the program and run it on the bundled sample in a scratch folder
#   make test   build everything and run every test (also the engine tests under sanitizers)
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: build run test test-fast test-asan test-fuzz bench clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

run: build
	@scratch=$$(mktemp -d /tmp/zembar-run.XXXXXX); \
	cp examples/tweets.txt examples/stopword.txt $$scratch/; \
	cd $$scratch && printf '\ntweets\n' | $(CURDIR)/$(BUILD)/zembar; status=$$?; \
	echo; echo "exit status $$status; results in $$scratch:"; ls $$scratch; \
	echo "--- first lines of lotisk.txt"; head -n 5 $$scratch/lotisk.txt; echo; \
	exit $$status

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZB_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS) -L engine

# Every fuzz target for FUZZ_TIME seconds (clang, libFuzzer); fails on a crash.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 25
test-fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_FUZZ=ON -DZB_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_all
	bash tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME)

test: test-fast test-asan test-fuzz

bench:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZB_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
