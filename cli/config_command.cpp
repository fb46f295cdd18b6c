#include "config_command.h"

#include <cstdio>

#include "platform.h"
#include "setting_keys.h"
#include "settings.h"

namespace {

constexpr int ExitDone = 0;
constexpr int ExitNotWritten = 1;
constexpr int ExitUsage = 2;

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "velkor: %s\nTry 'velkor --help' for more information.\n",
                 message.c_str());
    return ExitUsage;
}

std::string Value(const SettingKey& key)
{
    char value[SettingsTextSize + 32];
    FormatSettingValue(key, Settings, value, sizeof value);
    return value;
}

void ListGroup(SettingGroup group, const char* heading)
{
    std::printf("%s\n", heading);
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        if (key.group == group) {
            std::printf("  %-11s %-5s %s\n", key.name, Value(key).c_str(), key.meaning);
        }
    }
}

// What was printed must have reached standard output.
int Printed()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "velkor: write error on standard output\n");
        return ExitUsage;
    }
    return ExitDone;
}

int ListSettings()
{
    ListGroup(SettingGroup::Rule, "Rules (--on, --off and --all switch them for one run):");
    ListGroup(SettingGroup::Conversion, "\nConversions:");
    ListGroup(SettingGroup::Window, "\nThe Windows program's window (no conversion reads these):");
    return Printed();
}

}  // namespace

int RunConfigCommand(const std::vector<std::string>& arguments)
{
    if (arguments.size() > 2) {
        return UsageError("config takes at most a KEY and a VALUE");
    }
    LoadSettings();
    if (arguments.empty()) {
        return ListSettings();
    }
    const std::string& name = arguments[0];
    const SettingKey* key = FindSettingKey(name.c_str());
    if (key == nullptr) {
        return UsageError("unknown setting '" + name + "' (velkor config lists them)");
    }
    if (arguments.size() == 1) {
        std::printf("%s\n", Value(*key).c_str());
        return Printed();
    }
    const char* error = nullptr;
    if (!StoreSettingValue(*key, arguments[1].c_str(), &Settings, &error)) {
        char message[256];
        std::snprintf(message, sizeof message, error, key->name);
        return UsageError(message);
    }
    if (!SaveSetting(*key)) {
        char file[OsPathBufferSize] = {};
        GetSettingsFilePath(file, sizeof file);
        std::fprintf(stderr, "velkor: %s: the settings file cannot be written\n", file);
        return ExitNotWritten;
    }
    return ExitDone;
}
