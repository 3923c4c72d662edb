# Entry points for people and CI. Each target installs the Debian packages it needs when run
# as root, and otherwise prints the apt-get line to run and stops.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libsndfile1-dev libcli11-dev libfftw3-dev clang-format espeak-ng sox \
            lv2-dev liblilv-dev lilv-utils sordi lv2file clang libclang-rt-14-dev
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs in `make fuzz`, and in the short run of `make test`.
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 5
SOAK_SECONDS ?= 3600
# The tracked sources in a checkout; every source under the tree when unpacked from an archive.
FORMAT_FILES = $(shell if git -C '$(CURDIR)' rev-parse --is-inside-work-tree >/dev/null 2>&1; \
                 then git -C '$(CURDIR)' ls-files '*.cpp' '*.h'; \
                 else find src tests tools bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | sort; fi)

# The 32-bit Windows build: mingw-w64 cross compilers, GoogleTest sources to build for the
# target, Wine with its 32-bit part (from the i386 architecture), a virtual X server for
# Wine's windows and ImageMagick for the editor screenshots.
WINDOWS_PACKAGES := gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix googletest wine \
                    wine32:i386 xvfb xauth imagemagick
WINDOWS_OUT := build-win32/tests/windows/output

.PHONY: deps build test demo bench format format-check tsan asan fuzz fuzz-merge soak clean \
        windows windows-deps windows-test

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# clang-format reads stdin when it is given no file, so an empty list must not reach it.
format-check:
	@test -n "$(FORMAT_FILES)" || { echo "format-check: no source files found"; exit 1; }
	@clang-format --dry-run --Werror $(FORMAT_FILES) </dev/null

format:
	clang-format -i $(FORMAT_FILES)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang.
asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS; fails on any finding and prints its reproducer.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Adds what the fuzz runs found interesting to the seed corpus kept in the repository.
fuzz-merge:
	@for t in build-fuzz/bin/fuzz_*; do e=$${t##*/fuzz_}; \
	  $$t -merge=1 -max_len=8192 fuzz/corpus/$$e build-fuzz/fuzz-work/corpus/$$e 2>&1 | tail -n 1; \
	done

# An hour (SOAK_SECONDS) of audio through every effect at settings changed every block.
soak: build
	./build/bin/ddx_soak --seconds $(SOAK_SECONDS)

test: build format-check
	ctest --preset release -j $(JOBS)
	$(MAKE) --no-print-directory tsan
	$(MAKE) --no-print-directory asan
	FUZZ_FRESH=1 $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)
	$(MAKE) --no-print-directory windows-test

demo: build
	./build/bin/ddxhost demo --out out

bench: build
	@for b in build/bin/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

windows-deps:
	@if ! dpkg --print-foreign-architectures | grep -qx i386; then \
	  if [ "$$(id -u)" -eq 0 ]; then \
	    dpkg --add-architecture i386 && apt-get update -qq; \
	  else \
	    echo "Wine's 32-bit part comes from the i386 architecture; run:" \
	         "sudo dpkg --add-architecture i386 && sudo apt-get update"; exit 1; \
	  fi; \
	fi
	@$(MAKE) --no-print-directory deps PACKAGES="$(WINDOWS_PACKAGES)"

# build-win32/plugins/<library>.dll
windows: windows-deps
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

# Every test of the Windows build under Wine on one virtual display (the comparisons with
# Linux need the Linux build); the editor screenshots are left in $(WINDOWS_OUT). One Wine
# server serves the whole run: one that exits while idle can drop a test starting just then.
# The preset runs a failed test once more, since Wine itself now and then crashes a program
# as it exits after its tests have passed; a fault that shows every time still fails.
WINEPREFIX_WIN32 := $(CURDIR)/build-win32/wineprefix
windows-test: build windows
	mkdir -p $(WINEPREFIX_WIN32)
	WINEPREFIX=$(WINEPREFIX_WIN32) wineserver -k 2>/dev/null || true
	xvfb-run -a -s "-screen 0 1024x768x24" sh -c \
	  'WINEPREFIX=$(WINEPREFIX_WIN32) wineserver -p && \
	   cmake/wine-run --prefix $(WINEPREFIX_WIN32) cmd /c exit >/dev/null && \
	   ctest --preset win32 -j $(JOBS); status=$$?; \
	   WINEPREFIX=$(WINEPREFIX_WIN32) wineserver -k; exit $$status'
	@for f in $(WINDOWS_OUT)/*.bmp; do convert "$$f" "$${f%.bmp}.png" && echo "screenshot $${f%.bmp}.png"; done

clean:
	rm -rf build build-tsan build-asan build-fuzz build-win32 out

# The speed comparison with the LV2 peer plug-ins: our libraries through their exports and the
# peers through lilv, in one process on one pinned core (bench/peers). lilv is needed to build
# it; the peers are installed when run as root, and any peer still missing is reported and
# skipped. Speech for the vocal effect is spoken by espeak-ng at run time (left out, and said so,
# where it is missing). Options for the program go in PEER_ARGS, e.g.
# PEER_ARGS="--rounds 41 --core 3".
PEER_BUILD_PACKAGES := pkg-config liblilv-dev lv2-dev libfftw3-dev libsndfile1-dev
PEER_PLUGIN_PACKAGES := guitarix-lv2 calf-plugins lsp-plugins-lv2 x42-plugins swh-lv2 espeak-ng
PEER_ARGS ?=

.PHONY: bench-peers
bench-peers:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PEER_BUILD_PACKAGES)"
	-@$(MAKE) --no-print-directory deps PACKAGES="$(PEER_PLUGIN_PACKAGES)"
	@$(MAKE) --no-print-directory build
	@test -x build/bin/peer_comparison || \
	  { echo "build/bin/peer_comparison was not built: lilv-0 was not found"; exit 1; }
	./build/bin/peer_comparison $(PEER_ARGS)
