/*
 * Lists, prints or stores settings, depending on how many words were given. RunConfigCommand loads
 * the settings first, because all three work on the shared Settings; storing changes that copy in
 * memory, and SaveSetting then writes the file. A listing walks the table SettingKeys in its
 * order, while a single name is turned into its key by FindSettingKey.
 */
#include "config_command.h"

#include <cstdio>

#include "command_line.h"
#include "platform.h"
#include "setting_keys.h"
#include "settings.h"
#include "translation.h"

namespace {

constexpr int ExitDone = 0;
constexpr int ExitNotWritten = 1;

std::string Value(const SettingKey& key)
{
    char value[SettingsTextSize + 32];
    FormatSettingValue(key, Settings, value, sizeof value);
    return value;
}

// The keys of a group; of the rules, those of one class.
void ListGroup(SettingGroup group, const char* heading,
               RuleClass ruleClass = RuleClass::SoundKeeping)
{
    Print("%s\n", heading);
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        // ruleClass counts for the Rule group alone; for the other groups it is ignored, which is
        // why their callers can leave it at its default.
        if (key.group == group && (group != SettingGroup::Rule || key.ruleClass == ruleClass)) {
            Print("  %-11s %-5s %s\n", key.name, Value(key).c_str(), _(key.meaning));
        }
    }
}

}  // namespace

int RunConfigCommand(const std::vector<std::string>& arguments)
{
    LoadSettings();
    if (arguments.empty()) {
        ListGroup(SettingGroup::Rule,
                  _("Rules that keep the sound (--on, --off, --all and --best switch them):"));
        Print("\n");
        ListGroup(SettingGroup::Rule,
                  _("Rules that remove something on purpose (--on, --off and --all switch them):"),
                  RuleClass::Removing);
        Print("\n");
        ListGroup(SettingGroup::Conversion, _("Conversions:"));
        Print("\n");
        ListGroup(SettingGroup::Window,
                  _("The Windows program's window (no conversion reads these):"));
        return ExitDone;
    }
    const std::string& name = arguments[0];
    const SettingKey* key = FindSettingKey(name.c_str());
    char message[512];
    if (key == nullptr) {
        std::snprintf(message, sizeof message, _("unknown setting '%s' (velkor config lists them)"),
                      name.c_str());
        return UsageError(message);
    }
    if (arguments.size() == 1) {
        Print("%s\n", Value(*key).c_str());
        return ExitDone;
    }
    const char* error = nullptr;
    // On failure error must be set, as it is translated and then used as a printf format with the
    // key's name as its one argument.
    if (!StoreSettingValue(*key, arguments[1].c_str(), &Settings, &error)) {
        std::snprintf(message, sizeof message, _(error), key->name);
        return UsageError(message);
    }
    if (!SaveSetting(*key)) {
        // Zeroed so that the message still has a valid, empty string to print if the path call
        // writes nothing.
        char file[PathBufferSize] = {};
        GetSettingsFilePath(file, sizeof file);
        PrintTo(stderr, "%s: %s: %s\n", ProgramName, file,
                _("the settings file cannot be written"));
        return ExitNotWritten;
    }
    return ExitDone;
}
