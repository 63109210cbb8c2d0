// The rules that tell the tool's update from the standalone updater's.
#pragma once

struct EnginePolicy {
    enum class Candidates {
        PreferredNameFirst,  // the remembered device name first, then list order
        SelectedIndexFirst,  // the selected index first, then list order
    };
    enum class Restart {
        MatchingInterfaces,  // versions asked on the interfaces that match the filter
        NewInterfaces,       // connection echo then versions on interfaces new since the open
    };
    enum class StopRule {
        BetweenSteps,  // stop seen between steps and after every transfer report;
                       // DFU mode is left and the interface closed, with their events
        Abandon,       // stop seen before every write: nothing more is sent or reported
    };

    Candidates candidates = Candidates::PreferredNameFirst;
    bool anyReportAnswersConnect = true;    // an unknown reply still counts as a device
    bool keepLastOpenedWhenSilent = false;  // the open step keeps a silent interface
    bool leaveDfuAfterFailure = true;
    bool failedCheckWriteIsUnknown = false;  // a failed write in the logged check
    bool raiseProgressAfterFailedCheck = false;
    bool raiseProgressAfterRestart = false;
    bool resultBeforeCloseOnOpenFailure = false;  // order of the two after a failed open or check
    Restart restart = Restart::MatchingInterfaces;
    StopRule stop = StopRule::BetweenSteps;
    // Bytes taken from a reply; 64 means the whole report.
    int connectReadBytes = 64;
    int dfuModeReadBytes = 64;
    int versionReadBytes = 64;
    int otherReadBytes = 64;

    static EnginePolicy tool() { return EnginePolicy{}; }

    static EnginePolicy updater() {
        EnginePolicy p;
        p.candidates = Candidates::SelectedIndexFirst;
        p.anyReportAnswersConnect = false;
        p.keepLastOpenedWhenSilent = true;
        p.leaveDfuAfterFailure = false;
        p.failedCheckWriteIsUnknown = true;
        p.raiseProgressAfterFailedCheck = true;
        p.raiseProgressAfterRestart = true;
        p.resultBeforeCloseOnOpenFailure = true;
        p.restart = Restart::NewInterfaces;
        p.stop = StopRule::Abandon;
        p.connectReadBytes = 8;
        p.dfuModeReadBytes = 4;
        p.versionReadBytes = 16;
        p.otherReadBytes = 8;
        return p;
    }
};
