// The journal's JSON Lines: written with nlohmann/json's ordered objects (keys
// in the documented order), read line by line and checked field by field.
#include "Journal.h"

#include <cmath>
#include <cstring>
#include <set>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "SettingsJson.h"
#include "TextFile.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Names the version field and marks the first line as a journal header; Text writes JournalVersion
// under it and ReadHeader refuses a first line without it.
constexpr const char *VersionKey = "eqplayer-journal";

struct KindName {
    JournalChange::Kind kind;
    const char *key;
};
// The one table both directions use: KeyOf finds a kind's key for writing and ReadChange finds the
// kind whose key a line holds, so a key changed here changes what is written and read alike.
constexpr KindName Kinds[] = {
    {JournalChange::Kind::Chain, "chain"},
    {JournalChange::Kind::Equalizer, "equalizer"},
    {JournalChange::Kind::EqualizerFilter, "equalizer-filter"},
    {JournalChange::Kind::EqualizerMode, "equalizer-mode"},
    {JournalChange::Kind::AdjustableEcho, "adjustable-echo"},
    {JournalChange::Kind::Reverb, "reverb"},
    {JournalChange::Kind::Pitch, "pitch-hz"},
    {JournalChange::Kind::Seek, "seek"},
    {JournalChange::Kind::Volume, "volume"},
};

const char *KeyOf(JournalChange::Kind kind) {
    for (const KindName &k : Kinds)
        if (k.kind == kind)
            return k.key;
    return "";
}

// Four [left, right] arrays, the shape ReadPairs requires back.
ordered_json Pairs(const std::array<TStereoValue, 4> &values) {
    ordered_json list = ordered_json::array();
    for (const TStereoValue &v : values)
        list.push_back(ordered_json::array({v.left, v.right}));
    return list;
}

ordered_json DelayObject(int32_t ms, double decay) {
    ordered_json o = ordered_json::object();
    o["delay-ms"] = ms;
    o["decay"] = decay;
    return o;
}

// A change line has exactly two keys, its place and its kind's value, which ReadChange insists on;
// a stage change is placed by "frame", any other by "output".
ordered_json ChangeLine(const JournalChange &c) {
    ordered_json line = ordered_json::object();
    if (c.IsStageChange())
        line["frame"] = c.frame;
    else
        line["output"] = c.output;
    const char *key = KeyOf(c.kind);
    switch (c.kind) {
    case JournalChange::Kind::Chain: {
        ordered_json names = ordered_json::array();
        for (StageId s : c.chain)
            names.push_back(StageKey(s));
        line[key] = names;
        break;
    }
    case JournalChange::Kind::Equalizer: {
        ordered_json o = ordered_json::object();
        o["bands"] = c.bandGains;
        o["amplification"] = c.amplification;
        line[key] = o;
        break;
    }
    case JournalChange::Kind::EqualizerFilter:
        line[key] = ordered_json::array(
            {c.filter.TwoAlpha, c.filter.TwoBeta, c.filter.TwoGamma, c.filter.Amplification});
        break;
    case JournalChange::Kind::EqualizerMode:
        line[key] = EqualizerModeName(c.mode);
        break;
    case JournalChange::Kind::AdjustableEcho:
    case JournalChange::Kind::Reverb:
        line[key] = DelayObject(c.delayMs, c.decay);
        break;
    case JournalChange::Kind::Pitch:
        // Floats widen to double exactly, so the number written is the float itself and
        // ReadPitch's round-trip check passes on it.
        line[key] = static_cast<double>(c.pitchHz);
        break;
    case JournalChange::Kind::Seek: {
        ordered_json o = ordered_json::object();
        o["to"] = c.seekTarget;
        o["landed"] = c.seekLanded;
        // A seek carries a rate of its own, which ReadPitch lets be 0 here.
        o["pitch-hz"] = static_cast<double>(c.pitchHz);
        line[key] = o;
        break;
    }
    case JournalChange::Kind::Volume:
        line[key] = static_cast<double>(c.volume);
        break;
    }
    return line;
}

// Field checks: each returns false with error set.
bool Fail(std::string &error, const std::string &why) {
    error = why;
    return false;
}

