// A StageSettings as the members of a JSON object, shared by the preset file
// and the journal's header: each stage under its key (StageKey) with "on" and
// its parameters, and "pitch-hz".
#pragma once

#include <initializer_list>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "StageSettings.h"

// The members, one stage to a line, each line starting with indent, without
// the braces around them and without a final newline.
std::string SettingsMembersText(const StageSettings &settings, const std::string &indent);

// Reads the members from object, which must hold every one of them and no
// other key than those and alsoAllowed. False with one line in error when a
// member is missing, of the wrong type, out of range or unknown.
bool SettingsFromJson(const nlohmann::json &object, StageSettings &settings, std::string &error,
                      std::initializer_list<const char *> alsoAllowed);

// The same members as a JSON object (compact, in the preset's order).
nlohmann::ordered_json SettingsObject(const StageSettings &settings);

// A number as JSON writes it: the shortest text that reads back to the same
// bits.
std::string JsonNumber(double value);

// Parses text as one JSON value; false with why (line and column) otherwise.
bool ParseJsonText(const std::string &text, nlohmann::json &value, std::string &error);
