# The match's sounds, made at build time from Debian's espeak-ng, sox, opus-tools and lame:
#   numbers/1 … numbers/90   the caller's voice, one clip a number
#   traditional/1 … /90      the same numbers with their traditional call first (data/CallerRhymes.txt)
#   hindi/1 … hindi/90       the numbers in Hindi (espeak-ng's Hindi voice)
#   prizes/0 … prizes/12     the prize announcements, in the kinds' canonical order
#   sfx/bogey, sfx/scratch   a false claim; marking a number
# into QUORLANI_SOUNDS_DIR, each clip twice: <clip>.opus (small; most browsers) and <clip>.mp3
# (what every phone's browser decodes). Each clip has its own Ogg serial number, and lame writes
# no dates, so a rebuild gives the same bytes.
if(NOT DEFINED QUORLANI_SOUNDS_DIR)
  set(QUORLANI_SOUNDS_DIR ${CMAKE_BINARY_DIR}/sounds)
endif()

find_program(QUORLANI_ESPEAK espeak-ng)
find_program(QUORLANI_OPUSENC opusenc)
find_program(QUORLANI_SOX sox)
find_program(QUORLANI_LAME lame)
if(NOT QUORLANI_ESPEAK OR NOT QUORLANI_OPUSENC OR NOT QUORLANI_SOX OR NOT QUORLANI_LAME)
  message(WARNING "espeak-ng, sox, opusenc or lame missing: the match plays without sounds (scripts/install-deps.sh)")
  return()
endif()

set(QUORLANI_VOICE "-v en -s 150")
set(QUORLANI_ENCODE "${QUORLANI_OPUSENC} --quiet --bitrate 24")
set(QUORLANI_ENCODE_MP3 "${QUORLANI_LAME} --quiet -m m -b 32")
set(QUORLANI_SOUNDS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
set(QUORLANI_SOUND_FILES "")

# One clip, in every format: `pipeline` writes a WAV to its standard output.
function(quorlani_clip name serial pipeline)
  set(out ${QUORLANI_SOUNDS_DIR}/${name})
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}.opus ${out}.mp3
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh -c "${pipeline} > '${out}.wav' && ${QUORLANI_ENCODE} --serial ${serial} '${out}.wav' '${out}.opus' && ${QUORLANI_ENCODE_MP3} '${out}.wav' '${out}.mp3' && rm '${out}.wav'"
    DEPENDS ${QUORLANI_SOUNDS_SCRIPT}
    COMMENT "Sound ${name}"
    VERBATIM)
  set(QUORLANI_SOUND_FILES ${QUORLANI_SOUND_FILES} ${out}.opus ${out}.mp3 PARENT_SCOPE)
endfunction()

foreach(n RANGE 1 90)
  quorlani_clip(numbers/${n} ${n} "${QUORLANI_ESPEAK} ${QUORLANI_VOICE} --stdout '${n}'")
endforeach()

# The other two callers. The calls are read when CMake runs, so an edited line remakes its clip.
set(QUORLANI_RHYMES_FILE ${CMAKE_SOURCE_DIR}/data/CallerRhymes.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORLANI_RHYMES_FILE})
file(STRINGS ${QUORLANI_RHYMES_FILE} QUORLANI_RHYMES ENCODING UTF-8)
list(LENGTH QUORLANI_RHYMES rhymes)
if(NOT rhymes EQUAL 90)
  message(FATAL_ERROR "data/CallerRhymes.txt holds ${rhymes} lines, not one for each of the 90 numbers")
endif()
set(n 1)
foreach(words IN LISTS QUORLANI_RHYMES)
  if(words MATCHES "['\"`$]")
    message(FATAL_ERROR "data/CallerRhymes.txt line ${n}: no quotes or shell characters in a call")
  endif()
  math(EXPR serial "400 + ${n}")
  quorlani_clip(traditional/${n} ${serial} "${QUORLANI_ESPEAK} ${QUORLANI_VOICE} --stdout '${words}. ${n}!'")
  math(EXPR serial "500 + ${n}")
  quorlani_clip(hindi/${n} ${serial} "${QUORLANI_ESPEAK} -v hi -s 140 --stdout '${n}'")
  math(EXPR n "${n} + 1")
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
