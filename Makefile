# SPDX-License-Identifier: MIT
# Thin wrapper over the CMake presets.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: play check test test-windows windows windows-zip build bench clean format web play-web test-web bench-web

play: build
	./build/play/velmorintas

build:
	scripts/install-deps play
	cmake --preset play
	cmake --build --preset play --parallel $(JOBS)

# The everyday loop: one build, the code's own tests (unit and real-program) run in parallel,
# and the time it all took. The real-program tests spend their time waiting on the game's ticks,
# so twice as many run at once as there are cores.
check:
	@start=$$(date +%s); \
	scripts/install-deps test && \
	cmake --preset test >/dev/null && \
	cmake --build --preset test --parallel $(JOBS) && \
	ctest --preset check --parallel $$(($(JOBS) * 2)); \
	status=$$?; echo "make check: $$(($$(date +%s) - start)) s"; exit $$status

# Every check at least once: the test build runs them all; the clang and libc++ build, the
# compiler and library macOS uses, builds with every warning an error and runs the unit tests;
# the build with AddressSanitizer and UndefinedBehaviorSanitizer runs the unit and real-program
# tests with a short run of the key decoder's fuzzer; then the page, built with Emscripten and
# played in headless Chromium; then the Windows build, its tests run under Wine.
test:
	scripts/install-deps test
	cmake --preset test
	cmake --build --preset test --parallel $(JOBS)
	ctest --preset test --parallel $(JOBS)
	cmake --preset libcxx
	cmake --build --preset libcxx --parallel $(JOBS)
	ctest --preset libcxx --parallel $(JOBS)
	cmake --preset sanitize
	cmake --build --preset sanitize --parallel $(JOBS)
	ctest --preset sanitize --parallel $(JOBS)
	@if command -v apt-get >/dev/null; then $(MAKE) test-web; else \
	  echo "The page is tested on Debian: it is built with Debian's Emscripten and played in its Chromium."; fi
	@if command -v apt-get >/dev/null; then $(MAKE) test-windows; else \
	  echo "The Windows build is tested on Debian: it is made with Debian's MinGW-w64 and run under Wine."; fi

test-windows:
	scripts/install-deps windows
	cmake --preset windows
	cmake --build --preset windows --parallel $(JOBS)
	ctest --preset windows

# The Windows executable, build/windows/velmorintas.exe, cross-compiled with MinGW-w64.
windows:
	scripts/install-deps windows
	cmake --preset windows
	cmake --build --preset windows --parallel $(JOBS) --target velmorintas

# The Windows download, build/windows/velmorintas-VERSION-win64.zip: the game, stripped, with the
# README and the licence.
windows-zip: windows
	cd build/windows && cpack -G ZIP

# The page that plays the game in a browser, build/web/: a static folder for any web host.
web: web/node_modules/.package-lock.json
	scripts/install-deps web
	cmake --preset web
	cmake --build --preset web --parallel $(JOBS)

# xterm.js, as package-lock.json pins it.
web/node_modules/.package-lock.json: web/package.json web/package-lock.json
	scripts/install-deps web
	npm ci --prefix web --no-audit --no-fund

# Serves build/web/ on 127.0.0.1 (PORT=0 takes a free port) with the page's own server, which
# sends each file compressed to a browser that takes it; it prints the address.
PORT ?= 8000
play-web: web
	python3 -u web/serve.py --port $(PORT) build/web

# The page's tests, in headless Chromium.
test-web: web
	ctest --preset web

# Debian's Python, which has Debian's Selenium, whatever python3 comes first on the PATH.
DEBIAN_PYTHON ?= /usr/bin/python3

# The page's figures, in headless Chromium: its section of BENCHMARKS.md.
bench-web: web
	$(DEBIAN_PYTHON) tests/web/page_bench.py --site build/web --write BENCHMARKS.md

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
	clang-format -i main.cpp main.h console/*.h console/*.cpp game/*.h game/*.cpp record/*.h record/*.cpp base/*.h bench/*.h tests/*/*.h tests/*/*.cpp bench/*.cpp

clean:
	rm -rf build
