# The whole set-up: `make run` and `make test`; both install what is missing first.
JOBS ?= $(shell nproc)
# Let ccache share compiled objects between checkouts in different folders (CI builds a
# fresh clone elsewhere): paths are hashed relative to the checkout, not absolutely.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# One compiler for every build, so the tests run what `make run` builds (the fuzz targets need
# clang anyway). A build folder configured with another compiler is reconfigured.
CXX_COMPILER ?= clang++-14
CONFIGURE = cmake -DCMAKE_CXX_COMPILER=$(CXX_COMPILER)

.PHONY: deps run test bench fuzz format build-run build-test build-bench clean

deps:
	@bash scripts/install-deps.sh

build-run: deps
	$(CONFIGURE) -S . -B build/run $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_TESTS=OFF
	cmake --build build/run -j $(JOBS)

run: build-run
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "no display found: starting without a visible window (QT_QPA_PLATFORM=offscreen)"; \
	  QT_QPA_PLATFORM=offscreen ./build/run/host/VandrelAI; \
	else ./build/run/host/VandrelAI; fi

build-test: deps
	$(CONFIGURE) -S . -B build/test $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVANDREL_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

# ctest's "qmllint" case runs the QML module's all_qmllint target: a view with a warning fails.
test: build-test
	cd build/test && ctest --output-on-failure --no-tests=error -j $(JOBS)

build-bench: deps
	$(CONFIGURE) -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)

bench: build-bench
	@set -e; for b in build/bench/bench/bench_*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$(basename $$b)"; QT_QPA_PLATFORM=offscreen "$$b"; done

# Each fuzz target runs FUZZ_SECONDS (CI passes a few seconds); any finding fails.
FUZZ_SECONDS ?= 60
build-fuzz: deps
	cmake -DCMAKE_CXX_COMPILER=clang++-14 -S . -B build/fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzz_targets

fuzz: build-fuzz
	bash scripts/run-fuzz.sh build/fuzz/fuzz $(FUZZ_SECONDS)

format: deps
	bash scripts/check-format.sh --fix

clean:
	rm -rf build
