# The whole set-up on a fresh Debian machine: `make demo` builds and runs the main job, `make test`
# builds and runs every test, cross-builds the Windows configuration and runs its tests under wine64.
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
WIN_BUILD ?= build-win
CMAKE_GEN := -G Ninja

.PHONY: all demo test bench fuzz deps-build deps-test deps-fuzz build test-build test-run win-build win-test clean

all: build

deps-build:
	@tools/install-deps.sh build

deps-test:
	@tools/install-deps.sh test

deps-fuzz:
	@tools/install-deps.sh fuzz

build: deps-build
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DRECOVERY_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

SAMPLE_DISK := $(BUILD)/sample-disk.img
DEMO_LOG := $(BUILD)/demo_session_log.txt

# The bundled sample disk (reproducible: the same bytes on every machine), made once.
$(SAMPLE_DISK): tools/make-sample-disk.sh tools/fixture-files.py | deps-build
	tools/make-sample-disk.sh $(SAMPLE_DISK)

# The main job: recover every file of the sample disk, live and deleted, into ./recovered.
demo: build $(SAMPLE_DISK)
	@echo "== recovery-cli drives $(SAMPLE_DISK)"
	@$(BUILD)/bin/recovery-cli --log $(DEMO_LOG) drives $(SAMPLE_DISK)
	@echo "== recovery-cli ls $(SAMPLE_DISK) Deleted -r (the deleted files it found)"
	@$(BUILD)/bin/recovery-cli --log $(DEMO_LOG) ls $(SAMPLE_DISK) Deleted -r
	@rm -rf recovered
	@echo "== recovery-cli recover $(SAMPLE_DISK) --to recovered"
	@$(BUILD)/bin/recovery-cli --log $(DEMO_LOG) recover $(SAMPLE_DISK) --to recovered
	@echo "== saved into ./recovered:"
	@cd recovered && find . -type f | LC_ALL=C sort | sed 's|^\./|  |'

test-build: deps-test
	cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	      -DRECOVERY_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

test-run: test-build
	cd $(TEST_BUILD) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 300

win-build: deps-test
	cmake -S . -B $(WIN_BUILD) $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_BUILD) -j $(JOBS)
	@x86_64-w64-mingw32-objdump -f $(WIN_BUILD)/bin/recovery-cli.exe | grep -q 'pei-x86-64' \
	    && echo "recovery-cli.exe: PE32+ (pei-x86-64)" \
	    || { echo "recovery-cli.exe is not a PE32+ program" >&2; exit 1; }

# The Windows build under wine64: the core's portable tests (with the FAT images the Linux tests made)
# and recovery-cli.exe beside the Linux recovery-cli on the sample disk.
win-test: win-build test-run
	tools/wine-tests.sh $(WIN_BUILD) $(TEST_BUILD)

test: win-build test-run win-test

bench: deps-build
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DRECOVERY_BUILD_TESTS=OFF -DRECOVERY_BUILD_UI=OFF \
	      -DRECOVERY_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	for b in build-bench/bin/bench_*; do $$b; done

# Fuzzing: every target of fuzz/ built with clang 14 over the instrumented core in a tree of its own,
# seeded from the corpus, the test images, tool-made volumes and data/, then run FUZZ_SECONDS each
# (FUZZ_JOBS at a time). New coverage stays in $(FUZZ_BUILD)/fuzz-corpus, findings are minimised into
# $(FUZZ_BUILD)/fuzz-findings; the table goes to $(FUZZ_BUILD)/fuzz-report.txt.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 120
FUZZ_JOBS ?= 3
FUZZ_CORPUS ?= $(or $(RECOVERY_CORPUS_CACHE),../shared/corpus)

fuzz: deps-fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-g -O1" -DRECOVERY_BUILD_FUZZ=ON -DRECOVERY_BUILD_TESTS=OFF \
	      -DRECOVERY_BUILD_UI=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tools/fuzz-fixtures.sh $(FUZZ_BUILD)/fuzz-fixtures
	rm -rf $(FUZZ_BUILD)/fuzz-seeds
	ASAN_OPTIONS=detect_leaks=0 $(FUZZ_BUILD)/tools/fuzz-seeds $(FUZZ_BUILD)/fuzz-seeds $(FUZZ_BUILD)/fuzz-fixtures \
	      $(FUZZ_CORPUS) $(wildcard $(TEST_BUILD)/test-images) data/lif $(FUZZ_BUILD)/bin/filesigs.db \
	      $(FUZZ_BUILD)/bin/oemconfig.ini
	tools/fuzz-run.py $(FUZZ_BUILD) --seconds $(FUZZ_SECONDS) --jobs $(FUZZ_JOBS)
	@# The full damaged-image sweep through the instrumented recovery-cli of the same tree.
	tools/damage-sweep.py --cli $(FUZZ_BUILD)/bin/recovery-cli --work $(FUZZ_BUILD)/sweep --jobs $(FUZZ_JOBS) \
	      $(addprefix --sample-disk ,$(firstword $(wildcard $(TEST_BUILD)/sweep/sample-disk.img $(SAMPLE_DISK))))

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(WIN_BUILD) recovered
