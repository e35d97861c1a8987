# Debian's Emscripten 3.1.6 needs three adjustments to build with CMake on these machines.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# The optimiser runs under /usr/bin/node, which does not search Debian's node modules (acorn).
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs" CACHE STRING "" FORCE)
set(CMAKE_C_LINKER_LAUNCHER   "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs" CACHE STRING "" FORCE)
# Node 20 rejects emcmake's emulator flag, and its fetch() breaks the 3.1.6 loader on file paths.
set(CMAKE_CROSSCOMPILING_EMULATOR "/usr/bin/node;--no-experimental-fetch" CACHE FILEPATH "" FORCE)
