/*
 * Turns eqrender's argument list into RenderOptions, or into a help, version or usage-error
 * outcome. Help and version are looked for first. Interpret then walks the arguments, dispatches
 * each option name through a table of valued options or of flags, and gathers INPUT and OUTPUT as
 * positional arguments. After that it checks which options go together in each mode (--response,
 * --journal, a preset or plain stages) and settles the output type. Each problem is thrown as a
 * Failure, which ParseRenderCommandLine turns into one escaped message with default options.
 */
#include "RenderOptions.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "audio_engine.h"

#ifndef EQPLAYER_VERSION
// The version shown when the build does not define one.
#define EQPLAYER_VERSION "unknown"
#endif

namespace {

// Accepts an optional sign followed by decimal digits, nothing else.
bool ParseWhole(const std::string &text, int64_t &value) {
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // from_chars takes a '-' but not a '+', so a leading '+' is skipped by hand; "+" alone is then
    // empty and refused.
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    auto [end, ec] = std::from_chars(first, last, value);
    // Trailing characters, as in "12a" or "1.5", make the text not a whole number.
    if (end != last)
        return false;
    // Digits past the int64 range still form a whole number. The value is clamped to the end its
    // sign points to, so "99999999999999999999" reaches the range check and is reported as out of
    // range with its own text.
    if (ec == std::errc::result_out_of_range) {
        // Too long for any range: let the range check name it.
        value = text[0] == '-' ? INT64_MIN : INT64_MAX;
        return true;
    }
    return ec == std::errc();
}

// Accepts plain decimal notation: an optional sign, digits, at most one point,
// at least one digit. No exponent, no hexadecimal, no inf or nan.
bool ParseDecimal(const std::string &text, double &value) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool digit = false, point = false;
    // Checks the shape before parsing: only digits and at most one point may follow the sign, so
    // "1e3", "inf" and "1.2.3" are refused here.
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] >= '0' && text[k] <= '9')
            digit = true;
        else if (text[k] == '.' && !point)
            point = true;
        else
            return false;
    }
    // A sign or a point alone, such as "-" or ".", has no digit.
    if (!digit)
        return false;
    // The text is not empty here, since a digit was found; a leading '+' is skipped as in
    // ParseWhole.
    const char *first = text.data() + (text[0] == '+' ? 1 : 0);
    const char *last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec != std::errc() || end != last || !std::isfinite(value))
        return false;
    // The comparison also holds for -0.0, so "-0" and "-0.00" come out as plain 0.0.
    if (value == 0.0)
        value = 0.0; // no negative zero
    return true;
}

