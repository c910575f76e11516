# The two commands of the README, and a few helpers.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps demo clean

run: build
	scripts/run-app $(BUILD)/quillmate

test: build
	scripts/run-tests $(BUILD)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps

clean:
	rm -rf $(BUILD)

# Optional: Quillmate against a throwaway local WordPress, with a private profile.
demo: build
	scripts/demo $(BUILD)/quillmate
