#pragma once
#include <functional>

#include "platform/Runtime.hpp"

namespace quorlani {

// Registers the app's scenes ("MainMenu", "Game", "Kelvado", "Mapscene") on a device.
void RegisterScenes(Device& device);
// Starts the app on a device: registers the scenes and opens the main menu on the next frame.
void StartApp(Device& device);

namespace scenes {
// Small builders the layouts share.
Element* Panel(Element* parent, const std::string& name, const std::string& style = "panel");
Element* Label(Element* parent, const std::string& name, const std::string& text, const std::string& style = "");
Element* Button(Element* parent, const std::string& name, const std::string& text, const std::string& style = "");
// Runs `action` when the phone's back key is pressed while `owner` is shown.
void OnBackKey(Element* owner, std::function<void()> action);
void BuildMainMenu(Device& device);
void BuildGame(Device& device);
void BuildKelvado(Device& device);
void BuildMapscene(Device& device);
}  // namespace scenes

}  // namespace quorlani
