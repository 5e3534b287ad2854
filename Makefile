# SPDX-License-Identifier: MIT
# What a developer types: each target one CMake preset or one script, after the Debian packages
# that it needs (scripts/install-deps, which installs nothing when they are there).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: play check test \
  test-gcc test-sanitize test-windows windows windows-zip build bench bench-native bench-ssh clean \
  format web play-web \
  test-web bench-web pictures

play: build
	./build/play/velmorintas

build:
	scripts/install-deps play
	cmake --preset play
	cmake --build --preset play --parallel $(JOBS)

# The everyday loop: one build, the code's own tests (unit and real-program) run in parallel,
# and the time it took.
check:
	JOBS=$(JOBS) scripts/stages check

# Every check at least once, in every build: the test build runs them all; the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, made with clang and libc++ (the compiler and
# library macOS uses) with every warning an error, runs the unit and real-program tests with a
# short run of the key decoder's fuzzer; the Windows build runs its tests under Wine; the page,
# built with Emscripten, is played in Chromium, WebKitGTK and Firefox. scripts/stages says in which order, and
# ends with each stage's time and the tests that failed, by name.
test:
	JOBS=$(JOBS) scripts/stages all
# On Debian the formatting check has the page's formatter, which npm installs with xterm.js.
ifneq ($(shell command -v apt-get),)
test: web/node_modules/.package-lock.json
endif

# One stage of make test alone.
test-gcc:
	JOBS=$(JOBS) scripts/stages test
test-sanitize:
	JOBS=$(JOBS) scripts/stages sanitize

# Under Wine: the console in a window of its own beside the programs without one.
test-windows:
	JOBS=$(JOBS) scripts/stages windows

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
	scripts/install-deps npm
	npm ci --prefix web --no-audit --no-fund

# Serves build/web/ on 127.0.0.1 (PORT=0 takes a free port) with the page's own server, which
# sends each file compressed to a browser that takes it; it prints the address. The server needs
# only Python's standard library: any python3 will do.
PORT ?= 8000
play-web: web
	python3 -u web/serve.py --port $(PORT) build/web

# The page's tests, in Chromium, WebKitGTK and Firefox, as many at once as there are cores: each
# has a browser and a server of its own.
test-web: web/node_modules/.package-lock.json
	JOBS=$(JOBS) scripts/stages web

# The page's figures, in Chromium and the same in each engine: its section of BENCHMARKS.md.
# Configured again after the browsers' packages, so that the build finds the browsers.
bench-web: web/node_modules/.package-lock.json
	scripts/install-deps web-test
	$(build_page)
	cmake --build --preset web --target bench_web

# Measures, and puts the figures in their place in BENCHMARKS.md (scripts/splice-benchmarks):
# the native figures, then the game over ssh; each of the two alone with make bench-native and
# make bench-ssh. The page's part is make bench-web's.
bench: bench-native bench-ssh
define build_bench
	scripts/install-deps bench
	cmake --preset bench
	cmake --build --preset bench --parallel $(JOBS)
endef
bench-native:
	$(build_bench)
	./build/bench/bench/bench > build/native-figures.md
	scripts/splice-benchmarks build/native-figures.md
	cat BENCHMARKS.md
bench-ssh:
	$(build_bench)
	mkdir -p build/tmp
	TMPDIR=$(CURDIR)/build/tmp ./build/bench/bench/ssh_bench > build/ssh-figures.md
	scripts/splice-benchmarks build/ssh-figures.md '## Over ssh'
	cat BENCHMARKS.md

# Every C++, Python and JavaScript file formatted, each with its formatter (scripts/format);
# make test checks that they are.
format: web/node_modules/.package-lock.json
	scripts/install-deps format
	scripts/format

# The README's pictures, doc/screenshot.png (with the screen as text, doc/screenshot.txt) and
# doc/game.gif: the built game played in tmux by scripts/screenshot.py, under Debian's Python,
# which has Debian's Pillow (cmake/debian-python.cmake finds it and runs the script).
pictures: build
	scripts/install-deps pictures
	cmake -P cmake/debian-python.cmake -- scripts/screenshot.py build/play/velmorintas \
	  doc/screenshot.png doc/game.gif

clean:
	rm -rf build
