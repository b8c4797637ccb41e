/*
 * Converts a StageSettings to and from JSON. SettingsObject builds an ordered object, and
 * SettingsMembersText writes the same members as laid-out text, one stage per line.
 * SettingsFromJson checks a parsed object key by key before filling a StageSettings. ParameterKeys
 * drives both the missing-key and unknown-key checks, so a new stage parameter needs its key there
 * and its read below. A read fills a local copy, runs SettingsProblem on it, and only then assigns
 * the caller's settings.
 */
#include "SettingsJson.h"

#include <cerrno>
#include <set>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The keys a stage's object holds besides "on".
std::set<std::string> ParameterKeys(StageId stage) {
    switch (stage) {
    case StageEqualizer:
        return {"mode", "bands", "amplification"};
    case StageDelayEcho:
    case StageReverb:
        return {"delay-ms", "decay"};
    default:
        return {};
    }
}

bool Int32Of(const json &object, const char *key, const std::string &where, int32_t &value,
             std::string &error) {
    // at() throws when the key is absent, so callers check presence first.
    const json &v = object.at(key);
    // Read as int64 and bounded, so 3000000000 is refused rather than wrapped; 2.0 parses as a
    // float and is refused too.
    if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX) {
        error = where + " \"" + key + "\" is not a whole number";
        return false;
    }
    value = static_cast<int32_t>(v.get<int64_t>());
    return true;
}

bool DoubleOf(const json &object, const char *key, const std::string &where, double &value,
              std::string &error) {
    const json &v = object.at(key);
    if (!v.is_number()) {
        error = where + " \"" + key + "\" is not a number";
        return false;
    }
    // Integers pass as well; ranges are left to SettingsProblem.
    value = v.get<double>();
    return true;
}

} // namespace

nlohmann::ordered_json SettingsObject(const StageSettings &s) {
    // ordered_json keeps insertion order: stages in StageId order, then "pitch-hz", the same order
    // SettingsMembersText writes.
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (int i = 0; i < StageCount; ++i) {
        const StageId stage = static_cast<StageId>(i);
        nlohmann::ordered_json st = nlohmann::ordered_json::object();
        st["on"] = s.on[i];
        if (stage == StageEqualizer) {
            st["mode"] = EqualizerModeName(s.equalizerMode);
            st["bands"] = s.bandGains;
            st["amplification"] = s.amplification;
        } else if (stage == StageDelayEcho) {
            st["delay-ms"] = s.adjustableEchoMs;
            st["decay"] = s.adjustableEchoDecay;
        } else if (stage == StageReverb) {
            st["delay-ms"] = s.reverbMs;
            st["decay"] = s.reverbDecay;
        }
        o[StageKey(stage)] = st;
    }
    o["pitch-hz"] = s.pitchHz;
    return o;
}

// Doubles go through the library's own dump, the form the same library parses back when reading.
std::string JsonNumber(double value) { return json(value).dump(); }

bool ParseJsonText(const std::string &text, json &value, std::string &error) {
    try {
        value = json::parse(text);
        return true;
    } catch (const json::exception &e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        std::string what = e.what();
        const size_t at = what.find("at line");
        error = at == std::string::npos ? std::string("damaged JSON")
                                        : "damaged JSON " + what.substr(at);
        return false;
    }
}

std::string SettingsMembersText(const StageSettings &s, const std::string &indent) {
    std::string text;
    for (int i = 0; i < StageCount; ++i) {
        const StageId stage = static_cast<StageId>(i);
        // Every stage line ends in "},\n", the last one included, because "pitch-hz" always
        // follows.
        text += indent + "\"" + StageKey(stage) + "\": {\"on\": " + (s.on[i] ? "true" : "false");
        if (stage == StageEqualizer) {
            text += std::string(", \"mode\": \"") + EqualizerModeName(s.equalizerMode) + "\"";
            text += ", \"bands\": [";
            for (int b = 0; b < BandCount; ++b)
                text += (b ? ", " : "") + std::to_string(s.bandGains[b]);
            text += "], \"amplification\": " + std::to_string(s.amplification);
        } else if (stage == StageDelayEcho) {
            text += ", \"delay-ms\": " + std::to_string(s.adjustableEchoMs) +
                    ", \"decay\": " + JsonNumber(s.adjustableEchoDecay);
        } else if (stage == StageReverb) {
            text += ", \"delay-ms\": " + std::to_string(s.reverbMs) +
                    ", \"decay\": " + JsonNumber(s.reverbDecay);
        }
        text += "},\n";
    }
    text += indent + "\"pitch-hz\": " + std::to_string(s.pitchHz);
    return text;
}

