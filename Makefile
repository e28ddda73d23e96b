# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# The tests run one job more than the cores: many cases wait (for a program
# they started, for frames of the window program, for a loopback service) and
# leave their core partly idle, and a further case below their priority takes
# that time. On two cores the whole suite took 539 s instead of 595 s.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
CMAKE_ARGS ?=

# One compiler cache for every clone on this machine: paths are made relative
# to the source root so a fresh clone hits the cache of the previous one.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_MAXSIZE ?= 20G
# Objects built with a precompiled header are cached only when its time stamps
# (new in every clone) and __DATE__/__TIME__ may be ignored; the build's
# compiler launcher sets the same, for builds started without make.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

# `make fuzz`: the mutation runs of the readers (ctest label "fuzz") built with
# AddressSanitizer and UndefinedBehaviorSanitizer in their own folder, with
# FUZZ_SCALE times the budget that `make test` gives them. Their seeds are the
# real files of the shared folder beside the clone, found as `make test` finds
# it; without it, or with a campaign skipped, `make fuzz` fails.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SCALE ?= 20
FUZZ_SECONDS ?= 60

.PHONY: all deps bench-deps configure build test run clean fuzz selftest selftest-all trianor-long

all: build

deps:
	./scripts/install-deps

# The benchmarks' own reference data (build with -DLUMETRA_BENCH=ON).
bench-deps:
	./scripts/install-deps --bench

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	./scripts/run-tests $(BUILD_DIR) $(TEST_JOBS)

# `make selftest`: only the scripted scenarios of the development build
# "LumetraDev" (ctest label "selftest"), each on a virtual display.
selftest: build
	cd $(BUILD_DIR) && xvfb-run -a -s "-screen 0 1920x1080x24" ctest -L selftest --output-on-failure

# `make selftest-all`: the same with the long scenarios too (those that run for
# a minute or more, which `make test` and `make selftest` skip).
selftest-all: build
	cd $(BUILD_DIR) && LUMETRA_SELFTEST_LONG=1 LUMETRA_SERVICE_URL= xvfb-run -a -s "-screen 0 1920x1080x24" \
	  ctest -L selftest --output-on-failure --timeout 3600

# `make trianor-long`: the triangulation's long runs on rendered surveys (a
# minute or more each), which `make test` skips.
trianor-long: configure
	cmake --build $(BUILD_DIR) --target trianor_tests -j $(JOBS)
	cd $(BUILD_DIR) && LUMETRA_TRIANOR_LONG=1 ctest -R '^ThreeStripSurvey\.' --output-on-failure --timeout 1800

run: build
	./scripts/run-suite $(BUILD_DIR)

fuzz: deps
	@./scripts/run-fuzz --where $(FUZZ_BUILD_DIR) >/dev/null
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DLUMETRA_SANITIZE=ON \
	  -DLUMETRA_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD_DIR) --target reader_fuzz_tests cadio_fuzz_tests -j $(JOBS)
	LUMETRA_FUZZ_SCALE=$(FUZZ_SCALE) LUMETRA_FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/run-fuzz $(FUZZ_BUILD_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