// Always returns at least one part, and keeps empty ones: "" gives one empty part and "100,0.5,"
// gives three, so each caller's count check catches stray commas.
std::vector<std::string> SplitCommas(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // Once no comma is left, comma - start is huge and substr takes the rest of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// Thrown by every check below and caught in ParseRenderCommandLine, which turns its message into
// the usage error.
struct Failure {
    std::string message;
};

// Parses text and checks it against low..high, naming the option and what the value is in each
// message. An empty text, as from "--amp=" or "1,,2" in --eq, is reported as missing rather than
// malformed.
int32_t WholeInRange(const std::string &option, const std::string &what, const std::string &text,
                     int64_t low, int64_t high) {
    int64_t value = 0;
    if (!ParseWhole(text, value)) {
        if (text.empty())
            throw Failure{option + ": " + what + " is missing"};
        throw Failure{option + ": " + what + " '" + text + "' is not a whole number"};
    }
    if (value < low || value > high)
        throw Failure{option + ": " + what + " " + text + " is out of range " + std::to_string(low) +
                      ".." + std::to_string(high)};
    return static_cast<int32_t>(value);
}

// The range comes as text so that the message shows the bounds as a user writes them, such as
// "0..1", rather than as a formatted double.
double DecimalInRange(const std::string &option, const std::string &what, const std::string &text,
                      double low, double high, const std::string &range) {
    double value = 0;
    if (!ParseDecimal(text, value)) {
        if (text.empty())
            throw Failure{option + ": " + what + " is missing"};
        throw Failure{option + ": " + what + " '" + text + "' is not a decimal number"};
    }
    if (!(value >= low && value <= high))
        throw Failure{option + ": " + what + " " + text + " is out of range " + range};
    return value;
}

// Parses the MS,DECAY pair shared by --delay-echo and --reverb: "100,0.5" gives 100 ms and 0.5.
// One part or three parts are refused before either number is looked at.
void DelayAndDecay(const std::string &option, const std::string &value, int32_t &ms, double &decay) {
    std::vector<std::string> parts = SplitCommas(value);
    if (parts.size() != 2)
        throw Failure{option + " needs MS,DECAY (for example " + option + " 100,0.5), got '" + value +
                      "'"};
    ms = WholeInRange(option, "delay", parts[0], 0, 2000);
    decay = DecimalInRange(option, "decay", parts[1], 0.0, 1.0, "0..1");
}

// Short and long names of one option: the long one is what messages say.
const std::map<std::string, std::string> Aliases = {
    {"-h", "--help"},
    {"-V", "--version"},
    {"-t", "--type"},
};

// What wins over everything else on the line, the first of them that stands there.
enum class Asked { Nothing, Help, Version };

// Scans each argument in order up to "--", values of other options included, and returns the first
// help or version form it meets. "--help=x" does not match exactly, so it is left to Interpret.
Asked FirstAsked(const std::vector<std::string> &args) {
    for (const std::string &arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h")
            return Asked::Help;
        if (arg == "--version" || arg == "-V")
            return Asked::Version;
    }
    return Asked::Nothing;
}

// Fills o from the arguments or throws Failure. Values are applied as their options are met. seen
// records, by long name, which options were given, and the combination checks after the loop rely
// on that set.
void Interpret(const std::vector<std::string> &args, RenderOptions &o) {
    // Kept apart from o.outputType so that a type given with -t can be told apart from one that
    // must be inferred after the loop.
    std::optional<OutputType> type;
    // Options that take a value, and what each does with it.
    const std::map<std::string, std::function<void(const std::string &, const std::string &)>>
        valued = {
            {"--eq",
             [&](const std::string &opt, const std::string &v) {
                 // --eq needs exactly ten gains. Each is checked as "gain N", with N counting from
                 // 1, so the message names the band.
                 std::vector<std::string> parts = SplitCommas(v);
                 if (parts.size() != 10)
                     throw Failure{opt + " needs ten gains separated by commas (31 Hz first), got " +
                                   std::to_string(parts.size())};
                 for (size_t i = 0; i < 10; ++i)
                     o.bandGains[i] = WholeInRange(opt, "gain " + std::to_string(i + 1), parts[i], -14, 14);
                 // Set only here; the --amp and --eq-mode checks after the loop test this flag.
                 o.equalizer = true;
             }},
            {"--amp",
             [&](const std::string &opt, const std::string &v) {
                 o.amplification = WholeInRange(opt, "amplification", v, -100, 100);
             }},
            {"--eq-mode",
             [&](const std::string &opt, const std::string &v) {
                 if (!ParseEqualizerMode(v.c_str(), o.eqMode))
                     throw Failure{opt + " needs accurate or specified, got '" + v + "'"};
             }},
            {"--delay-echo",
             [&](const std::string &opt, const std::string &v) {
                 DelayAndDecay(opt, v, o.delayEchoMs, o.delayEchoDecay);
                 o.delayEcho = true;
             }},
            {"--reverb",
             [&](const std::string &opt, const std::string &v) {
                 DelayAndDecay(opt, v, o.reverbMs, o.reverbDecay);
                 o.reverb = true;
             }},
            {"--rate",
             [&](const std::string &opt, const std::string &v) {
                 o.rate = WholeInRange(opt, "rate", v, 100, 100000);
             }},
            {"--seconds",
             [&](const std::string &opt, const std::string &v) {
                 double s = DecimalInRange(opt, "duration", v, 0.0, MaxSeconds, "0..1000000");
                 // The range check lets 0 through, so 0 is refused here with its own message;
                 // --start, unlike this, may be 0.
                 if (s <= 0.0)
                     throw Failure{opt + ": duration must be greater than 0"};
                 o.seconds = s;
             }},
            {"--start",
             [&](const std::string &opt, const std::string &v) {
                 o.start = DecimalInRange(opt, "start", v, 0.0, MaxSeconds, "0..1000000");
             }},
            {"--journal", [&](const std::string &, const std::string &v) { o.journal = v; }},
            {"--preset", [&](const std::string &, const std::string &v) { o.preset = v; }},
            {"--block",
             [&](const std::string &opt, const std::string &v) {
                 // The range check keeps the block between 1 and MaxBlockFrames before the cast to
                 // unsigned.
                 o.blockFrames =
                     static_cast<uint32_t>(WholeInRange(opt, "block", v, 1, MaxBlockFrames));
             }},
            {"--type",
             [&](const std::string &opt, const std::string &v) {
                 // Only the name is resolved here. The choice between it, stdout's default and
                 // OUTPUT's extension is made after the loop.
                 type = OutputTypeNamed(v);
                 if (!type)
                     throw Failure{opt + ": unknown type '" + v + "' (eqrender writes " +
                                   OutputTypeNames() + ")"};
             }},
            {"--quality",
             [&](const std::string &opt, const std::string &v) {
                 // Whether the type is compressed is checked after the loop, once the type is
                 // known.
                 o.quality = DecimalInRange(opt, "quality", v, 0.0, 1.0, "0..1");
             }},
        };
    // Options that take no value; the loop refuses one given with '='.
    const std::map<std::string, std::function<void()>> flags = {
        {"--echo", [&] { o.echo = true; }},
        {"--autogain", [&] { o.autoGain = true; }},
        {"--response", [&] { o.response = true; }},
        {"--stats", [&] { o.stats = true; }},
        // Reached only as --help=... or --version=...: without a value they
        // have won before (FirstAsked).
        {"--help", [] {}},
        {"--version", [] {}},
    };

    std::set<std::string> seen;
    std::vector<std::string> positional;
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // "-" (stdin or stdout), an empty argument and anything not starting with '-' are
        // positional, as is everything after "--". An argument such as "-5" in that place is taken
        // as an option.
        if (onlyPositional || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        size_t equals = arg.find('=');
        // Only long options take "=VALUE". "--amp=-5" splits at the first '=', while "-t=wav"
        // stays one name and is reported as unknown.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        // Short names become long ones before the duplicate check, so "-t wav --type flac" counts
        // as given twice.
        if (auto alias = Aliases.find(name); alias != Aliases.end())
            name = alias->second;
        // This check runs before the name is known to exist, so an unknown option given twice is
        // reported as a repetition.
        if (!seen.insert(name).second)
            throw Failure{name + " is given more than once"};
        if (auto f = flags.find(name); f != flags.end()) {
            if (inlineValue)
                throw Failure{name + " takes no value"};
            f->second();
            continue;
        }
        auto v = valued.find(name);
        if (v == valued.end())
            throw Failure{"unknown option " + name};
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            // The value is always the next argument, even when it begins with '-', so "--amp -5"
            // works.
            if (i + 1 >= args.size())
                throw Failure{name + " needs a value"};
            value = args[++i];
        }
        v->second(name, value);
    }
    // --response prints a curve and renders nothing. Only the equalizer options may stand beside
    // it, with no positional argument at all, and returning here leaves the output type
    // unresolved.
    if (o.response) {
        for (const std::string &name : seen)
            if (name != "--response" && name != "--eq" && name != "--amp" && name != "--eq-mode")
                throw Failure{"--response renders nothing: " + name + " does not go with it"};
        if (!positional.empty())
            throw Failure{"--response renders nothing: no INPUT or OUTPUT"};
        return;
    }
    // A journal fixes the input and the stages. Only the output's form may be chosen, and the one
    // positional argument is OUTPUT; --seconds and --start are refused too.
    if (seen.count("--journal")) {
        if (o.journal.empty())
            throw Failure{"--journal: the journal's file name is empty"};
        // seen holds --journal itself, so it passes this check along with --block, --type and
        // --quality.
        for (const std::string &name : seen)
            if (name != "--journal" && name != "--block" && name != "--type" && name != "--quality")
                throw Failure{"--journal renders what the journal says: " + name +
                              " does not go with it"};
        if (positional.size() != 1)
            throw Failure{positional.empty() ? "--journal JOURNAL OUTPUT: OUTPUT is missing"
                                             : "--journal JOURNAL OUTPUT: unexpected argument '" +
                                                   positional[1] + "'"};
        o.output = positional[0];
        if (o.output.empty())
            throw Failure{"OUTPUT must not be empty"};
    } else {
        // A preset brings the stages and the rate; --seconds, --start, --block, --type, --quality
        // and --stats may still go with it.
        if (seen.count("--preset")) {
            if (o.preset.empty())
                throw Failure{"--preset: the preset's file name is empty"};
            for (const char *name : {"--eq", "--amp", "--eq-mode", "--echo", "--delay-echo",
                                     "--reverb", "--autogain", "--rate"})
                if (seen.count(name))
                    throw Failure{std::string("--preset sets the stages and the pitch: ") + name +
                                  " does not go with it"};
        }
        // Exactly two positional arguments are needed, INPUT then OUTPUT, and the message says
        // which is missing.
        if (positional.size() < 2)
            throw Failure{positional.empty() ? "INPUT and OUTPUT are missing"
                                             : "OUTPUT is missing"};
        if (positional.size() > 2)
            throw Failure{"unexpected argument '" + positional[2] + "'"};
        o.input = positional[0];
        o.output = positional[1];
        if (o.input.empty() || o.output.empty())
            throw Failure{"INPUT and OUTPUT must not be empty"};
        // o.equalizer is set only by --eq, so these checks hold whatever order the options came
        // in.
        if (seen.count("--amp") && !o.equalizer)
            throw Failure{"--amp works only together with --eq"};
        if (seen.count("--eq-mode") && !o.equalizer)
            throw Failure{"--eq-mode works only together with --eq"};
    }

    // The type is taken from -t first, then from stdout (raw unless -t says otherwise), then from
    // OUTPUT's extension. A name without a known extension is refused rather than guessed.
    if (type) {
        o.outputType = *type;
    } else if (o.WritesToStdout()) {
        o.outputType = OutputType::Raw;
    } else if (std::optional<OutputType> byName = OutputTypeOfPath(o.output)) {
        o.outputType = *byName;
    } else {
        throw Failure{"cannot tell what to write from the name '" + o.output +
                      "': eqrender writes " + OutputTypeNames() +
                      " (give OUTPUT one of these extensions, or use -t TYPE)"};
    }
    // Checked against the resolved type, so --quality with an OUTPUT named .wav, or with stdout's
    // default raw, is refused.
    if (o.quality && !OutputTypeIsCompressed(o.outputType))
        throw Failure{
            std::string("--quality goes only with a compressed type (flac, ogg, opus, mp3), not ") +
            OutputTypeName(o.outputType)};
}

// Arguments are echoed in messages: control characters in them are written
// as escapes, so that a message stays one line on a terminal.
std::string Printable(const std::string &text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        // Newline and tab get their usual escapes. Other bytes below 0x20, and 0x7F, become \xHH:
        // byte 0x07 gives "\x07". Bytes from 0x80 up pass through, so UTF-8 text stays readable.
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            // High nibble, then low nibble, in lowercase hex.
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

// Returns one of four outcomes; only Render carries options meant to be used.
ParsedCommandLine ParseRenderCommandLine(const std::vector<std::string> &args) {
    ParsedCommandLine result;
    // Help and version, anywhere before --, win over everything else.
    switch (FirstAsked(args)) {
    case Asked::Help:
        result.outcome = ParsedCommandLine::Outcome::Help;
        return result;
    case Asked::Version:
        result.outcome = ParsedCommandLine::Outcome::Version;
        return result;
    case Asked::Nothing:
        break;
    }
    // Only Failure is caught here; any other exception passes to the caller.
    try {
        Interpret(args, result.options);
    } catch (const Failure &failure) {
        result.outcome = ParsedCommandLine::Outcome::UsageError;
        result.error = Printable(failure.message);
        // The options are reset, so a caller never sees values half set before the failure.
        result.options = RenderOptions{};
        return result;
    }
    result.outcome = ParsedCommandLine::Outcome::Render;
    return result;
}

// The help text. The type list, the output rate and the block limits are spliced in from the
// code's own constants, so the text follows them.
std::string RenderUsage() {
    return "Usage: eqrender INPUT OUTPUT [options]\n"
           "       eqrender --journal JOURNAL OUTPUT [-t TYPE] [--quality Q] [--block FRAMES]\n"
           "Renders INPUT (a stream such as WAV, FLAC, Ogg, MP3, or a tracker module) through the\n"
           "player's engine and effect stages, offline, as fast as the machine allows.\n"
           "\n"
           "  INPUT                  a file, or - for a stream on stdin (WAV, AIFF, FLAC, Ogg\n"
           "                         Vorbis, Opus, MP3: sox in.aiff -t wav - | eqrender - "
           "out.flac)\n"
           "  OUTPUT                 a file of the type its extension names (16-bit stereo):\n"
           "                         .wav .flac .ogg (Vorbis) .opus .mp3 .aiff .w64 .rf64 .caf\n"
           "                         .raw; or - for stdout, raw signed 16-bit little-endian\n"
           "                         stereo unless -t names a type (never to a terminal)\n"
           "  -t, --type TYPE        write TYPE whatever OUTPUT's name: " +
           OutputTypeNames() +
           "\n"
           "  --quality Q            for flac, ogg, opus and mp3: 0..1, 1 the best (the largest\n"
           "                         file; for flac, lossless anyway, the fastest); libsndfile's\n"
           "                         compression level is 1 - Q; without it, the library's "
           "default\n"
           "  --eq G1,...,G10        the equalizer on; the ten band gains as the band sliders\n"
           "                         show them (-14..14), 31 Hz first\n"
           "  --amp N                the amplification as its slider shows it (-100..100),\n"
           "                         default 0; only with --eq\n"
           "  --eq-mode MODE         the equalizer's filter: specified (the default, one\n"
           "                         combined filter) or accurate (ten bands that meet their\n"
           "                         gains, the amplification as output gain)\n"
           "  --echo                 the fixed echo\n"
           "  --delay-echo MS,DECAY  the adjustable echo: delay 0..2000 ms, decay 0..1\n"
           "  --reverb MS,DECAY      the reverb: base delay 0..2000 ms, decay 0..1\n"
           "  --autogain             the automatic gain\n"
           "  --rate HZ              playback rate 100..100000; the output is then resampled\n"
           "                         to " +
           std::to_string(BASS_OUTPUT_FREQ) +
           " Hz as the player does\n"
           "  --preset FILE          the stages, their settings and the pitch from a preset\n"
           "                         file as the player saves it (instead of --eq, --amp,\n"
           "                         --echo, --delay-echo, --reverb, --autogain and --rate)\n"
           "  --journal JOURNAL      render what was heard: the file a listening journal of the\n"
           "                         player names, with every change at the frame where it\n"
           "                         was heard, bit for bit as the player sent it to the sound\n"
           "                         server (pauses left out); refused when the journal is\n"
           "                         damaged, newer than this program or its file has changed\n"
           "  --seconds S            stop after S seconds of output, to the nearest frame (a\n"
           "                         module renders one pass unless this is given)\n"
           "  --start S              begin S seconds into INPUT, at the nearest frame: exact\n"
           "                         for WAV, AIFF, FLAC and MP3, by time for Ogg, Opus and\n"
           "                         modules; from stdin by decoding up to it\n"
           "  --block FRAMES         frames per request to the engine, and so per DSP call,\n"
           "                         1.." +
           std::to_string(MaxBlockFrames) + " (default " + std::to_string(DefaultBlockFrames) +
           ", the engine's block, which\n"
           "                         is also the most it runs the stages on at once)\n"
           "  --stats                after the render, print the output's peak, RMS and the\n"
           "                         number of samples at the limit (-32768 or 32767); on\n"
           "                         stderr when OUTPUT is -\n"
           "  --response             print the equalizer's magnitude response for --eq, --amp\n"
           "                         and --eq-mode (Hz, dB at 1/12-octave points from 20 Hz to\n"
           "                         20 kHz, at 44100 Hz) and render nothing:\n"
           "                         eqrender --response [--eq ..] [--amp N] [--eq-mode MODE]\n"
           "  -h, --help             print this help and exit\n"
           "  -V, --version          print the version and exit\n"
           "  --                     the next arguments are INPUT and OUTPUT, even if they\n"
           "                         start with '-'\n"
           "\n"
           "Stages run in this order on every block: equalizer, echo, adjustable echo, reverb,\n"
           "automatic gain. Without --rate the output keeps the input's own rate (Opus holds\n"
           "only 8000, 12000, 16000, 24000 and 48000 Hz: another is resampled to 48000). The\n"
           "output is the same, bit for bit, whatever --block is; FLAC and the PCM types hold\n"
           "it exactly. An OUTPUT that is INPUT itself (also through a link) is refused. On\n"
           "any error nothing is left at OUTPUT.\n"
           "Exit status: 0 done, 1 the render failed, 2 the command line is wrong.\n";
}

// Adjacent string literals join at compile time, so EQPLAYER_VERSION has to expand to a string
// literal.
std::string RenderVersion() { return "eqrender " EQPLAYER_VERSION "\n"; }
