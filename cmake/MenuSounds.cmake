# The main menu's effects, made at build time like the match's (cmake/Sounds.cmake, included
# first: its quorlani_clip and synthesiser settings are used here):
#   sfx/button, sfx/coins, sfx/spinwheel, sfx/tada, sfx/ticket1 … sfx/ticket3
# The menu's music track ("music/menu") is not made yet: the menu plays it when it is there.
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

add_custom_target(quorlani_menu_sounds ALL DEPENDS ${QUORLANI_SOUND_FILES})
if(TARGET quorlani_client)
  add_dependencies(quorlani_client quorlani_menu_sounds)
endif()
