# The two commands a person needs: `make demo` and `make test`. Each installs
# the Debian packages it needs first, and only those that are missing.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all build demo test deps-build deps-test clean

all: build

deps-build:
	@tools/install-deps.sh build

deps-test:
	@tools/install-deps.sh build test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD)

demo: build
	cd demo && ../$(BUILD)/vimbra show.txt

test: deps-test $(BUILD)/build.ninja
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure --timeout 600

clean:
	rm -rf $(BUILD)
