# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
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

.PHONY: all deps configure build test run clean

all: build

deps:
	./scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	./scripts/run-tests $(BUILD_DIR) $(JOBS)

run: build
	./scripts/run-suite $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
