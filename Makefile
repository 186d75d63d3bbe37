# Thin driver over CMake. `make check` installs what is missing (as root),
# builds and runs every test, then does the same with ASan and UBSan.
JOBS ?= $(shell nproc)
# Tests at once (.ci/run runs twice as many as there are cores).
TEST_JOBS ?= $(JOBS)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
WINDOWS_BUILD ?= build-windows
# install-deps brings ninja, so the generator is fixed (deciding it when the
# Makefile is read would pick another one before the packages are there).
GENERATOR := -G Ninja

.PHONY: all deps configure build check check-plain check-asan check-package check-layers check-portable windows-configure windows check-windows demo fuzz bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)
	scripts/check-test-names $(BUILD)

# With clang, whose unoptimised builds with the sanitizers take half the time
# of gcc's (the plain build is gcc's).
check-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZRK_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(TEST_JOBS)

# The installed tree and the Debian package hold everything and run.
check-package: build
	tests/e2e/check-package $(BUILD)

# The Windows programs, cross-built with mingw-w64, and their ZIP package.
windows-configure: deps
	cmake -S . -B $(WINDOWS_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

windows: windows-configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && cpack -G ZIP

# Their tests under Wine (a fresh Wine prefix and an Xvfb display per run).
check-windows: windows
	JOBS=$(TEST_JOBS) tests/windows/check-windows $(WINDOWS_BUILD)

check: check-layers check-portable check-plain check-asan check-package check-windows

# The layers only call down (the include graph), and the portable layers
# compile for Windows: their libraries in the Windows build (mingw-w64),
# which `make windows` goes on from. scripts/check-portable-mingw does the
# same without a Windows build, one source at a time.
check-layers:
	scripts/check-layers

check-portable: windows-configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) \
	  --target zrk_system zrk_lzw zrk_copy zrk_media zrk_bootstrap zrk_platform

# The staged road on the sample media (in the window when there is a display).
# Only the programs and the sample media are built for it, no tests.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target zrk_demo
	demo/run-demo $(BUILD)

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRK_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/run-fuzzers $(FUZZ_BUILD) $${FUZZ_SECONDS:-60}

bench: deps
	cmake -S . -B $(BENCH_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DZRK_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/run-benchmarks $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WINDOWS_BUILD)
