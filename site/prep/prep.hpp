// The two preparation programs, as functions that return the exit status.
#pragma once

#include "quon/windows.hpp"

namespace quon::site::prep {

// Sample interval and length of the processed data and the Green's
// functions (quon/windows.hpp).
inline constexpr double kOutputInterval = windows::kFileIntervalS;
inline constexpr int kOutputSamples = windows::kFileSamples;

int prepdataMain(int argc, char** argv);
int prepsynMain(int argc, char** argv);

}  // namespace quon::site::prep
