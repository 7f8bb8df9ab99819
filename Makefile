# torvexa-prog: the two everyday commands, plus the benchmark.
#   make run    build and start the editor on a virtual pager kept in pager.bin
#   make test   build and run every test (unit, session and end-to-end)
#   make bench  build and run the cable timing, batch and several-cables benchmarks
#   make fuzz   build the fuzz targets with clang and run each FUZZ_SECONDS (60)
#               in FUZZ_JOBS processes (all cores)
#   make install (PREFIX=/usr/local), make package (a Debian package)

BUILD    ?= build
PREFIX   ?= /usr/local
# The required packages of debian-packages (the optional ones are CI's).
PACKAGES := $(shell sed -e 's/\#.*//' -e '/optional/d' debian-packages)
CMAKE_FLAGS ?=

.PHONY: all run test bench fuzz install package deps configure clean

all: configure
	cmake --build $(BUILD)

# Missing Debian packages are installed when we are root; otherwise the one
# apt-get line that installs them is printed and the build stops.
deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing missing packages:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

# Configures once, and again whenever CMAKE_FLAGS differ from the last
# configure's: from a fresh cache, so that a flag left out is gone too.
FLAGS_FILE = $(BUILD)/make-cmake-flags
configure: deps
	@if [ ! -f $(BUILD)/build.ninja ] || [ "$$(cat $(FLAGS_FILE) 2>/dev/null)" != '$(CMAKE_FLAGS)' ]; then \
	  rm -f $(BUILD)/CMakeCache.txt; \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) && \
	  printf '%s' '$(CMAKE_FLAGS)' >$(FLAGS_FILE); \
	fi

run: configure
	cmake --build $(BUILD) --target torvexa-prog
	./$(BUILD)/torvexa-prog --sim pager.bin

# Then the tests that skipped, each with its reason (a missing package, say).
test: all
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc); status=$$?; \
	  bash $(CURDIR)/tests/build/skip_reasons.sh Testing/Temporary/LastTest.log; exit $$status

bench: configure
	cmake --build $(BUILD) --target tvx-bench tvx-bench-batch tvx-bench-cables
	./$(BUILD)/tvx-bench
	./$(BUILD)/tvx-bench-batch
	./$(BUILD)/tvx-bench-cables

# Installs the program, the man page and the README under PREFIX.
install: configure
	cmake --build $(BUILD) --target torvexa-prog compressed-docs
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package (in $(BUILD)), dependencies taken from the shared libraries.
package: configure
	cmake --build $(BUILD) --target torvexa-prog compressed-docs
	cd $(BUILD) && cpack -G DEB

# The fuzz targets, in their own clang build folder; a finding fails.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= $(shell nproc)
fuzz:
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD)
