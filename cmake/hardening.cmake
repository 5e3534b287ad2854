# SPDX-License-Identifier: MIT
# Optimised builds are hardened as distributions build their packages: a stack protector and
# fortified C library calls everywhere; on ELF systems also stack clash protection, control-flow
# protection on x86-64, and position-independent executables whose relocations are made
# read-only and bound at start. Each flag is tried first and left out, never failing the build,
# where the compiler or linker lacks it. Debug builds are left alone: fortified calls need
# optimisation, and the sanitizer build is a Debug one.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

# Both take the name of the variable that caches the answer, and add the flag to the optimised
# builds of every target defined from here on.
function(velmorintas_harden_compile flag variable)
  check_cxx_compiler_flag(${flag} ${variable})
  if(${variable})
    add_compile_options("$<${optimised}:${flag}>")
  endif()
endfunction()

function(velmorintas_harden_link flag variable)
  check_linker_flag(CXX ${flag} ${variable})
  if(${variable})
    add_link_options("$<${optimised}:${flag}>")
  endif()
endfunction()

function(velmorintas_harden)
  # WebAssembly runs in the browser's sandbox, whose library has no stack protector.
  if(MSVC OR EMSCRIPTEN)
    return()
  endif()
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

  velmorintas_harden_compile(-fstack-protector-strong VELMORINTAS_HAS_STACK_PROTECTOR)
  # MinGW's stack protector is in libssp, which GCC links in when the link has the flag too.
  if(WIN32 AND VELMORINTAS_HAS_STACK_PROTECTOR)
    add_link_options("$<${optimised}:-fstack-protector-strong>")
  endif()
  # Level 3 where the compiler and C library have it, else 2: level 3 also checks calls whose
  # sizes are known only at run time, where at level 2 the compiler settles all of this game's
  # calls and leaves no checked one. A level must link, which MinGW's do only with libssp.
  # -Werror: a compiler that sets a level itself warns of another, and its own is kept. A
  # sanitizer build goes without, as the checked calls would slip past the sanitizers' own.
  if(NOT VELMORINTAS_SANITIZED)
    foreach(level 3 2)
      set(CMAKE_REQUIRED_FLAGS "-O2 -D_FORTIFY_SOURCE=${level} -Werror")
      check_cxx_source_compiles([[
        #include <cstring>
        int main(int, char** argv) {
          char copy[8];
          std::strcpy(copy, argv[0]);
          return copy[0];
        }]] VELMORINTAS_HAS_FORTIFY_${level})
      if(VELMORINTAS_HAS_FORTIFY_${level})
        add_compile_definitions("$<${optimised}:_FORTIFY_SOURCE=${level}>")
        break()
      endif()
    endforeach()
  endif()

  # The rest is for ELF systems. Windows probes every page of a large stack frame itself (and
  # MinGW's GCC 12 fails on -fstack-clash-protection in such frames), and its control-flow
  # protection is not x86's marking.
  if(WIN32)
    return()
  endif()
  velmorintas_harden_compile(-fstack-clash-protection VELMORINTAS_HAS_STACK_CLASH)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    velmorintas_harden_compile(-fcf-protection VELMORINTAS_HAS_CF_PROTECTION)
  endif()

  # Shared libraries keep CMake's -fPIC; only executables are linked as PIE.
  set(type "$<TARGET_PROPERTY:TYPE>")
  set(shared "$<OR:$<STREQUAL:${type},SHARED_LIBRARY>,$<STREQUAL:${type},MODULE_LIBRARY>>")
  check_cxx_compiler_flag(-fPIE VELMORINTAS_HAS_PIE_CODE)
  check_linker_flag(CXX -pie VELMORINTAS_HAS_PIE_LINK)
  if(VELMORINTAS_HAS_PIE_CODE AND VELMORINTAS_HAS_PIE_LINK)
    add_compile_options("$<$<AND:${optimised},$<NOT:${shared}>>:-fPIE>")
    add_link_options("$<$<AND:${optimised},$<STREQUAL:${type},EXECUTABLE>>:-pie>")
  endif()
  velmorintas_harden_link(-Wl,-z,relro,-z,now VELMORINTAS_HAS_RELRO_NOW)
endfunction()
