# Front door of the build: make deps | build | test | demo | bench | clean
BUILD_DIR ?= build
SANITIZE ?= 0
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

ifeq ($(SANITIZE),1)
CMAKE_SAN := -DSANITIZE=ON
else
CMAKE_SAN := -DSANITIZE=OFF
endif

.PHONY: deps build test demo bench clean

deps:
	@./tools/deps.sh

build:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_SAN) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

demo: deps build
	@./tools/demo.sh $(BUILD_DIR)

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -DSANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DKALIX_BUILD_BENCH=ON -DKALIX_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@if [ -x bench/run.sh ]; then ./bench/run.sh $(BUILD_DIR)-bench; else echo "no benchmarks yet"; fi

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench
