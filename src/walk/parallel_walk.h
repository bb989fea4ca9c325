// The walk of --jobs: commands of different subtrees at once, output in the
// walk's order.
#pragma once

// Runs the command in the current directory and every directory below it,
// up to Options.Jobs at a time, with the same decisions as WalkDir and
// RunInDir. A folder is listed only once its own command has ended, so a
// command that changes its own subfolders is seen as one at a time would
// see it; no folder's command starts before its parent's has ended. Where a
// run one at a time would stop, no command starts any more, those running
// are waited for, the output of all that ran is written in the walk's order,
// and the process ends with status 1 after the reason; on SIGINT the same,
// then the signal ends the process.
void ParallelWalk();
