/*
 * Writes one record line through appendRecordLine, with stopWanted able to end a wait for another
 * program's lock, and reports a failure on stderr and in the optional error.
 */
#include "record_append.h"

#include <cstdio>

#include "args.h"
#include "run_record.h"
#include "stop_request.h"

bool appendRecord(platform::RecordFile& file, const std::string& name, const std::string& line,
                  std::string* error) {
    std::string why;
    if (appendRecordLine(file, line, stopWanted, why))
        return true;
    std::fprintf(stderr, "keltodfu: the record could not be written to %s: %s\n",
                 terminalSafe(name).c_str(), terminalSafe(why).c_str());
    if (error)
        *error = why;
    return false;
}
