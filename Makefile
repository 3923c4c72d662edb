# Entry points for people and CI. Each target installs the Debian packages it needs when run
# as root, and otherwise prints the apt-get line to run and stops. The lists hold one package
# a line.
#
# What `make demo` needs: the compilers and what ddxhost and the LV2 bundles build against.
DEMO_PACKAGES := \
  cmake \
  ninja-build \
  g++ \
  pkg-config \
  libsndfile1-dev \
  libcli11-dev \
  lv2-dev \
  libjack-jackd2-dev
# What the tests, benchmarks and sanitizer runs add.
TEST_PACKAGES := \
  libgtest-dev \
  libgmock-dev \
  libbenchmark-dev \
  libfftw3-dev \
  clang-format \
  espeak-ng \
  sox \
  liblilv-dev \
  lilv-utils \
  sordi \
  lv2file \
  clang \
  libclang-rt-14-dev \
  jackd2
PACKAGES := $(DEMO_PACKAGES) $(TEST_PACKAGES)
# The Debian package: dpkg-shlibdeps works out its dependencies, lintian checks it, lilv-utils
# lists its LV2 plug-ins.
PACKAGE_PACKAGES := \
  dpkg-dev \
  file \
  lintian \
  lilv-utils
# The help pages' check: a browser (Node.js and npm are installed from Debian when missing).
HELP_CHECK_PACKAGES := \
  chromium
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs in `make fuzz`, and in the short run of `make test`.
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 5
SOAK_SECONDS ?= 3600
# The tracked sources in a checkout; every source under the tree when unpacked from an archive.
FORMAT_FILES = $(shell if git -C '$(CURDIR)' rev-parse --is-inside-work-tree >/dev/null 2>&1; \
                 then git -C '$(CURDIR)' ls-files '*.cpp' '*.h'; \
                 else find src tests tools bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | sort; fi)

# The 32-bit Windows build: mingw-w64 cross compilers (windres among them, for the version
# resource), GoogleTest sources to build for the target, Wine with its 32-bit part (from the
# i386 architecture), a virtual X server for Wine's windows and ImageMagick for the editor
# screenshots.
WINDOWS_PACKAGES := \
  gcc-mingw-w64-i686-posix \
  g++-mingw-w64-i686-posix \
  binutils-mingw-w64-i686 \
  googletest \
  wine \
  wine32:i386 \
  xvfb \
  xauth \
  imagemagick