bool SettingsFromJson(const json &object, StageSettings &settings, std::string &error,
                      std::initializer_list<const char *> alsoAllowed) {
    if (!object.is_object()) {
        error = "the settings are not a JSON object";
        return false;
    }
    // alsoAllowed lets a caller's own top-level keys pass; they are not read here.
    std::set<std::string> allowed(alsoAllowed.begin(), alsoAllowed.end());
    allowed.insert("pitch-hz");
    for (int i = 0; i < StageCount; ++i)
        allowed.insert(StageKey(static_cast<StageId>(i)));
    // Unknown keys are checked before missing ones, so a misspelt stage key is reported as
    // unknown.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.count(it.key())) {
            error = "unknown key " + json(it.key()).dump();
            return false;
        }
    // Starts from StageSettings' defaults, which "mode" keeps when it is absent.
    StageSettings s;
    for (int i = 0; i < StageCount; ++i) {
        const StageId stage = static_cast<StageId>(i);
        const std::string key = StageKey(stage);
        if (!object.contains(key)) {
            error = "\"" + key + "\" is missing";
            return false;
        }
        const json &o = object.at(key);
        if (!o.is_object()) {
            error = "\"" + key + "\" is not a JSON object";
            return false;
        }
        std::set<std::string> keys = ParameterKeys(stage);
        keys.insert("on");
        for (const std::string &k : keys)
            if (!o.contains(k) && k != "mode") { // a file without a mode: the specified one
                error = "\"" + key + "\" has no \"" + k + "\"";
                return false;
            }
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!keys.count(it.key())) {
                error = "\"" + key + "\" has an unknown key " + json(it.key()).dump();
                return false;
            }
        if (!o.at("on").is_boolean()) {
            error = "\"" + key + "\" \"on\" is neither true nor false";
            return false;
        }
        s.on[i] = o.at("on").get<bool>();
        const std::string where = "\"" + key + "\"";
        if (stage == StageEqualizer) {
            const json &bands = o.at("bands");
            // Exactly BandCount entries, each then bounded to int32 like Int32Of.
            if (!bands.is_array() || bands.size() != BandCount) {
                error = "\"equalizer\" \"bands\" is not a list of ten gains";
                return false;
            }
            for (int b = 0; b < BandCount; ++b) {
                const json &g = bands[b];
                if (!g.is_number_integer() || g.get<int64_t>() < INT32_MIN ||
                    g.get<int64_t>() > INT32_MAX) {
                    error =
                        "\"equalizer\" band " + std::to_string(b + 1) + " is not a whole number";
                    return false;
                }
                s.bandGains[b] = static_cast<int32_t>(g.get<int64_t>());
            }
            if (!Int32Of(o, "amplification", where, s.amplification, error))
                return false;
            // When present, "mode" must be a string that ParseEqualizerMode accepts; otherwise the
            // whole read is refused.
            if (o.contains("mode") &&
                (!o.at("mode").is_string() ||
                 !ParseEqualizerMode(o.at("mode").get<std::string>().c_str(), s.equalizerMode))) {
                error = "\"equalizer\" \"mode\" is neither \"specified\" nor \"accurate\"";
                return false;
            }
        } else if (stage == StageDelayEcho) {
            if (!Int32Of(o, "delay-ms", where, s.adjustableEchoMs, error) ||
                !DoubleOf(o, "decay", where, s.adjustableEchoDecay, error))
                return false;
        } else if (stage == StageReverb) {
            if (!Int32Of(o, "delay-ms", where, s.reverbMs, error) ||
                !DoubleOf(o, "decay", where, s.reverbDecay, error))
                return false;
        }
    }
    // Checked here because Int32Of's at() would throw on a missing key.
    if (!object.contains("pitch-hz")) {
        error = "\"pitch-hz\" is missing";
        return false;
    }
    // "the" makes the error read "the "pitch-hz" is not a whole number".
    if (!Int32Of(object, "pitch-hz", "the", s.pitchHz, error))
        return false;
    // Ranges and combinations are judged only after every type check, on the settings as a whole.
    const std::string problem = SettingsProblem(s);
    if (!problem.empty()) {
        error = problem;
        return false;
    }
    // The caller's settings change only here, after every check passed.
    settings = s;
    return true;
}
