// Starting helper programs without a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// True when name is an executable file on PATH.
bool HaveProgram(const std::string& name);
// Starts argv[0] (searched on PATH) and does not wait; a detached thread reaps the
// child so that no zombie is left. False when it cannot start.
bool StartProgram(const std::vector<std::string>& argv);
// Starts argv[0] (searched on PATH), waits, and returns its exit code; -1 when it
// could not start or did not exit normally. Its output goes to /dev/null. With a limit, a child
// still running after limitMs milliseconds is killed and -1 returned.
int RunProgram(const std::vector<std::string>& argv, int limitMs = -1);
// Starts argv[0] (searched on PATH), its output going to /dev/null, and returns at once: a thread of
// its own waits for it, kills it when it still runs after limitMs milliseconds (none: -1), reaps it
// and then calls done with its exit code (-1 when it was killed or did not exit normally). The
// program is killed too when the thread that starts it ends, as the user-interface thread ends with
// this program, however it ends: none outlives it. False when it cannot start; done is not called
// then.
bool StartBackgroundProgram(const std::vector<std::string>& argv, int limitMs, std::function<void(int)> done);
// Waits until every program started in the background has ended and its done has returned; false
// when timeoutMs passed first.
bool WaitForBackgroundPrograms(int timeoutMs);

}  // namespace platform
