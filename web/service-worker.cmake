# SPDX-License-Identifier: MIT
# Writes the page's service worker from its source: the files it keeps, and a version that is
# a hash of their contents, so that each build with a change is a new service worker.
#   cmake -DSOURCE=service-worker.js -DOUTPUT=... -DFOLDER=<the page's folder> -DFILES=a|b|c -P
string(REPLACE "|" ";" names "${FILES}")
set(sums "")
foreach(name ${names})
  file(SHA256 ${FOLDER}/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
string(SHA256 VERSION "${sums}")
string(SUBSTRING ${VERSION} 0 16 VERSION)
configure_file(${SOURCE} ${OUTPUT} @ONLY)
