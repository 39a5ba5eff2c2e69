# The whole set-up: `make run` and `make test`; both install what is missing first.
JOBS ?= $(shell nproc)
# Let ccache share compiled objects between checkouts in different folders (CI builds a
# fresh clone elsewhere): paths are hashed relative to the checkout, not absolutely.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The test, fuzz and run builds together outgrow ccache's 5 GB default, which then evicts what
# the next build needs.
export CCACHE_MAXSIZE ?= 10G
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# One compiler for every build, so the tests run what `make run` builds (the fuzz targets need
# clang anyway). A build folder configured with another compiler is reconfigured.
CXX_COMPILER ?= clang++-14
CONFIGURE = cmake -DCMAKE_CXX_COMPILER=$(CXX_COMPILER)

# The server settings (see README.md). Given any of them, `make run` builds against those servers;
# given none, it builds a development program pointed at the local stand-in services and runs
# them beside it.
SERVER_SETTINGS := VANDREL_HUB_URL VANDREL_PRAXEN_HUB_URL VANDREL_IM_BASE_URL VANDREL_IM_DOCUMENT_DOMAINS \
  VANDREL_IM_VOD_PLAYBACK_DOMAIN VANDREL_VOD_SIGNATURE_HOST VANDREL_VOD_SIGNATURE_URL \
  VANDREL_VOD_SIGNATURE_API_KEY VANDREL_VOD_API_BASE_URL VANDREL_VOD_COS_DOMAIN \
  VANDREL_DOC_SERVICE_BASE_URLS VANDREL_PROVIDER VANDREL_APP_REVIEW_MOBILE VANDREL_CONFC_BASE_URL \
  VANDREL_DOVETTA_SERVICE_URL VANDREL_DOVETTA_WHOLESALE_BASE_URL VANDREL_PELLUM_GATEWAY_URL \
  VANDREL_PELLUM_AI_BASE_URL VANDREL_LEGAL_DOCUMENTS_HOST
GIVEN_SETTINGS := $(foreach s,$(SERVER_SETTINGS),$(if $(value $(s)),-D$(s)=$(value $(s))))
# A large account for the memory and scrolling figures: `make standin ROOMS=1000 MESSAGES=10000`.
ROOMS ?=
MESSAGES ?=
# What the user makes under the stand-ins (messages, rooms, assistant conversations, files) is kept
# in build/dev/standin/ from one `make run` to the next, one folder for each account size.
STANDIN_STATE := build/dev/standin/state$(if $(ROOMS),-rooms$(ROOMS))$(if $(MESSAGES),-messages$(MESSAGES))
STANDIN_OPTIONS := --state $(STANDIN_STATE) $(if $(ROOMS),--rooms $(ROOMS)) $(if $(MESSAGES),--messages $(MESSAGES))

.PHONY: deps run test bench fuzz format build-run build-dev build-measure build-test build-bench clean standin

deps:
	@bash scripts/install-deps.sh

build-run: deps
	$(CONFIGURE) -S . -B build/run $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_TESTS=OFF $(GIVEN_SETTINGS)
	cmake --build build/run -j $(JOBS)

# The development program and the stand-ins; only a Debug or a Measure build may point at them.
build-dev: deps
	$(CONFIGURE) -S . -B build/dev $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVANDREL_BUILD_TESTS=OFF -DVANDREL_STANDIN=ON
	cmake --build build/dev -j $(JOBS) --target VandrelAI vandrel_standin

# The program compiled as a Release build is, pointed at the stand-ins, for the signed-in memory
# figures: `dbus-run-session -- python3 bench/startup/bench_signed_in.py --build build/measure`.
build-measure: deps
	$(CONFIGURE) -S . -B build/measure $(GENERATOR) -DCMAKE_BUILD_TYPE=Measure -DVANDREL_BUILD_TESTS=OFF -DVANDREL_STANDIN=ON
	cmake --build build/measure -j $(JOBS) --target VandrelAI vandrel_standin

ifeq ($(strip $(GIVEN_SETTINGS)),)
run: build-dev
	@bash scripts/run-with-standin.sh build/dev $(STANDIN_OPTIONS)
else
run: build-run
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "no display found: starting without a visible window (QT_QPA_PLATFORM=offscreen)"; \
	  QT_QPA_PLATFORM=offscreen ./build/run/host/VandrelAI; \
	else ./build/run/host/VandrelAI; fi
endif

# The stand-ins alone, in the foreground (Ctrl-C stops them), for a program started elsewhere.
standin: build-dev
	./build/dev/dev/standin/vandrel_standin $(STANDIN_OPTIONS)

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
