// The command line's names for the engine's steps, outcomes and open
// failures: words for text output and keys for JSON output.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_events.h"

const char* stepName(EngineStep s);
const char* stepKey(EngineStep s);
const char* outcomeName(StepOutcome o);
// What happened in a failed step: "no_reply", "wrong_reply", "not_sent".
const char* causeKey(Exchange cause);
const char* outcomeKey(StepOutcome o);
// Whether an outcome ends the step as failed (an unknown device does not:
// the tool's rules go on after it).
bool isFailure(StepOutcome o);
// How much a step result says about why a run failed: 0 not a failure, 1 a
// failed restart request (its answer is lost when the device leaves at once;
// the wait that follows decides), 2 a failure. A run's failed step is its
// first result of the highest weight.
int failureWeight(const EngineEvent& e);
// The outcome of a step result as a reason, with what the event knows beyond
// the outcome ("came back with firmware 1.0.0+0").
std::string outcomeReason(const EngineEvent& e);
// What a timed-out wait saw instead of a located device ("a device with
// serial S2 is at port 1-3; the device with serial S1 did not come back");
// empty when it saw nothing of note.
std::string seenInstead(const EngineEvent& e);
const char* openErrorText(OpenError e);
const char* openErrorKey(OpenError e);
// Why the settings were refused, with the numbers of the event.
std::string settingsErrorText(const EngineEvent& e);
const char* settingsErrorKey(SettingsError e);
// "Controller" / "App" and "controller" / "app" of an area code.
const char* areaName(uint8_t area);
const char* areaKey(uint8_t area);
