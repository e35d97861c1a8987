#pragma once
#include <functional>
#include <string_view>

#include "platform/Runtime.hpp"

namespace quorlani {

// Registers the app's scenes ("MainMenu", "Game", "Kelvado", "Mapscene") on a device.
void RegisterScenes(Device& device);
// Starts the app on a device: registers the scenes and opens the main menu on the next frame.
void StartApp(Device& device);

namespace scenes {
// Small builders the layouts share. They take views: a layout's many literal names and texts then
// make no strings of their own at each call (less code in the layouts, which run once at start).
Element* Panel(Element* parent, std::string_view name, std::string_view style = "panel");
Element* Label(Element* parent, std::string_view name, std::string_view text, std::string_view style = "");
Element* Button(Element* parent, std::string_view name, std::string_view text, std::string_view style = "");
// Runs `action` when the phone's back key is pressed while `owner` is shown.
void OnBackKey(Element* owner, std::function<void()> action);
void BuildMainMenu(Device& device);
void BuildGame(Device& device);
void BuildKelvado(Device& device);
void BuildMapscene(Device& device);
}  // namespace scenes

}  // namespace quorlani