// Demands the exact key set: unknown keys fail first, then missing ones. A key is quoted through
// JSON, so {"x": 1} checked against {"y"} reports has an unknown key "x".
bool OnlyKeys(const json &o, std::initializer_list<const char *> keys, const std::string &where,
              std::string &error) {
    if (!o.is_object())
        return Fail(error, where + " is not a JSON object");
    const std::set<std::string> allowed(keys.begin(), keys.end());
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!allowed.count(it.key()))
            return Fail(error, where + " has an unknown key " + json(it.key()).dump());
    for (const char *k : keys)
        if (!o.contains(k))
            return Fail(error, where + " has no \"" + std::string(k) + "\"");
    return true;
}

bool Unsigned(const json &v, const std::string &what, uint64_t &value, std::string &error) {
    // Signed and unsigned integers from 0 up pass; a float such as 3.0 or 3.5 does not, as JSON
    // holds it as no integer.
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0))
        return Fail(error, what + " is not a whole number from 0 on");
    value = v.get<uint64_t>();
    return true;
}

bool Finite(const json &v, const std::string &what, double &value, std::string &error) {
    // Any JSON number passes, integers included, and is read as a double.
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        return Fail(error, what + " is not a finite number");
    value = v.get<double>();
    return true;
}

bool Int32In(const json &v, const std::string &what, int32_t low, int32_t high, int32_t &value,
             std::string &error) {
    // The range is tested on the 64-bit value before narrowing, so 3000000000 fails the test
    // instead of wrapping into int32.
    if (!v.is_number_integer() || v.get<int64_t>() < low || v.get<int64_t>() > high)
        return Fail(error, what + " is not a whole number within " + std::to_string(low) + " .. " +
                               std::to_string(high));
    value = static_cast<int32_t>(v.get<int64_t>());
    return true;
}

bool ReadPairs(const json &v, const std::string &what, std::array<TStereoValue, 4> &values,
               std::string &error) {
    // Shape first, exactly four entries of exactly two numbers; a bad number is reported through
    // Finite under the same name, without its index.
    if (!v.is_array() || v.size() != 4)
        return Fail(error, what + " is not a list of four [left, right] pairs");
    for (size_t i = 0; i < 4; ++i) {
        const json &p = v[i];
        if (!p.is_array() || p.size() != 2)
            return Fail(error, what + " is not a list of four [left, right] pairs");
        if (!Finite(p[0], what, values[i].left, error) ||
            !Finite(p[1], what, values[i].right, error))
            return false;
    }
    return true;
}

bool ReadHeader(const json &h, Journal &j, std::string &error) {
    if (!h.is_object() || !h.contains(VersionKey))
        return Fail(error,
                    "not a listening journal (no \"eqplayer-journal\" version on its first line)");
    const json &version = h[VersionKey];
    if (!version.is_number_integer() || version.get<int64_t>() < 1)
        return Fail(error, "not a listening journal (its version is not a number from 1 on)");
    // The version is checked before the key set, so a newer journal with keys this program does
    // not know gets the version message, not an unknown key.
    if (version.get<int64_t>() > JournalVersion)
        return Fail(error, "a journal of version " + version.dump() +
                               ", newer than this program reads (" +
                               std::to_string(JournalVersion) + ")");
    // Once OnlyKeys has found every key, the h[...] and f[...] lookups below always land on
    // present keys.
    if (!OnlyKeys(h, {VersionKey, "file", "start-frame", "settings", "equalizer-history"},
                  "the header", error))
        return false;
    const json &f = h["file"];
    if (!OnlyKeys(f, {"path", "size", "mtime-ns", "rate", "module"}, "\"file\"", error))
        return false;
    if (!f["path"].is_string() || f["path"].get<std::string>().empty())
        return Fail(error, "\"file\" \"path\" is not a file name");
    j.source.path = f["path"].get<std::string>();
    if (!Unsigned(f["size"], "\"file\" \"size\"", j.source.size, error))
        return false;
    // Unlike size, the modification time may be negative: any JSON integer is taken.
    if (!f["mtime-ns"].is_number_integer())
        return Fail(error, "\"file\" \"mtime-ns\" is not a whole number");
    j.source.mtimeNs = f["mtime-ns"].get<int64_t>();
    // Read as int32 within 1 .. 1000000, so the cast to the unsigned field keeps the value.
    int32_t rate = 0;
    if (!Int32In(f["rate"], "\"file\" \"rate\"", 1, 1000000, rate, error))
        return false;
    j.source.rate = static_cast<uint32_t>(rate);
    if (!f["module"].is_boolean())
        return Fail(error, "\"file\" \"module\" is neither true nor false");
    j.source.module = f["module"].get<bool>();
    if (!Unsigned(h["start-frame"], "\"start-frame\"", j.startFrame, error))
        return false;
    // SettingsFromJson sets error itself; its message is kept and given the key's name in front.
    if (!SettingsFromJson(h["settings"], j.settings, error, {}))
        return Fail(error, "\"settings\": " + error);
    const json &eh = h["equalizer-history"];
    if (!OnlyKeys(eh, {"in", "out"}, "\"equalizer-history\"", error))
        return false;
    return ReadPairs(eh["in"], "\"equalizer-history\" \"in\"", j.equalizerCarry.in, error) &&
           ReadPairs(eh["out"], "\"equalizer-history\" \"out\"", j.equalizerCarry.out, error);
}

