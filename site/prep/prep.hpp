// The two preparation programs, as functions that return the exit status.
#pragma once

namespace quon::site::prep {

// Sample interval and length of the processed data and the Green's
// functions: 300 s at 1 s holds the S wave at 400 km and the 120 s window
// after it.
inline constexpr double kOutputInterval = 1.0;
inline constexpr int kOutputSamples = 300;

int prepdataMain(int argc, char** argv);
int prepsynMain(int argc, char** argv);

}  // namespace quon::site::prep
