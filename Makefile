# Thin wrapper: set-up, configure and build with Ninja, then run.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo demo-status clean

all: build

setup:
	@bash scripts/setup-deps.sh

# Configures again (from a fresh cache) whenever CMAKE_FLAGS differ from the ones the folder was
# configured with, so a build folder never goes on with settings the command line no longer asks for.
configure: setup
	@bash scripts/configure.sh $(BUILD) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Prints the sample document on the built-in default printer into out/demo (own root folder),
# decodes it back into PNG pages and summarises.
demo: build
	@bash scripts/demo.sh $(BUILD)

# Prints the sample document on the printer emulator while it reports an empty tray: the job is
# held, `nxprint status` shows why, and the job completes when the tray is filled (out/demo-status).
demo-status: build
	@bash scripts/demo-status.sh $(BUILD)

clean:
	rm -rf $(BUILD)
