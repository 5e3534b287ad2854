# SPDX-License-Identifier: MIT
# Debian's Python, which has Debian's Selenium and Pillow, whatever python3 comes first on the
# PATH: the page's tests and figures and the README's picture run under it.
find_program(VELMORINTAS_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
