# The match's sounds, made at build time from Debian's espeak-ng, sox and opus-tools:
#   numbers/1.opus … numbers/90.opus   the caller's voice, one clip a number
#   prizes/0.opus … prizes/12.opus     the prize announcements, in the kinds' canonical order
#   sfx/bogey.opus, sfx/scratch.opus    a false claim; marking a number
# into QUORLANI_SOUNDS_DIR (default: the browser client's sounds/ folder). Each clip has its own
# Ogg serial number, so a rebuild gives the same bytes.
if(NOT DEFINED QUORLANI_SOUNDS_DIR)
  set(QUORLANI_SOUNDS_DIR ${CMAKE_BINARY_DIR}/client/sounds)
endif()

find_program(QUORLANI_ESPEAK espeak-ng)
find_program(QUORLANI_OPUSENC opusenc)
find_program(QUORLANI_SOX sox)
if(NOT QUORLANI_ESPEAK OR NOT QUORLANI_OPUSENC OR NOT QUORLANI_SOX)
  message(WARNING "espeak-ng, sox or opusenc missing: the match plays without sounds (scripts/install-deps.sh)")
  return()
endif()

set(QUORLANI_VOICE "-v en -s 150")
set(QUORLANI_ENCODE "${QUORLANI_OPUSENC} --quiet --bitrate 24")
set(QUORLANI_SOUNDS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
set(QUORLANI_SOUND_FILES "")

# One clip: `pipeline` writes a WAV to its standard output.
function(quorlani_clip name serial pipeline)
  set(out ${QUORLANI_SOUNDS_DIR}/${name}.opus)
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh -c "${pipeline} | ${QUORLANI_ENCODE} --serial ${serial} - '${out}'"
    DEPENDS ${QUORLANI_SOUNDS_SCRIPT}
    COMMENT "Sound ${name}"
    VERBATIM)
  set(QUORLANI_SOUND_FILES ${QUORLANI_SOUND_FILES} ${out} PARENT_SCOPE)
endfunction()

foreach(n RANGE 1 90)
  quorlani_clip(numbers/${n} ${n} "${QUORLANI_ESPEAK} ${QUORLANI_VOICE} --stdout '${n}'")
endforeach()

set(QUORLANI_PRIZE_WORDS
  "Early five" "Early seven" "Temperature" "Four corners" "Bamboo" "I love you" "Top line"
  "Middle line" "Bottom line" "Breakfast" "Lunch" "Dinner" "Full house")
set(k 0)
foreach(words IN LISTS QUORLANI_PRIZE_WORDS)
  math(EXPR serial "100 + ${k}")
  quorlani_clip(prizes/${k} ${serial} "${QUORLANI_ESPEAK} ${QUORLANI_VOICE} --stdout '${words}!'")
  math(EXPR k "${k} + 1")
endforeach()

# Effects: sox in repeatable mode, so the noise is the same on every build.
set(QUORLANI_SYNTH "${QUORLANI_SOX} -R -V1 -n -r 48000 -c 1 -b 16 -t wav -")
quorlani_clip(sfx/bogey 200 "${QUORLANI_SYNTH} synth 0.55 square 330-110 vol 0.3 fade 0.01 0.55 0.2")
quorlani_clip(sfx/scratch 201 "${QUORLANI_SYNTH} synth 0.14 brownnoise highpass 1200 fade 0.005 0.14 0.08 vol 0.7")

add_custom_target(quorlani_sounds ALL DEPENDS ${QUORLANI_SOUND_FILES})
# The client's staging lists the clips it finds; make them first.
if(TARGET quorlani_client)
  add_dependencies(quorlani_client quorlani_sounds)
endif()
