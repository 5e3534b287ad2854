# SPDX-License-Identifier: MIT
# Thin wrapper over the CMake presets.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: play check test test-stages lanes lane-native lane-elsewhere test-packages test-native \
  test-gcc test-sanitize test-windows windows windows-zip build bench clean format web play-web \
  test-web bench-web pictures

play: build
	./build/play/velmorintas

build:
	scripts/install-deps play
	cmake --preset play
	cmake --build --preset play --parallel $(JOBS)

# One stage: its workflow preset (configure, build, test; CMakePresets.json), after the packages
# it needs; $(1) the preset, $(2) how many tests run at once, $(3) install-deps' step. The tests'
# temporary files and tmux's sockets stay in build/tmp. Its time is printed, and kept in build/stage-times.
define stage
	scripts/install-deps $(3)
	@mkdir -p build/tmp; start=$$(date +%s); \
	TMPDIR=$(CURDIR)/build/tmp TMUX_TMPDIR=$(CURDIR)/build/tmp CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) CTEST_PARALLEL_LEVEL=$(2) \
	  cmake --workflow --preset $(1); \
	status=$$?; echo "$(1): $$(($$(date +%s) - start)) s" | tee -a build/stage-times; exit $$status
endef

# The everyday loop: one build, the code's own tests (unit and real-program) run in parallel,
# and the time it all took. The real-program tests spend their time waiting on the game's ticks,
# so twice as many run at once as there are cores.
check:
	$(call stage,check,$$(($(JOBS) * 2)),check)

# Every check at least once: the test build runs them all; the build with AddressSanitizer and
# UndefinedBehaviorSanitizer, made with clang and libc++ (the compiler and library macOS uses)
# with every warning an error, runs the unit and real-program tests with a short run of the key
# decoder's fuzzer; the page, built with Emscripten, is played in headless Chromium; the Windows
# build runs its tests under Wine. A stage that fails does not keep the others from running;
# each stage's time is printed at the end.
#
# The native builds, one after the other, run beside the Windows build and the page's build:
# their tests spend most of their time waiting, on the game's ticks or on Wine, and the other
# lane builds meanwhile; each lane's output is printed when it ends (three lanes, each native
# build in a lane of its own, took as long: two cores are busy all through either way). The
# page's tests come last, alone: a browser loses frames on a machine that is busy compiling. The
# packages come first, one step after another: apt-get installs for one at a time; the steps of
# the tests take in those of the builds they test.
test:
	@mkdir -p build && rm -f build/stage-times; start=$$(date +%s); \
	$(MAKE) --no-print-directory --keep-going test-stages; \
	status=$$?; echo "make test, each stage:"; cat build/stage-times; \
	echo "make test: $$(($$(date +%s) - start)) s in all"; exit $$status

ifneq ($(shell command -v apt-get),)
test-stages: test-packages
	$(MAKE) --no-print-directory --keep-going --jobs=2 --output-sync=recurse lanes; \
	lanes=$$?; $(MAKE) --no-print-directory test-web && exit $$lanes
lanes: lane-native lane-elsewhere
lane-native:
	$(MAKE) --no-print-directory test-gcc; gcc=$$?; \
	$(MAKE) --no-print-directory test-sanitize && exit $$gcc
lane-elsewhere:
	$(MAKE) --no-print-directory test-windows; windows=$$?; \
	$(MAKE) --no-print-directory web && exit $$windows
test-packages:
	scripts/install-deps test
	scripts/install-deps web-test
	scripts/install-deps windows-test
else
test-stages: test-native
	@echo "The page and the Windows build are tested on Debian: they are built with Debian's"
	@echo "Emscripten and MinGW-w64, and played in its Chromium and Wine."
endif

# The real-program tests wait on the game's ticks: as in make check, twice as many run at once
# as there are cores.
test-native: test-gcc test-sanitize
test-gcc:
	$(call stage,test,$$(($(JOBS) * 2)),test)
test-sanitize:
	$(call stage,sanitize,$$(($(JOBS) * 2)),test)

# Under Wine: the console in a window of its own beside the programs without one.
test-windows:
	$(call stage,windows,2,windows-test)

# The Windows executable, build/windows/velmorintas.exe, cross-compiled with MinGW-w64.
windows:
	scripts/install-deps windows
	cmake --preset windows
	cmake --build --preset windows --parallel $(JOBS) --target velmorintas

# The Windows download, build/windows/velmorintas-VERSION-win64.zip: the game, stripped, with the
# README and the licence.
windows-zip: windows
	cd build/windows && cpack -G ZIP

# The page that plays the game in a browser, build/web/: a static folder for any web host. Its
# tests are built too where Chromium is there (make test-web installs it).
define build_page
	cmake --preset web
	cmake --build --preset web --parallel $(JOBS)
endef
web: web/node_modules/.package-lock.json
	scripts/install-deps web
	$(build_page)

# xterm.js, as package-lock.json pins it.
web/node_modules/.package-lock.json: web/package.json web/package-lock.json
	scripts/install-deps web
	npm ci --prefix web --no-audit --no-fund

# Serves build/web/ on 127.0.0.1 (PORT=0 takes a free port) with the page's own server, which
# sends each file compressed to a browser that takes it; it prints the address. The server needs
# only Python's standard library: any python3 will do.
PORT ?= 8000
play-web: web
	python3 -u web/serve.py --port $(PORT) build/web

# The page's tests, in headless Chromium, as many at once as there are cores: each has a
# browser and a server of its own.
test-web: web/node_modules/.package-lock.json
	$(call stage,web,$(JOBS),web-test)

# The page's figures, in headless Chromium: its section of BENCHMARKS.md. Configured again after
# the browser's packages, so that the build finds the browser.
bench-web: web/node_modules/.package-lock.json
	scripts/install-deps web-test
	$(build_page)
	cmake --build --preset web --target bench_web

# Measures, and writes BENCHMARKS.md from what the run printed; the page's section, which
# make bench-web measures, is kept as it was.
PAGE_SECTION = \#\# The page in a browser
bench:
	scripts/install-deps bench
	cmake --preset bench
	cmake --build --preset bench --parallel $(JOBS)
	./build/bench/bench/bench > build/BENCHMARKS.md
	@if grep -qx '$(PAGE_SECTION)' BENCHMARKS.md; then echo >> build/BENCHMARKS.md; \
	  awk '/^## /{keep = ($$0 == "$(PAGE_SECTION)")} keep' BENCHMARKS.md >> build/BENCHMARKS.md; fi
	mv build/BENCHMARKS.md BENCHMARKS.md
	cat BENCHMARKS.md

format:
	scripts/install-deps format
	clang-format -i entry.cpp main.cpp main.h console/*.h console/*.cpp game/*.h game/*.cpp record/*.h record/*.cpp base/*.h bench/*.h tests/*/*.h tests/*/*.cpp bench/*.cpp

# The README's pictures, doc/screenshot.png (with the screen as text, doc/screenshot.txt) and
# doc/game.gif: the built game played in tmux by scripts/screenshot.py, under Debian's Python,
# which has Debian's Pillow (cmake/debian-python.cmake finds it and runs the script).
pictures: build
	scripts/install-deps pictures
	cmake -P cmake/debian-python.cmake -- scripts/screenshot.py build/play/velmorintas \
	  doc/screenshot.png doc/game.gif

clean:
	rm -rf build
