/*
 * Splits command-line words into positional words, repeatable valued options and flags, and helps
 * the subcommands with dispatch, number parsing, writing a file by rename and escaping text for
 * the terminal. Args::parse must run before has, value and values, which only read what it stored.
 */
#include "args.h"

#include "bytes.h"
#include "file_path.h"
#include "number_text.h"
#include "utf8_text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

// Only words starting with "--" are options, so "-" and "-h" stay positional. A valued option
// takes the next word even when it starts with "--": "--out --x" stores "--x" for out. A flag
// written with "=value" is reported as unknown.
bool Args::parse(const std::vector<std::string>& argv, const std::set<std::string>& valued,
                 const std::set<std::string>& flags, std::string& error) {
    bool onlyPositional = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (onlyPositional || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            positional_.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = a.substr(2);
        std::string inlineValue;
        bool hasInline = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasInline = true;
        }
        if (valued.count(name)) {
            if (hasInline) {
                // Repeats add to the list; value() returns the last, values() all of them.
                values_[name].push_back(inlineValue);
            } else if (i + 1 < argv.size()) {
                values_[name].push_back(argv[++i]);
            } else {
                error = "option --" + name + " needs a value";
                return false;
            }
        } else if (flags.count(name) && !hasInline) {
            flags_.insert(name);
        } else {
            error = "unknown option --" + name;
            return false;
        }
    }
    return true;
}

bool Args::has(const std::string& name) const {
    return flags_.count(name) > 0 || values_.count(name) > 0;
}

std::string Args::value(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    // A name is only entered in values_ together with a pushed value, so back() has an element.
    return it == values_.end() ? fallback : it->second.back();
}

std::vector<std::string> Args::values(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

bool wantsHelp(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

int usageError(const char* command, const char* usageText, const std::string& error) {
    if (!error.empty())
        std::fprintf(stderr, "keltodfu %s: %s\n", command, terminalSafe(error).c_str());
    std::fputs(usageText, stderr);
    return EXIT_USAGE;
}

int runSubcommand(const char* command, const char* usageText, const std::vector<std::string>& args,
                  const std::vector<Subcommand>& subs) {
    if (args.empty())
        return usageError(command, usageText, "missing subcommand");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const std::string& name = args[0];
    // A help word anywhere after the subcommand prints the usage instead of running it, and exits
    // with success.
    if (name == "--help" || name == "-h" || wantsHelp(rest)) {
        std::fputs(usageText, stdout);
        return EXIT_OK;
    }
    for (const Subcommand& s : subs) {
        if (name == s.name)
            return s.run(rest);
    }
    return usageError(command, usageText, "unknown subcommand '" + name + "'");
}

std::optional<uint64_t> parseNumber(const std::string& text, uint64_t max) {
    // "0x1F" and "31" both give 31; the bound max goes to parseUnsignedDigits.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseUnsignedDigits(text.substr(2), 16, max);
    }
    return parseUnsignedDigits(text, 10, max);
}

// Unlike parseNumber, digits without a prefix are read in base 16, so "ff" and "0xff" both give
// 255.
std::optional<uint64_t> parseHex(const std::string& text, uint64_t max) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseUnsignedDigits(text.substr(2), 16, max);
    }
    return parseUnsignedDigits(text, 16, max);
}

bool writeFileAtomic(const std::string& path, const std::vector<uint8_t>& data,
                     std::string& error) {
    // The rename would replace a device node or a folder's entry with a file.
    std::error_code ec;
    std::error_code ignored;
    const auto st = std::filesystem::status(filePath(path), ec);
    if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
        error = "cannot write " + path + ": it exists and is not a regular file";
        return false;
    }
    // The temporary file sits beside the target with the process id in its name, so the rename
    // stays in one folder and two processes writing the same path use different temporary files.
    std::string tmp = path + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(filePath(tmp), std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create the temporary file " + tmp + " for " + path + ": " +
                    std::strerror(errno);
            return false;
        }
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // The flush makes write errors show in the stream state before the check below, while the
        // file can still be removed.
        out.flush();
        if (!out) {
            error = "cannot write " + path;
            out.close();
            std::filesystem::remove(filePath(tmp), ignored);
            return false;
        }
    }
    // The target is replaced only after the whole content is written, so a failure leaves the old
    // file as it was.
    std::filesystem::rename(filePath(tmp), filePath(path), ec);
    if (ec) {
        error = "cannot write " + path + ": " + ec.message();
        std::filesystem::remove(filePath(tmp), ignored);
        return false;
    }
    return true;
}

// Escapes every byte that could act on a terminal. "\x1b[31m" becomes the text \x1B[31m, the C1
// pair C2 9B becomes \xC2\x9B, and a stray 0xFF becomes \xFF. Well-formed UTF-8 passes whole.
std::string terminalSafe(const std::string& s) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = p[i];
        // U+0080..U+009F (C1 controls, ESC's 8-bit forms) are C2 80..C2 9F in UTF-8.
        const bool c1 = c == 0xC2 && i + 1 < s.size() && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F;
        // A byte that starts no well-formed sequence (a file name in another
        // encoding) is shown as its value, as a control character is.
        const size_t len = c < 0x80 ? 1 : utf8SequenceLength(p + i, s.size() - i);
        // A bad byte moves on by one, so the bytes after it are checked again as possible starts
        // of a sequence.
        if (c < 0x20 || c == 0x7F || len == 0) {
            out += strFormat("\\x%.2X", c);
            ++i;
        } else if (c1) {
            out += strFormat("\\xC2\\x%.2X", p[i + 1]);
            i += 2;
        } else {
            out.append(s, i, len);
            i += len;
        }
    }
    return out;
}