// A playback rate as the engine takes it (a float in 100 .. 100000 Hz), or 0
// (the file's own) where zeroAllowed.
bool ReadPitch(const json &v, const std::string &where, bool zeroAllowed, float &hz,
               std::string &error) {
    // Only a value that is a float exactly passes: 44100 does, 44100.1 does not, as the nearest
    // float differs from it; the volume read, unlike this, rounds to the nearest float.
    double value = 0;
    if (!Finite(v, where, value, error))
        return false;
    if (zeroAllowed && value == 0.0) {
        hz = 0.0f;
        return true;
    }
    if (!(value >= StageSettings::MinPitchHz && value <= StageSettings::MaxPitchHz) ||
        static_cast<double>(static_cast<float>(value)) != value)
        return Fail(error, where + " is not a rate within 100 .. 100000 Hz");
    hz = static_cast<float>(value);
    return true;
}

bool ReadDelay(const json &o, const std::string &where, JournalChange &c, std::string &error) {
    // Fills c as it reads, so on failure c holds the fields read so far; Parse then discards it.
    if (!OnlyKeys(o, {"delay-ms", "decay"}, where, error) ||
        !Int32In(o["delay-ms"], where + " \"delay-ms\"", 0, StageSettings::MaxDelayMs, c.delayMs,
                 error) ||
        !Finite(o["decay"], where + " \"decay\"", c.decay, error))
        return false;
    if (!(c.decay >= 0.0 && c.decay <= 1.0))
        return Fail(error, where + " \"decay\" is not within 0 .. 1");
    return true;
}

