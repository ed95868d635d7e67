// The program's entry: what `main` does, callable by tests in-process.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

class CApp;

// "--has-card": answers 0 and prints the card's volume when a card is found by the program's own
// recognition, else 1; nothing else starts. Any other arguments are the command line's path.
constexpr const char* kHasCardOption = "--has-card";

// The signals that end the program through its close path, as its close box ends it: a request to end
// (SIGTERM), Ctrl+C (SIGINT), and the terminal it was started from closed or the session hung up
// (SIGHUP).
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Catches the end signals from now on: each writes its number to a pipe of the process's own, made
// once; answers the pipe's reading end, -1 when it cannot be made. A signal that the program was
// started with ignored stays ignored, as whoever started it asked: a hang-up under nohup, Ctrl+C for a
// job that a non-interactive shell started in the background.
int CatchEndSignals();

// Registers the resources and the dialog factories, then runs the application with the arguments
// (without the program's name) as its command line; answers the exit code.
int RunProgram(CApp& app, const std::vector<std::string>& arguments);
