# The main menu's effects, made at build time like the match's (cmake/Sounds.cmake, included
# first: its quorlani_clip and synthesiser settings are used here):
#   sfx/button, sfx/coins, sfx/spinwheel, sfx/tada, sfx/ticket1 … sfx/ticket3
#   music/menu   the menu's music: 16 s that loop, a plucked arpeggio over a soft bass
#                (C, A minor, F, G twice, the second time higher), each note ending before the
#                next, so the loop has no seam
if(NOT COMMAND quorlani_clip)
  return()  # Sounds.cmake found no tools
endif()

set(QUORLANI_SOUND_FILES "")
set(QUORLANI_SOUNDS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})  # these clips follow this file
quorlani_clip(sfx/button 300 "${QUORLANI_SYNTH} synth 0.05 sine 1400 fade 0 0.05 0.04 vol 0.35")
quorlani_clip(sfx/coins 301 "${QUORLANI_SYNTH} synth 0.45 pluck 1568 pluck 2093 remix - fade 0 0.45 0.35 vol 0.7")
quorlani_clip(sfx/spinwheel 302 "${QUORLANI_SYNTH} synth 4 pinknoise lowpass 900 tremolo 14 95 fade 0.05 4 0.6 vol 0.6")
quorlani_clip(sfx/tada 303 "${QUORLANI_SYNTH} synth 1.4 pluck 523.25 pluck 659.25 pluck 783.99 remix - fade 0 1.4 1 vol 0.8")
quorlani_clip(sfx/ticket1 304 "${QUORLANI_SYNTH} synth 0.18 sine 660 fade 0 0.18 0.12 vol 0.5")
quorlani_clip(sfx/ticket2 305 "${QUORLANI_SYNTH} synth 0.18 sine 784 fade 0 0.18 0.12 vol 0.5")
quorlani_clip(sfx/ticket3 306 "${QUORLANI_SYNTH} synth 0.18 sine 988 fade 0 0.18 0.12 vol 0.5")

# The tune: eighth notes of 0.25 s, in semitones from A4 (sox's %n); one chord (bar) a line.
set(QUORLANI_MENU_MELODY
  3 7 10 7 15 10 7 10
  0 3 7 3 12 7 3 7
  -4 0 3 0 8 3 0 3
  -2 2 5 2 10 5 2 5
  7 10 15 10 7 5 3 5
  7 12 15 12 7 3 0 3
  8 12 15 12 8 3 0 3
  5 10 14 10 5 2 -2 2)
set(QUORLANI_MENU_BASS -21 -24 -28 -26 -21 -24 -28 -26)  # C3 A2 F2 G2, a bar each
set(melody "")
foreach(n IN LISTS QUORLANI_MENU_MELODY)
  string(APPEND melody " synth 0.25 pluck %${n} fade 0.004 0.25 0.22 :")
endforeach()
set(bass "")
foreach(n IN LISTS QUORLANI_MENU_BASS)
  string(APPEND bass " synth 2 triangle %${n} fade 0.04 2 1.2 :")
endforeach()
string(REGEX REPLACE " :$" "" melody "${melody}")
string(REGEX REPLACE " :$" "" bass "${bass}")
quorlani_clip(music/menu 307
  "${QUORLANI_SOX} -R -V1 -m -v 0.5 '|${QUORLANI_SYNTH}${melody}' -v 0.3 '|${QUORLANI_SYNTH}${bass}' -t wav -")

add_custom_target(quorlani_menu_sounds ALL DEPENDS ${QUORLANI_SOUND_FILES})
if(TARGET quorlani_client)
  add_dependencies(quorlani_client quorlani_menu_sounds)
endif()