bool ReadChange(const json &line, JournalChange &c, std::string &error) {
    if (!line.is_object() || line.size() != 2)
        return Fail(error, "a change is an object of its place and one change");
    const char *kindKey = nullptr;
    // Takes the last kind key found in table order. Two kind keys leave no room for the place key
    // within two keys, so such a line always fails at the place check below.
    for (const KindName &k : Kinds)
        if (line.contains(k.key)) {
            c.kind = k.kind;
            kindKey = k.key;
        }
    if (!kindKey)
        return Fail(error, "a change of no known kind");
    // The kind decides which position is read and into which field, frame or output.
    const char *placeKey = c.IsStageChange() ? "frame" : "output";
    if (!line.contains(placeKey))
        return Fail(error, std::string("\"") + kindKey + "\" needs \"" + placeKey + "\"");
    if (!Unsigned(line[placeKey], std::string("\"") + placeKey + "\"",
                  c.IsStageChange() ? c.frame : c.output, error))
        return false;
    const json &v = line[kindKey];
    const std::string where = std::string("\"") + kindKey + "\"";
    switch (c.kind) {
    case JournalChange::Kind::Chain: {
        if (!v.is_array())
            return Fail(error, where + " is not a list of stages");
        // Each stage may appear at most once; a non-string and an unknown name both map to
        // StageCount and fail alike. An empty list is accepted.
        std::set<StageId> seen;
        for (const json &name : v) {
            const StageId s = name.is_string() ? StageOfKey(name.get<std::string>()) : StageCount;
            if (s == StageCount)
                return Fail(error, where + " names no stage: " + name.dump());
            if (!seen.insert(s).second)
                return Fail(error, where + " names " + name.dump() + " twice");
            c.chain.push_back(s);
        }
        return true;
    }
    case JournalChange::Kind::Equalizer: {
        if (!OnlyKeys(v, {"bands", "amplification"}, where, error))
            return false;
        const json &bands = v["bands"];
        if (!bands.is_array() || bands.size() != BandCount)
            return Fail(error, where + " \"bands\" is not a list of ten gains");
        // Each band must be an integer within plus or minus MaxBandGain; the first bad one is
        // named, counting bands from 1.
        for (int b = 0; b < BandCount; ++b)
            if (!Int32In(bands[b], where + " band " + std::to_string(b + 1),
                         -StageSettings::MaxBandGain, StageSettings::MaxBandGain, c.bandGains[b],
                         error))
                return false;
        return Int32In(v["amplification"], where + " \"amplification\"",
                       -StageSettings::MaxAmplification, StageSettings::MaxAmplification,
                       c.amplification, error);
    }
    case JournalChange::Kind::EqualizerFilter:
        if (!v.is_array() || v.size() != 4)
            return Fail(error, where + " is not a list of four coefficients");
        if (!Finite(v[0], where, c.filter.TwoAlpha, error) ||
            !Finite(v[1], where, c.filter.TwoBeta, error) ||
            !Finite(v[2], where, c.filter.TwoGamma, error) ||
            !Finite(v[3], where, c.filter.Amplification, error))
            return false;
        // All four coefficients must be finite before the filter is judged, and then
        // IsStableCombined must accept it.
        if (!IsStableCombined(c.filter))
            return Fail(error, where + " is not a stable filter");
        return true;
    case JournalChange::Kind::EqualizerMode:
        if (!v.is_string() || !ParseEqualizerMode(v.get<std::string>().c_str(), c.mode))
            return Fail(error, where + " is neither \"specified\" nor \"accurate\"");
        return true;
    case JournalChange::Kind::AdjustableEcho:
    case JournalChange::Kind::Reverb:
        return ReadDelay(v, where, c, error);
    case JournalChange::Kind::Pitch:
        return ReadPitch(v, where, false, c.pitchHz, error);
    case JournalChange::Kind::Seek:
        // && stops at the first failure, whose message stays in error.
        return OnlyKeys(v, {"to", "landed", "pitch-hz"}, where, error) &&
               Unsigned(v["to"], where + " \"to\"", c.seekTarget, error) &&
               Unsigned(v["landed"], where + " \"landed\"", c.seekLanded, error) &&
               ReadPitch(v["pitch-hz"], where + " \"pitch-hz\"", true, c.pitchHz, error);
    case JournalChange::Kind::Volume: {
        // As BASS_SetVolume takes it: a float within 0 .. 1 (a number a
        // person wrote is taken as the float nearest to it).
        double value = 0;
        if (!Finite(v, where, value, error))
            return false;
        if (!(value >= 0.0 && value <= 1.0))
            return Fail(error, where + " is not a volume within 0 .. 1");
        c.volume = static_cast<float>(value);
        return true;
    }
    }
    // Reached only by a kind no case handles; every kind in Kinds returns above.
    return false;
}

} // namespace

// One header line, one line per change and one end line, each ended by a newline: the form Parse
// reads. The header is dumped on a single line (indent -1).
std::string Journal::Text() const {
    ordered_json header = ordered_json::object();
    header[VersionKey] = JournalVersion;
    ordered_json file = ordered_json::object();
    file["path"] = source.path;
    file["size"] = source.size;
    file["mtime-ns"] = source.mtimeNs;
    file["rate"] = source.rate;
    file["module"] = source.module;
    header["file"] = file;
    header["start-frame"] = startFrame;
    header["settings"] = SettingsObject(settings);
    ordered_json history = ordered_json::object();
    history["in"] = Pairs(equalizerCarry.in);
    history["out"] = Pairs(equalizerCarry.out);
    header["equalizer-history"] = history;
    // A path that is not UTF-8 (JSON's only encoding) keeps its other bytes
    // as U+FFFD: such a journal then names a file that cannot be found.
    std::string text = header.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
    for (const JournalChange &c : changes)
        text += ChangeLine(c).dump() + "\n";
    ordered_json end = ordered_json::object();
    ordered_json at = ordered_json::object();
    at["output"] = endOutput;
    end["end"] = at;
    text += end.dump() + "\n";
    return text;
}

