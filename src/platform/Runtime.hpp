#pragma once
// Everything a component of the game needs from the runtime.
#include "platform/Audio.hpp"
#include "platform/Behaviour.hpp"
#include "platform/Coroutine.hpp"
#include "platform/Device.hpp"
#include "platform/Element.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/Random.hpp"
