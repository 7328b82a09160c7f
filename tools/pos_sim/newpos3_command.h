#pragma once

// pos_sim's NewPOS 3 mode: one request to the multicast group, and its answer.

extern const char* const Newpos3Usage;

// True when the command line asks for the NewPOS 3 mode (--np3).
bool IsNewpos3Command(int argc, char** argv);
// Prints "response: " and the answer's text and gives 0; without an answer within the wait,
// prints that and gives 3; 2 for a wrong command line, 1 for a failure to send.
int RunNewpos3Command(int argc, char** argv);