bool Journal::Parse(const std::string &text, Journal &journal, std::string &error) {
    // Built in a local and moved into journal only at the end, so a refused text leaves journal as
    // it was.
    Journal j;
    size_t pos = 0;
    int lineNumber = 0;
    bool ended = false;
    // Where the changes have got to: positions never go back within a segment.
    uint64_t frame = 0, output = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        const std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNumber;
        const std::string at = "line " + std::to_string(lineNumber) + ": ";
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Only blank lines may follow the end line.
        if (ended)
            return Fail(error, at + "more after the journal's end");
        json value;
        std::string why;
        if (!ParseJsonText(line, value, why)) {
            // Each line is a text of its own: its place is the column.
            const size_t lineOne = why.find("at line 1, ");
            if (lineOne != std::string::npos)
                why.replace(lineOne, std::strlen("at line 1, "), "at ");
            return Fail(error, at + why);
        }
        if (lineNumber == 1) {
            if (!ReadHeader(value, j, why))
                return Fail(error, why);
            // Stage changes start from the header's start-frame; output changes start from 0.
            frame = j.startFrame;
            continue;
        }
        // The end line is recognised before ReadChange and must hold nothing but {"output": N},
        // with N no earlier than the last output change.
        if (value.is_object() && value.contains("end")) {
            const json &e = value["end"];
            if (value.size() != 1 || !OnlyKeys(e, {"output"}, "\"end\"", why) ||
                !Unsigned(e["output"], "\"end\" \"output\"", j.endOutput, why))
                return Fail(error, at + why);
            if (j.endOutput < output)
                return Fail(error, at + "the end lies before the last change");
            ended = true;
            continue;
        }
        JournalChange c;
        if (!ReadChange(value, c, why))
            return Fail(error, at + why);
        // Each position is compared only with its own kind: a stage change with the last frame,
        // any other change with the last output.
        if (c.IsStageChange() ? c.frame < frame : c.output < output)
            return Fail(error, at + "a change before the one on the line above");
        if (c.IsStageChange()) {
            frame = c.frame;
        } else {
            output = c.output;
            // A seek starts a new segment: stage changes now compare with where it landed, output
            // changes with 0. After an output change at 500 and a seek that landed at 3000, a
            // stage change at 2000 is refused and an output change at 10 accepted.
            if (c.kind == JournalChange::Kind::Seek) {
                frame = c.seekLanded;
                output = 0;
            }
        }
        j.changes.push_back(std::move(c));
    }
    // Only an empty text has no line at all; a text of blank lines only is counted and ends as cut
    // short.
    if (lineNumber == 0)
        return Fail(error, "empty: not a listening journal");
    if (!ended)
        return Fail(error, "cut short: no \"end\" line");
    journal = std::move(j);
    return true;
}

// Saves Text() through WriteTextFile; a failure's message gets the path in front.
bool Journal::Save(const std::string &path, std::string &error) const {
    if (!WriteTextFile(path, Text(), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool Journal::Load(const std::string &path, Journal &journal, std::string &error) {
    std::string text;
    // A failed read and a failed parse both give the path in front of the message; journal changes
    // only when Parse succeeds.
    if (!ReadTextFile(path, text, error) || !Parse(text, journal, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Compares the file on disk now with the size and nanosecond modification time recorded when it
// was played.
bool Journal::SourceUnchanged(std::string &error) const {
    struct stat st;
    if (stat(source.path.c_str(), &st) != 0) {
        error = source.path +
                ": the file the journal was made of cannot be found: " + std::strerror(errno);
        return false;
    }
    // Whole nanoseconds: 1 s and 5 ns give 1000000005, the unit mtimeNs is compared in.
    const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // A difference in size or time refuses; the message gives both sizes and adds "modified since"
    // only when the time differs.
    if (static_cast<uint64_t>(st.st_size) != source.size || mtime != source.mtimeNs) {
        error = source.path + ": the file has changed since it was played (size " +
                std::to_string(source.size) + " then, " + std::to_string(st.st_size) + " now" +
                (mtime != source.mtimeNs ? std::string(", modified since") : std::string()) + ")";
        return false;
    }
    return true;
}
