// What a settings record's rule keys switch on, for the engine and for the check: each key is
// read through its own on value in the key table.
#include "conversion_rules.h"

#include "setting_keys.h"

namespace {

bool RuleOn(const SettingsRecord& record, const char* name)
{
    const SettingKey* key = FindRuleKey(name);
    return key != nullptr && SettingIsOn(*key, record);
}

// The engine's option word for a rule: 0 on, -1 off.
int16_t EngineWord(const SettingsRecord& record, const char* name)
{
    return RuleOn(record, name) ? 0 : -1;
}

}  // namespace

SettingsRecord RulesInForce(const SettingsRecord& settings)
{
    SettingsRecord rules = settings;
    ApplyBestPreset(&rules);
    return rules;
}

void FillEngineOptions(const SettingsRecord& record, EngineOptions* options)
{
    const TrackOptionRow row = {EngineWord(record, "delcp"),     EngineWord(record, "delkp"),
                                EngineWord(record, "p"),         EngineWord(record, "delmulti"),
                                EngineWord(record, "innoteoff"), EngineWord(record, "delnoteoff")};
    for (TrackOptionRow& entry : options->TrackOptionTable) entry = row;
    // Skipping a MacBinary header is on at -1, copying it (the engine's other value) at 0.
    options->mac = RuleOn(record, "mac") ? -1 : 0;
    options->deltext = EngineWord(record, "deltext");
    options->useuex = EngineWord(record, "useuex");
    options->dellyrics = EngineWord(record, "dellyrics");
    options->rscc = EngineWord(record, "rscc");
    options->releaseMilliseconds = record.release;
}

VerifyRules VerifyRulesOf(const SettingsRecord& record)
{
    return {RuleOn(record, "delcp"),
            RuleOn(record, "delkp"),
            RuleOn(record, "p"),
            RuleOn(record, "delmulti"),
            RuleOn(record, "innoteoff"),
            RuleOn(record, "delnoteoff"),
            RuleOn(record, "deltext"),
            RuleOn(record, "useuex"),
            RuleOn(record, "mac"),
            RuleOn(record, "dellyrics"),
            false,
            record.release};
}
