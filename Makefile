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

demo: build
	./build/bin/ddxhost demo --out out

bench: build
	@for b in build/bin/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

clean:
	rm -rf build build-tsan build-asan build-fuzz out

# The speed comparison with the LV2 peer plug-ins: our libraries through their exports and the
# peers through lilv, in one process on one pinned core (bench/peers). lilv is needed to build
# it; the peers are installed when run as root, and any peer still missing is reported and
# skipped. Options for the program go in PEER_ARGS, e.g. PEER_ARGS="--rounds 41 --core 3".
PEER_BUILD_PACKAGES := pkg-config liblilv-dev lv2-dev libfftw3-dev
PEER_PLUGIN_PACKAGES := guitarix-lv2 calf-plugins lsp-plugins-lv2 x42-plugins swh-lv2
PEER_ARGS ?=

.PHONY: bench-peers
bench-peers:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PEER_BUILD_PACKAGES)"
	-@$(MAKE) --no-print-directory deps PACKAGES="$(PEER_PLUGIN_PACKAGES)"
	@$(MAKE) --no-print-directory build
	@test -x build/bin/peer_comparison || \
	  { echo "build/bin/peer_comparison was not built: lilv-0 was not found"; exit 1; }
	./build/bin/peer_comparison $(PEER_ARGS)
