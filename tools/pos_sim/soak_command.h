#pragma once

// pos_sim's long-running mode (--soak): lanes of registers of every kind driven for a given
// time at a given rate, every answer checked.

extern const char* const SoakUsage;

// True when the command line asks for the long-running mode (--soak).
bool IsSoakCommand(int argc, char** argv);
// Prints a progress line every minute and a summary per kind at the end; gives 0 when every
// NewPOS 6 frame got its answer and every NewPOS 3 request its response, 1 otherwise, 2 for a
// wrong command line.
int RunSoakCommand(int argc, char** argv);
