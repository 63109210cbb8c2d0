// Small argument parser for the keltodfu subcommands: positional words and
// "--name value" / "--flag" options, with number parsing in decimal or 0x-hex.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json_text.h"

// Exit codes of every subcommand.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;

class Args {
public:
    // `valued` names the options that take a value, `flags` those that do not.
    // Fails (with `error` set) on an unknown option or a missing value.
    bool parse(const std::vector<std::string>& argv, const std::set<std::string>& valued,
               const std::set<std::string>& flags, std::string& error);

    const std::vector<std::string>& positional() const { return positional_; }
    bool has(const std::string& name) const;
    // The last value given for `name`.
    std::string value(const std::string& name, const std::string& fallback = {}) const;
    // Every value given for `name`, in order (for repeatable options).
    std::vector<std::string> values(const std::string& name) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;
    std::set<std::string> flags_;
};

// True when the words hold --help or -h.
bool wantsHelp(const std::vector<std::string>& args);

// "keltodfu COMMAND: ERROR" (when there is one) and the usage text on stderr;
// returns EXIT_USAGE.
int usageError(const char* command, const char* usageText, const std::string& error);

// A command made of subcommands (keltodfu image info|verify|create): runs the
// one that args[0] names with the words after it; --help anywhere prints the
// usage text, a missing or unknown name is a usage error.
struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};
int runSubcommand(const char* command, const char* usageText, const std::vector<std::string>& args,
                  const std::vector<Subcommand>& subs);

// Decimal or 0x-prefixed hexadecimal, within [0, max].
std::optional<uint64_t> parseNumber(const std::string& text, uint64_t max);
// Hexadecimal with or without 0x, within [0, max].
std::optional<uint64_t> parseHex(const std::string& text, uint64_t max);

// Writes `data` to `path` through a temporary file beside it, so that a failed
// write never leaves a half-written file. False with `error` set on failure.
bool writeFileAtomic(const std::string& path, const std::vector<uint8_t>& data, std::string& error);

// A device's text made safe for a terminal: control characters (C0, DEL and
// the C1 range of UTF-8) and bytes of no well-formed UTF-8 sequence shown as
// \xHH; the rest as it is, so that a path can still be copied from the output.
std::string terminalSafe(const std::string& s);
