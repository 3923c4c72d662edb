# Entry points for people and CI. Each target installs the Debian packages it needs when run
# as root, and otherwise prints the apt-get line to run and stops.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libsndfile1-dev libcli11-dev libfftw3-dev clang-format espeak-ng sox \
            lv2-dev liblilv-dev lilv-utils sordi lv2file
JOBS ?= $(shell nproc)
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

.PHONY: deps build test demo bench format format-check tsan clean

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

demo: build
	./build/bin/ddxhost demo --out out

bench: build
	@for b in build/bin/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

clean:
	rm -rf build build-tsan out
