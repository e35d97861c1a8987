# Copies the page's files (web/) beside the built program and writes what depends on the build:
# sounds/index.json (the clips shipped, so the game never asks for one that is not there) and
# sw.js (the service worker, with the list of files to keep offline and a version that changes
# whenever any of them does). Run with -DWEB_DIR=... -DCLIENT_DIR=...
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE web_files RELATIVE ${WEB_DIR} ${WEB_DIR}/*)
list(REMOVE_ITEM web_files sw.js)
foreach(f IN LISTS web_files)
  get_filename_component(dir ${CLIENT_DIR}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${WEB_DIR}/${f} ${CLIENT_DIR}/${f} ONLY_IF_DIFFERENT)
endforeach()

# Clips: sounds/<clip>.opus -> "<clip>".
file(MAKE_DIRECTORY ${CLIENT_DIR}/sounds)
file(GLOB_RECURSE clips RELATIVE ${CLIENT_DIR}/sounds ${CLIENT_DIR}/sounds/*.opus)
list(SORT clips)
set(clip_json "")
foreach(c IN LISTS clips)
  string(REGEX REPLACE "\\.opus$" "" c ${c})
  if(clip_json)
    string(APPEND clip_json ",")
  endif()
  string(APPEND clip_json "\"${c}\"")
endforeach()
file(WRITE ${CLIENT_DIR}/sounds/index.json.new "[${clip_json}]\n")
file(COPY_FILE ${CLIENT_DIR}/sounds/index.json.new ${CLIENT_DIR}/sounds/index.json ONLY_IF_DIFFERENT)
file(REMOVE ${CLIENT_DIR}/sounds/index.json.new)

# Kept offline: everything but the sounds (cached when first played) and the worker itself.
file(GLOB_RECURSE served RELATIVE ${CLIENT_DIR} ${CLIENT_DIR}/*)
list(FILTER served EXCLUDE REGEX "^sounds/.+\\.opus$|^sw\\.js$|\\.new$")
list(SORT served)
set(precache "\"./\"")
set(digests "")
foreach(f IN LISTS served)
  file(SHA256 ${CLIENT_DIR}/${f} h)
  string(APPEND digests "${f}:${h}\n")
  if(f STREQUAL "index.html")
    continue()  # served as "./"
  endif()
  string(APPEND precache ",\n  \"${f}\"")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 QUORLANI_BUILD_ID)
set(QUORLANI_PRECACHE "${precache}")
configure_file(${WEB_DIR}/sw.js ${CLIENT_DIR}/sw.js @ONLY)
# The custom command runs again unless its output is newer than what it depends on.
file(TOUCH ${CLIENT_DIR}/sw.js)
