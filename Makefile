# Entry points for people and CI. Each target installs the Debian packages it needs when run
# as root, and otherwise prints the apt-get line to run and stops.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libsndfile1-dev libcli11-dev libfftw3-dev clang-format espeak-ng sox \
            clang libclang-rt-14-dev
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs in `make fuzz`, and in the short run of `make test`.
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 5
SOAK_SECONDS ?= 3600
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

.PHONY: deps build test demo bench format format-check tsan asan fuzz fuzz-merge soak clean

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
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

demo: build
	./build/bin/ddxhost demo --out out

bench: build
	@for b in build/bin/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

clean:
	rm -rf build build-tsan build-asan build-fuzz out
