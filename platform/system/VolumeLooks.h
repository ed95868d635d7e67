// Looks at the folders where volumes are mounted without being held by one that does not answer.
// A look at a FUSE mount whose daemon stalls (an sshfs mount that lost its server, a stopped
// program) waits in the kernel for as long as the stall lasts, and nothing can call it off. Such a
// look runs in a process of its own (coreutils' stat), which holds nothing of the program (no
// descriptor, nor its working folder), and is waited for up to a bound only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kVolumeLookBoundMs = 1000;
// Looks that have not answered, at most (one a mount); beyond them a mount is passed over unseen.
constexpr std::size_t kMaxUnansweredLooks = 16;

// The index of the first of the folders that is a folder now, in their order; npos when none is.
// A folder where something is mounted (in the mount table that the listing reads) is looked at by
// a process of its own, all of them at once, each waited for up to boundMs from its start; one
// that has not answered by then is passed over. While that look lasts it stays the only one at
// that mount: a later call passes the folder over without waiting, and once the look has ended,
// the next call looks again; a look still waiting when the program ends is killed. Other folders
// (a GBX_VOLUMES folder, which the listing looked at already) are looked at here, as is a mount where
// no process can be had for the look.
std::size_t FindFirstFolder(const std::vector<std::string>& folders, uint32_t boundMs = kVolumeLookBoundMs);

// The folders whose looks have not answered yet.
std::vector<std::string> UnansweredFolderLooks();

}  // namespace platform
