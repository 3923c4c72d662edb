# Entry points for people and CI. Each target installs the Debian packages it needs when run
# as root, and otherwise prints the apt-get line to run and stops.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libsndfile1-dev libcli11-dev libfftw3-dev clang-format espeak-ng sox \
            lv2-dev liblilv-dev lilv-utils sordi lv2file
JOBS ?= $(shell nproc)
# The tracked sources in a checkout; every source under the tree when unpacked from an archive.
FORMAT_FILES = $(shell if git -C '$(CURDIR)' rev-parse --is-inside-work-tree >/dev/null 2>&1; \
                 then git -C '$(CURDIR)' ls-files '*.cpp' '*.h'; \
                 else find src tests tools bench -name '*.cpp' -o -name '*.h' 2>/dev/null | sort; fi)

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

test: build format-check
	ctest --preset release -j $(JOBS)
	$(MAKE) --no-print-directory tsan

demo: build
	./build/bin/ddxhost demo --out out

bench: build
	@for b in build/bin/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

clean:
	rm -rf build build-tsan out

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