WINDOWS_OUT := build-win32/tests/windows/output
# The Debian package and the Windows zip, named for the one version set in CMakeLists.txt.
VERSION = $(shell sed -n 's/^project.ddx_effects VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
WINDOWS_ZIP = build-win32/ddx-effects-$(VERSION)-win32.zip
# Where `make test` keeps the full output of each stage.
TEST_LOGS := build/test-logs
STAGE := cmake/test-stage $(TEST_LOGS)

.PHONY: deps build demo-build test test-deps bench format format-check tsan tsan-build asan \
        asan-build fuzz fuzz-build fuzz-merge soak clean windows windows-deps windows-test \
        package package-deps package-test windows-package windows-package-test help-check \
        help-check-deps install-user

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

# Everything: the libraries, ddxhost, the LV2 bundles, the help pages, the tests and the
# benchmarks. Tests and benchmarks are switched on here, since `make demo` may have configured
# the tree without them.
build: deps
	cmake --preset release -DDDX_BUILD_TESTS=ON -DDDX_BUILD_BENCH=ON
	cmake --build --preset release -j $(JOBS)

# Only what the demo and a user need: the libraries, ddxhost, the LV2 bundles and the help
# pages. A fresh tree is configured without tests and benchmarks, so that their packages are
# not needed; a tree that has them keeps them.
demo-build:
	@$(MAKE) --no-print-directory deps PACKAGES="$(DEMO_PACKAGES)"
	@test -f build/CMakeCache.txt || \
	  cmake --preset release -DDDX_BUILD_TESTS=OFF -DDDX_BUILD_BENCH=OFF
	cmake --build --preset release -j $(JOBS) --target ddx_deliverables ddx_lv2_bundles

# ddxhost in ~/.local/bin with its libraries, manual page and help pages under ~/.local, and
# the LV2 bundles in ~/.lv2, where LV2 hosts look.
install-user: demo-build
	cmake --install build --prefix "$(HOME)/.local" --component runtime --strip
	cmake --install build --prefix "$(HOME)/.lv2" --component lv2-user --strip

# clang-format reads stdin when it is given no file, so an empty list must not reach it.
format-check:
	@test -n "$(FORMAT_FILES)" || { echo "format-check: no source files found"; exit 1; }
	@clang-format --dry-run --Werror $(FORMAT_FILES) </dev/null

format:
	clang-format -i $(FORMAT_FILES)

tsan-build: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

tsan: tsan-build
	ctest --preset tsan -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang.
asan-build: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

asan: asan-build
	ctest --preset asan -j $(JOBS)

fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS; fails on any finding and prints its reproducer.
fuzz: fuzz-build
	fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Adds what the fuzz runs found interesting to the seed corpus kept in the repository.
fuzz-merge:
	@for t in build-fuzz/bin/fuzz_*; do e=$${t##*/fuzz_}; \
	  $$t -merge=1 -max_len=8192 fuzz/corpus/$$e build-fuzz/fuzz-work/corpus/$$e 2>&1 | tail -n 1; \
	done

# An hour (SOAK_SECONDS) of audio through every effect at settings changed every block.
soak: build
	./build/bin/ddx_soak --seconds $(SOAK_SECONDS)

# Every package any test needs, installed before the first stage.
test-deps:
	@$(MAKE) --no-print-directory deps
	@$(MAKE) --no-print-directory windows-deps
	@$(MAKE) --no-print-directory package-deps
	@$(MAKE) --no-print-directory help-check-deps

# Every test, one stage after another, each stage's output kept in $(TEST_LOGS)/NN-STAGE.log:
# one line per stage, a failed stage's log in full, and the closing count of the whole run.
test:
	@rm -rf $(TEST_LOGS)
	@echo "make test: the output of every stage is kept in $(TEST_LOGS)/"
	@$(STAGE) packages -- $(MAKE) --no-print-directory test-deps
	@$(STAGE) release-build --needs packages -- $(MAKE) --no-print-directory build
	@$(STAGE) format-check --needs packages -- $(MAKE) --no-print-directory format-check
	@$(STAGE) release-suite --needs release-build -- ctest --preset release -j $(JOBS)
	@$(STAGE) tsan-build --needs packages -- $(MAKE) --no-print-directory tsan-build
	@$(STAGE) tsan-suite --needs tsan-build -- ctest --preset tsan -j $(JOBS)
	@$(STAGE) asan-build --needs packages -- $(MAKE) --no-print-directory asan-build
	@$(STAGE) asan-suite --needs asan-build -- ctest --preset asan -j $(JOBS)
	@$(STAGE) fuzz-build --needs packages -- $(MAKE) --no-print-directory fuzz-build
	@$(STAGE) fuzz-run --needs fuzz-build -- \
	  env FUZZ_FRESH=1 fuzz/run_fuzz.sh build-fuzz $(TEST_FUZZ_SECONDS)
	@$(STAGE) help-pages --needs release-build -- $(MAKE) --no-print-directory help-check
	@$(STAGE) debian-package --needs release-build -- $(MAKE) --no-print-directory package-test
	@$(STAGE) windows-build --needs packages -- $(MAKE) --no-print-directory windows
	@$(STAGE) windows-suite --needs windows-build --needs release-build -- \
	  $(MAKE) --no-print-directory windows-test
	@$(STAGE) windows-zip --needs windows-build --needs release-build -- \
	  $(MAKE) --no-print-directory windows-package-test
	@cmake/test-stage --summary $(TEST_LOGS)

demo: demo-build
	./build/bin/ddxhost demo --out out

bench: build
	@for b in build/bin/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

# The Debian package build/ddx-effects_<version>-<revision>_<arch>.deb, built in a tree of its
# own (build-package, prefix /usr) with CPack.
package-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(DEMO_PACKAGES) $(PACKAGE_PACKAGES)"

package: package-deps
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	rm -rf build-package/deb
	cd build-package && cpack -B deb
	mkdir -p build
	cp build-package/deb/*.deb build/

# lintian, then the package unpacked: its ddxhost, its LV2 bundles, its documentation, and its
# renders against those of the tested build.
package-test: package build
	sh tests/packaging/check_deb.sh build/$$(cd build-package/deb && ls *.deb) $(VERSION) \
	  README.md build

# The help pages in headless Chromium with axe-core, and through html-validate. The two npm
# packages are installed, at the versions of the lock file, into build/help-check.
help-check-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(HELP_CHECK_PACKAGES)"
	@command -v npm >/dev/null || $(MAKE) --no-print-directory deps PACKAGES="nodejs npm"
	@mkdir -p build/help-check
	@if ! cmp -s tests/packaging/package-lock.json build/help-check/package-lock.json || \
	    [ ! -d build/help-check/node_modules ]; then \
	  cp tests/packaging/package.json tests/packaging/package-lock.json build/help-check/ && \
	  cd build/help-check && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error; \
	fi

help-check: help-check-deps
	@test -f build/CMakeCache.txt || $(MAKE) --no-print-directory demo-build
	cmake --build --preset release -j $(JOBS) --target ddx_help_pages
	node tests/packaging/check_help_pages.mjs build/help-check/node_modules build/doc/help/*.htm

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

# $(WINDOWS_ZIP): every effect's DLL, without its debugging information, with its help page,
# a readme for Windows users, the licence and the changelog. The help pages come from the
# Linux build.
windows-package: windows
	@test -f build/CMakeCache.txt || $(MAKE) --no-print-directory demo-build
	cmake --build --preset release -j $(JOBS) --target ddx_help_pages
	cmake -DSOURCE_DIR=$(CURDIR) -DPLUGIN_DIR=build-win32/plugins -DHELP_DIR=build/doc/help \
	  -DVERSION=$(VERSION) -DZIP=$(WINDOWS_ZIP) -DSTRIP=i686-w64-mingw32-strip \
	  -P cmake/windows_package.cmake

windows-package-test: windows-package
	sh tests/packaging/check_windows_zip.sh $(CURDIR)/$(WINDOWS_ZIP) $(VERSION) \
	  $(CURDIR)/build/doc/help $(CURDIR) $(CURDIR)/build-win32/bin/ddx_version_info.exe \
	  $(WINEPREFIX_WIN32) $(CURDIR)/build/generated/effects.txt

# Removes what the build made: the build trees, and with them the package, the zip and the
# test logs. out/ stays: it holds what the demo rendered and the presets a user saved.
clean:
	rm -rf build build-tsan build-asan build-fuzz build-win32 build-package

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
