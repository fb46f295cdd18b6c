// The rules of a conversion as the settings record holds them, turned into the engine's options
// and the check's rules.
#pragma once

#include "engine.h"
#include "settings.h"
#include "verify.h"

// The rule words a conversion goes by: the settings' own, with every rule that keeps the sound
// switched on under the preset (best).
SettingsRecord RulesInForce(const SettingsRecord& settings);

void FillEngineOptions(const SettingsRecord& record, EngineOptions* options);
// The check's rules; karaoke is left false for the caller, who knows what the conversion took
// the file for (KaraokeFile after its filter pass).
VerifyRules VerifyRulesOf(const SettingsRecord& record);
