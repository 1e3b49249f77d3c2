# Front door of the build: make deps | build | test | test-openpegasus | demo | bench | install | clean
BUILD_DIR ?= build
SANITIZE ?= 0
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
PLATFORM ?= 0

# Build progress without the sub-makes' directory chatter.
MAKEFLAGS += --no-print-directory

ifeq ($(SANITIZE),1)
CMAKE_SAN := -DSANITIZE=ON
else
CMAKE_SAN := -DSANITIZE=OFF
endif

.PHONY: deps build test test-openpegasus demo bench clean install

deps:
	@./tools/deps.sh

build:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_SAN) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The providers under the real CIMOM (OpenPegasus, built once into ~/.cache/kalix), driven with wbemcli.
test-openpegasus: deps build
	python3 tests/openpegasus/suite.py --build-dir $(BUILD_DIR)

demo: deps build
	@./tools/demo.sh $(BUILD_DIR)

# PREFIX and DESTDIR as usual; PLATFORM=1 adds the stand-ins for the outside libraries.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --component system
ifeq ($(PLATFORM),1)
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --component platform
endif

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -DSANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DKALIX_BUILD_BENCH=ON -DKALIX_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@if [ -x bench/run.sh ]; then ./bench/run.sh $(BUILD_DIR)-bench; else echo "no benchmarks yet"; fi

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench
