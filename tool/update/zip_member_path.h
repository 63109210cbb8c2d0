// Where a member of an update package may land: member names come from a
// downloaded archive, so they are reduced to a relative path that stays
// inside the target folder. No file access here.
#pragma once

#include <string>

// The member name as a relative path with '/' separators: '\' counts as a
// separator, a drive letter ("C:") and leading separators are dropped, and
// "." and ".." parts are removed. Empty when nothing is left.
std::string containedMemberPath(const std::string& name);

// True for a member that names a folder (its name ends in a separator).
bool isFolderMember(const std::string& name);

// Depth of a contained path: 0 at the top of the archive, 1 one folder deep.
int memberDepth(const std::string& contained);

// True when the contained path names the program to start: its file name
// ends in `programSuffix` (in any case; with an empty suffix, the platform's
// programs have none, and the file name is `programName`, alone or followed
// by "_V" and a version), at the top of the archive or one folder deep.
bool isProgramMember(const std::string& contained, const std::string& programName,
                     const std::string& programSuffix);
