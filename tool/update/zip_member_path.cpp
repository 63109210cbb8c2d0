/*
 * Reduces archive member names to relative paths that cannot leave the target folder, then
 * classifies them. containedMemberPath turns '\' into '/', skips a drive prefix and rebuilds the
 * path from its surviving parts. isFolderMember reads the raw name, while memberDepth and
 * isProgramMember expect the reduced path.
 */
#include "zip_member_path.h"

#include <cctype>
#include <vector>

std::string containedMemberPath(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == '\\')
            c = '/';
    // A drive letter may come first or after leading separators ("/C:/x").
    size_t start = s.find_first_not_of('/');
    if (start == std::string::npos)
        return std::string();
    // Only one drive prefix is skipped. "C:" alone moves start to the end, so the loop sees one
    // empty part and the result is empty.
    if (s.size() >= start + 2 && s[start + 1] == ':' &&
        std::isalpha(static_cast<unsigned char>(s[start])))
        start += 2;
    // Example: "/C:\a\..\b" becomes "/C:/a/../b" and start is 3. The parts are "", "a", ".." and
    // "b"; the empty part and ".." are dropped, so the result is "a/b".
    std::vector<std::string> parts;
    size_t pos = start;
    // The loop uses <= so the last part after the final '/' is also read; pos then passes size()
    // and the loop stops. A trailing '/' yields an empty part, which is skipped.
    while (pos <= s.size()) {
        size_t slash = s.find('/', pos);
        if (slash == std::string::npos)
            slash = s.size();
        std::string part = s.substr(pos, slash - pos);
        // ".." is dropped, not applied: a name can never climb, not even
        // back into a folder of its own.
        if (!part.empty() && part != "." && part != ".." && part.find('\0') == std::string::npos)
            parts.push_back(part);
        pos = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out += '/';
        out += p;
    }
    return out;
}

bool isFolderMember(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

int memberDepth(const std::string& contained) {
    int depth = 0;
    for (char c : contained)
        if (c == '/')
            ++depth;
    return depth;
}

namespace {

bool endsWithNoCase(const std::string& s, const std::string& end) {
    if (s.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) !=
            std::tolower(static_cast<unsigned char>(end[i])))
            return false;
    return true;
}

}  // namespace

bool isProgramMember(const std::string& contained, const std::string& programName,
                     const std::string& programSuffix) {
    if (contained.empty() || memberDepth(contained) > 1)
        return false;
    // When there is no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
    // file name.
    const std::string file = contained.substr(contained.rfind('/') + 1);
    if (!programSuffix.empty())
        return file.size() > programSuffix.size() && endsWithNoCase(file, programSuffix);
    // Without a suffix, the name must equal programName or start with programName followed by
    // "_V"; anything after "_V" is accepted.
    return file == programName || file.rfind(programName + "_V", 0) == 0;
}
