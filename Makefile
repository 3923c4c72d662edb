# Entry points for people and CI. Each target installs the Debian packages it needs when run
# as root, and otherwise prints the apt-get line to run and stops.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libsndfile1-dev libcli11-dev libfftw3-dev clang-format espeak-ng sox
JOBS ?= $(shell nproc)
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

# The 32-bit Windows build: mingw-w64 cross compilers, GoogleTest sources to build for the
# target, Wine with its 32-bit part (from the i386 architecture), a virtual X server for
# Wine's windows and ImageMagick for the editor screenshots.
WINDOWS_PACKAGES := gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix googletest wine \
                    wine32:i386 xvfb xauth imagemagick
WINDOWS_OUT := build-win32/tests/windows/output

.PHONY: deps build test demo bench format format-check tsan clean windows windows-deps \
        windows-test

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

format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

format:
	clang-format -i $(FORMAT_FILES)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

test: build format-check
	ctest --preset release -j $(JOBS)
	$(MAKE) --no-print-directory tsan
	$(MAKE) --no-print-directory windows-test

demo: build
	./build/bin/ddxhost demo --out out

bench: build
	@for b in build/bin/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

windows-deps:
	@missing=""; for p in $(WINDOWS_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then \
	    echo "installing:$$missing"; \
	    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run: sudo dpkg --add-architecture i386 && sudo apt-get update" \
	         "&& sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

# build-win32/plugins/<library>.dll
windows: windows-deps
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

# Every test of the Windows build under Wine on one virtual display (the comparisons with
# Linux need the Linux build); the editor screenshots are left in $(WINDOWS_OUT).
windows-test: build windows
	xvfb-run -a -s "-screen 0 1024x768x24" sh -c \
	  'cmake/wine-run --prefix $(CURDIR)/build-win32/wineprefix cmd /c exit >/dev/null && \
	   ctest --preset win32 -j $(JOBS)'
	@for f in $(WINDOWS_OUT)/*.bmp; do convert "$$f" "$${f%.bmp}.png" && echo "screenshot $${f%.bmp}.png"; done

clean:
	rm -rf build build-tsan build-win32 out
