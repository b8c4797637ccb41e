// The preset's text: written field by field (so that it reads as documented),
// read with nlohmann/json and checked key by key.
#include "PresetFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "SettingsJson.h"
#include "TextFile.h"

namespace {
// The top-level key that marks a text as a preset and holds its version; SettingsFromJson is
// passed it as an extra allowed key, since it is not a settings member.
constexpr const char *VersionKey = "eqplayer-preset";
} // namespace

std::string PresetText(const StageSettings &settings) {
    std::string text = "{\n  \"";
    text += VersionKey;
    text += "\": " + std::to_string(PresetVersion) + ",\n";
    // SettingsMembersText ends without a newline or comma after "pitch-hz", so the closing brace
    // line below finishes the object.
    text += SettingsMembersText(settings, "  ");
    text += "\n}\n";
    return text;
}

bool ParsePresetText(const std::string &text, StageSettings &settings, std::string &error) {
    nlohmann::json doc;
    if (!ParseJsonText(text, doc, error)) {
        error = "not a preset: " + error;
        return false;
    }
    if (!doc.is_object() || !doc.contains(VersionKey)) {
        error = "not a preset (no \"eqplayer-preset\" version)";
        return false;
    }
    const nlohmann::json &version = doc[VersionKey];
    // Only a JSON integer counts: 1.0 or "1" is refused here, as is 0.
    if (!version.is_number_integer() || version.get<int64_t>() < 1) {
        error = "not a preset (its version is not a number from 1 on)";
        return false;
    }
    // Older versions are read with the present rules; only a newer one is refused.
    if (version.get<int64_t>() > PresetVersion) {
        error = "a preset of version " + version.dump() + ", newer than this program reads (" +
                std::to_string(PresetVersion) + ")";
        return false;
    }
    // Filled in a local so the caller's settings stay as they were on any refusal.
    StageSettings read;
    if (!SettingsFromJson(doc, read, error, {VersionKey}))
        return false;
    settings = read;
    return true;
}

bool ReadPresetFile(const std::string &path, StageSettings &settings, std::string &error) {
    std::string text;
    // Either step's error gets the path in front; ParsePresetText's own error carries none.
    if (!ReadTextFile(path, text, error) || !ParsePresetText(text, settings, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool WritePresetFile(const std::string &path, const StageSettings &settings, std::string &error) {
    // Checked before anything is written, so a file is never made from settings that reading would
    // refuse.
    const std::string problem = SettingsProblem(settings);
    if (!problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    if (!WriteTextFile(path, PresetText(settings), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string DefaultPresetFolder() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored; with HOME unset too, the folder becomes
    // "/.config/eqplayer/presets".
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char *home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/eqplayer/presets";
}
