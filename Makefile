# The whole set-up on a fresh Debian machine: `make demo` builds and runs the main job, `make test`
# builds and runs every test, cross-builds the Windows configuration and runs its tests under wine64.
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
WIN_BUILD ?= build-win
CMAKE_GEN := -G Ninja

.PHONY: all demo test bench deps-build deps-test build test-build test-run win-build win-test clean

all: build

deps-build:
	@tools/install-deps.sh build

deps-test:
	@tools/install-deps.sh test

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

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(WIN_BUILD) recovered
